// 登录: the user's name is remembered in this browser (localStorage of the main origin), the
// password never; the server's own message is shown on a refusal (wrong password, how many
// tries are left, too many tries).

import { h, replace, field } from '../dom.js';
import { post, setSession } from '../api.js';

const NAME_KEY = 'kelvastra.userName';

export function showLogin(page, loggedIn) {
    let remembered = '';
    try {
        remembered = localStorage.getItem(NAME_KEY) || '';
    } catch {
        remembered = '';
    }
    const name = h('input', { id: 'txtUser', name: 'user', autocomplete: 'username', value: remembered, required: true });
    const password = h('input', { id: 'txtPassword', name: 'password', type: 'password', autocomplete: 'current-password' });
    const problem = h('p', { class: 'problem', role: 'alert', 'aria-live': 'assertive' });
    const ok = h('button', { type: 'submit', class: 'primary', id: 'IsBOK' }, '确定');

    const submit = async (event) => {
        event.preventDefault();
        problem.textContent = '';
        if (!name.value.trim()) {
            problem.textContent = '请输入用户名。';
            name.focus();
            return;
        }
        ok.disabled = true;
        try {
            const answer = await post('/api/login', { name: name.value.trim(), password: password.value }, { what: '登录' });
            try {
                localStorage.setItem(NAME_KEY, name.value.trim());
            } catch {
                // A browser that keeps nothing still logs in.
            }
            setSession(answer);
            // A new address shows its page by itself; the same one is shown again here.
            if (!location.hash || location.hash === '#/') location.hash = '#/find';
            else loggedIn();
        } catch (error) {
            problem.textContent = error.message;
            password.value = '';
            password.focus();
        } finally {
            ok.disabled = false;
        }
    };

    replace(page,
        h('form', { class: 'login', onsubmit: submit },
            h('h1', {}, '中学物理积件库'),
            h('h2', {}, '用户登陆'),
            field('用户名:', name),
            field('密码:', password),
            problem,
            h('div', { class: 'buttons' }, ok)));
    (remembered ? password : name).focus();
}
