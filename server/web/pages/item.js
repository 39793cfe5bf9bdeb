// An item's page: what the library records about it, its preview, 下载, a tick for building
// courseware and, for teachers and up, 删除 with the desktop's question.

import { h, replace } from '../dom.js';
import { get, del, itemPath, currentUser } from '../api.js';
import { ask, message } from '../dialog.js';
import { showItemIn, downloadLink } from '../preview.js';
import { isTicked, setTicked } from '../selection.js';
import { kindText, sizeText, TEACHER } from '../texts.js';

export function showItem(page, _query, rest) {
    const id = rest[0] || '';
    replace(page, h('p', { class: 'busy' }, '正在打开……'));
    (async () => {
        let item;
        try {
            item = await get(itemPath(id), { what: '打开积件' });
        } catch (error) {
            replace(page, h('p', { class: 'problem', role: 'alert' }, error.message));
            return;
        }
        const box = h('div', { class: 'preview' });
        const tick = h('input', { type: 'checkbox', class: 'tick', checked: isTicked(item.id), onchange: (e) => setTicked(item, e.target.checked) });
        const remove = async () => {
            if (!(await ask(`您确定要删除“${item.name}”吗?`))) return;
            try {
                await del(itemPath(item.id), { what: '删除' });
                await message('删除成功!');
                history.back();
            } catch (error) {
                await message(error.message);
            }
        };
        const facts = [
            ['文件名', item.name],
            ['调用时的文件夹', item.folder],
            ['操作人', item.user],
            ['日期', item.date],
            ['类型', kindText(item.kind)],
            ['大小', sizeText(item.size)],
        ];
        replace(page,
            h('div', { class: 'item-head' },
                h('h1', {}, item.name),
                h('div', { class: 'buttons' },
                    h('label', { class: 'tick-label' }, tick, '选入课件'),
                    downloadLink(item),
                    currentUser().level <= TEACHER ? h('button', { type: 'button', class: 'danger', onclick: remove }, '删除') : null)),
            h('dl', { class: 'facts' }, facts.filter(([, v]) => v).map(([k, v]) => h('div', {}, h('dt', {}, k), h('dd', {}, v)))),
            box);
        const stop = showItemIn(box, item);
        window.addEventListener('hashchange', stop, { once: true });
    })();
}
