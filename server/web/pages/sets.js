// 我的课件: the courseware folders and exercise sets kept on the server, to present or delete.

import { h, replace } from '../dom.js';
import { del } from '../api.js';
import { ask, message } from '../dialog.js';
import { listSets, goPresent } from '../sets.js';

export function showSets(page) {
    const list = h('section', { 'aria-live': 'polite' }, h('p', { class: 'busy' }, '正在读取……'));
    replace(page,
        h('h1', {}, '我的课件'),
        h('p', { class: 'hint' }, '在“积件查找”“浏览积件素材”里勾选积件,再按“生成课件”或“生成习题”。'),
        list);
    const load = async () => {
        try {
            const sets = await listSets();
            replace(list, sets.length
                ? h('ul', { class: 'sets' }, sets.map((set) => h('li', {},
                    h('div', { class: 'set-text' },
                        h('strong', {}, set.title || '(未命名)'),
                        h('span', {}, `${set.kind === 'exercises' ? '习题' : '课件'},${set.count} 个积件`)),
                    h('div', { class: 'buttons' },
                        h('button', { type: 'button', class: 'primary', onclick: () => goPresent(set.name) }, '演示'),
                        h('button', {
                            type: 'button',
                            class: 'danger',
                            onclick: async () => {
                                if (!(await ask(`您确定要删除“${set.title}”吗?`))) return;
                                try {
                                    await del(`/api/sets/${encodeURIComponent(set.name)}`, { what: '删除课件' });
                                    load();
                                } catch (error) {
                                    await message(error.message);
                                }
                            },
                        }, '删除')))))
                : h('p', { class: 'empty' }, '还没有课件。'));
        } catch (error) {
            replace(list, h('p', { class: 'problem', role: 'alert' }, error.message));
        }
    };
    load();
}
