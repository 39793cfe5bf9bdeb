// 日志 (super administrators only): how long each user worked, one row per session, and 清除.

import { h, replace } from '../dom.js';
import { get, del } from '../api.js';
import { ask, message } from '../dialog.js';

// The row's value under any of the names the answer may use.
function pick(row, ...names) {
    for (const n of names) if (row[n] !== undefined && row[n] !== null) return String(row[n]);
    return '';
}

export function showLog(page) {
    const list = h('section', { 'aria-live': 'polite' }, h('p', { class: 'busy' }, '正在读取……'));
    const load = async () => {
        try {
            const answer = await get('/api/usage-log', { what: '读取日志' });
            const rows = Array.isArray(answer) ? answer : answer.rows || answer.log || [];
            replace(list, rows.length
                ? h('div', { class: 'scroll' }, h('table', { class: 'results' },
                    h('thead', {}, h('tr', {}, h('th', {}, '用户名'), h('th', {}, '登陆时间'), h('th', {}, '离开时间'), h('th', {}, '使用分钟'))),
                    h('tbody', {}, rows.map((r) => h('tr', {},
                        h('td', {}, pick(r, 'user', 'name', 'userName')),
                        h('td', { 'data-label': '登陆时间' }, pick(r, 'login', 'loginTime', 'start')),
                        h('td', { 'data-label': '离开时间' }, pick(r, 'leave', 'logout', 'leaveTime', 'end')),
                        h('td', { 'data-label': '使用分钟' }, pick(r, 'minutes', 'usedMinutes')))))))
                : h('p', { class: 'empty' }, '日志里没有记录。'));
        } catch (error) {
            replace(list, h('p', { class: 'problem', role: 'alert' }, error.message));
        }
    };
    const clear = async () => {
        if (!(await ask('您确定要清除全部日志吗?'))) return;
        try {
            await del('/api/usage-log', { what: '清除日志' });
            await message('清除成功!');
            load();
        } catch (error) {
            await message(error.message);
        }
    };
    replace(page,
        h('div', { class: 'item-head' }, h('h1', {}, '日志'),
            h('div', { class: 'buttons' }, h('button', { type: 'button', class: 'danger', onclick: clear }, '清除'))),
        list);
    load();
}
