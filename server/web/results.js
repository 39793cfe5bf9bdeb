// A list of library items as the desktop's result list shows them (文件名, 调用时的文件夹,
// 操作人, 日期), with a tick per row for building courseware and, for a find by content, the
// line around the hit under the name.

import { h } from './dom.js';
import { isTicked, setTicked, onTickedChange } from './selection.js';
import { kindText, sizeText } from './texts.js';

export function resultTable(rows, { emptyText = '没有找到符合条件的积件。' } = {}) {
    if (!rows.length) return h('p', { class: 'empty' }, emptyText);
    const boxes = [];
    const body = h('tbody', {},
        rows.map((row) => {
            const box = h('input', {
                type: 'checkbox',
                class: 'tick',
                checked: isTicked(row.id),
                'aria-label': `选择 ${row.name}`,
                onchange: (e) => setTicked(row, e.target.checked),
            });
            boxes.push([row, box]);
            return h('tr', {},
                h('td', { class: 'c-tick' }, box),
                h('td', { class: 'c-name' },
                    h('a', { href: `#/item/${encodeURIComponent(row.id)}` }, row.name),
                    row.hit ? h('div', { class: 'hit' }, row.hit) : null),
                h('td', { class: 'c-folder', 'data-label': '调用时的文件夹' }, row.folder || ''),
                h('td', { class: 'c-user', 'data-label': '操作人' }, row.user || ''),
                h('td', { class: 'c-date', 'data-label': '日期' }, row.date || ''),
                h('td', { class: 'c-kind', 'data-label': '类型' }, kindText(row.kind)),
                h('td', { class: 'c-size', 'data-label': '大小' }, sizeText(row.size)));
        }));
    const table = h('table', { class: 'results' },
        h('thead', {}, h('tr', {},
            h('th', { class: 'c-tick' }, ''),
            h('th', {}, '文件名'),
            h('th', { class: 'c-folder' }, '调用时的文件夹'),
            h('th', { class: 'c-user' }, '操作人'),
            h('th', { class: 'c-date' }, '日期'),
            h('th', { class: 'c-kind' }, '类型'),
            h('th', { class: 'c-size' }, '大小'))),
        body);
    // Ticks made elsewhere (the tray's 清除选择) show here too, while the table is shown.
    const stop = onTickedChange(() => {
        if (!table.isConnected) {
            stop();
            return;
        }
        for (const [row, box] of boxes) box.checked = isTicked(row.id);
    });
    return h('div', { class: 'scroll' }, table);
}

// 上一页 / 下一页 under a list read a page at a time; go(offset) shows another page. Nothing
// when everything fits on one page.
export function pager(offset, shown, total, pageRows, go) {
    if (total <= pageRows && offset === 0) return null;
    return h('div', { class: 'pager' },
        h('button', { type: 'button', disabled: offset === 0, onclick: () => go(Math.max(0, offset - pageRows)) }, '上一页'),
        h('span', { class: 'range' }, total ? `第 ${offset + 1}–${offset + shown} 个,共 ${total} 个` : '共 0 个'),
        h('button', { type: 'button', disabled: offset + shown >= total, onclick: () => go(offset + pageRows) }, '下一页'));
}
