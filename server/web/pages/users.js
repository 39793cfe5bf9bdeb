// 用户管理 (super administrators only): the users and their levels, adding one, changing a
// password, deleting one, with the words and checks of the desktop's user window. The server
// checks again and keeps the last super administrator.

import { h, replace, field } from '../dom.js';
import { get, post, put, del } from '../api.js';
import { ask, prompt, message } from '../dialog.js';
import { LEVELS, levelText } from '../texts.js';

export function showUsers(page) {
    const list = h('section', { 'aria-live': 'polite' }, h('p', { class: 'busy' }, '正在读取……'));
    const name = h('input', { id: 'txtUserName', autocomplete: 'off' });
    const password = h('input', { id: 'txtUserPassword', type: 'password', autocomplete: 'new-password' });
    const again = h('input', { id: 'txtRepeat', type: 'password', autocomplete: 'new-password' });
    const level = h('select', { id: 'comUserLevel' },
        LEVELS.slice().reverse().map((l) => h('option', { value: String(l.level) }, l.text)));

    const load = async () => {
        try {
            const answer = await get('/api/users', { what: '读取用户' });
            const users = Array.isArray(answer) ? answer : answer.users || [];
            replace(list, h('div', { class: 'scroll' }, h('table', { class: 'results' },
                h('thead', {}, h('tr', {}, h('th', {}, '用户名'), h('th', {}, '用户级别'), h('th', {}, ''))),
                h('tbody', {}, users.map((u) => h('tr', {},
                    h('td', {}, u.name),
                    h('td', { 'data-label': '用户级别' }, levelText(u.level)),
                    h('td', { class: 'row-buttons' },
                        h('button', { type: 'button', onclick: () => changePassword(u.name) }, '修改密码'),
                        h('button', { type: 'button', class: 'danger', onclick: () => remove(u.name) }, '删除'))))))));
        } catch (error) {
            replace(list, h('p', { class: 'problem', role: 'alert' }, error.message));
        }
    };

    const changePassword = async (user) => {
        const first = await prompt(`“${user}”的新密码:`, '', { password: true });
        if (first === null) return;
        const second = await prompt('重复密码:', '', { password: true });
        if (second === null) return;
        if (first !== second) {
            await message('输入的密码二次不一致,请确认!');
            return;
        }
        try {
            await put(`/api/users/${encodeURIComponent(user)}/password`, { password: first }, { what: '修改密码' });
            await message(`${user} 密码修改成功!`);
        } catch (error) {
            await message(error.message);
        }
    };

    const remove = async (user) => {
        if (!(await ask(`您确认要删除 用户:${user}的相关信息?`))) return;
        try {
            await del(`/api/users/${encodeURIComponent(user)}`, { what: '删除用户' });
            load();
        } catch (error) {
            await message(error.message);
        }
    };

    const add = async (event) => {
        event.preventDefault();
        if (!name.value.trim()) {
            await message('必填项,不允许为空!');
            name.focus();
            return;
        }
        if (password.value !== again.value) {
            await message('输入的密码二次不一致,请确认!');
            again.focus();
            return;
        }
        try {
            await post('/api/users', { name: name.value.trim(), password: password.value, level: Number(level.value) }, { what: '添加用户' });
            name.value = password.value = again.value = '';
            load();
        } catch (error) {
            await message(error.message);
        }
    };

    replace(page,
        h('h1', {}, '用户管理'),
        h('form', { class: 'add-user', onsubmit: add },
            field('用户名:', name),
            field('用户密码:', password),
            field('重复密码:', again),
            field('用户级别:', level),
            h('button', { type: 'submit', class: 'primary' }, '添加')),
        list);
    load();
}
