// 浏览积件素材: choose a kind or a knowledge area, then a folder ("浏览对应的文件夹"), then
// see its items. The choice is kept in the address (#/browse?kind=3&folder=F).

import { h, replace } from '../dom.js';
import { get } from '../api.js';
import { BROWSE_CHOICES } from '../texts.js';
import { resultTable, pager } from '../results.js';

const PAGE_ROWS = 100;
const ALL_FOLDERS = '*';

function choiceOf(query) {
    if (query.has('title')) return BROWSE_CHOICES.find((c) => c.title === query.get('title'));
    if (query.has('kind')) return BROWSE_CHOICES.find((c) => String(c.kind) === query.get('kind'));
    return null;
}

function choiceParams(choice) {
    return choice.title ? { title: choice.title } : { kind: String(choice.kind) };
}

// A folder path shows by its last part, as the desktop's browse list shows it.
function folderText(folder) {
    const last = folder.split(/[\\/]/).filter(Boolean).pop();
    return last || folder;
}

export function showBrowse(page, query) {
    const choice = choiceOf(query);
    const menu = h('nav', { class: 'choices', 'aria-label': '浏览积件素材' },
        BROWSE_CHOICES.map((c) => h('a', {
            href: `#/browse?${new URLSearchParams(choiceParams(c))}`,
            class: choice === c ? 'chip active' : 'chip',
        }, c.label)));
    if (!choice) {
        replace(page, h('h1', {}, '浏览积件素材'), menu);
        return;
    }
    const folders = h('nav', { class: 'folders', 'aria-label': '浏览对应的文件夹' }, h('p', { class: 'busy' }, '正在读取……'));
    const rows = h('section', { class: 'folder-rows', 'aria-live': 'polite' });
    replace(page,
        h('h1', {}, choice.label),
        menu,
        h('div', { class: 'browse' },
            h('div', { class: 'folder-list' }, h('h2', {}, '浏览对应的文件夹'), folders),
            rows));

    const chosen = query.get('folder');
    (async () => {
        try {
            const answer = await get(`/api/browse?${new URLSearchParams(choiceParams(choice))}`, { what: '读取文件夹' });
            const list = answer.folders || [];
            replace(folders, list.length
                ? h('ul', {}, [ALL_FOLDERS, ...list].map((f) => {
                    const params = new URLSearchParams({ ...choiceParams(choice), folder: f });
                    return h('li', {}, h('a', {
                        href: `#/browse?${params}`,
                        class: f === chosen ? 'folder active' : 'folder',
                        title: f,
                        'aria-current': f === chosen ? 'true' : undefined,
                    }, f === ALL_FOLDERS ? '全部文件夹' : folderText(f)));
                }))
                : h('p', { class: 'empty' }, '这里还没有文件夹。'));
        } catch (error) {
            replace(folders, h('p', { class: 'problem', role: 'alert' }, error.message));
        }
    })();

    if (chosen === null) {
        replace(rows, h('p', { class: 'hint' }, '请在左边选择一个文件夹。'));
        return;
    }
    const offset = Math.max(0, Number(query.get('offset')) || 0);
    const go = (next) => {
        const params = new URLSearchParams({ ...choiceParams(choice), folder: chosen, offset: String(next) });
        location.hash = `#/browse?${params}`;
    };
    (async () => {
        replace(rows, h('p', { class: 'busy' }, '正在读取……'));
        try {
            const which = chosen === ALL_FOLDERS ? { all: '1' } : { folder: chosen };
            const params = new URLSearchParams({ ...choiceParams(choice), ...which, offset: String(offset), limit: String(PAGE_ROWS) });
            const answer = await get(`/api/browse?${params}`, { what: '读取文件夹' });
            const list = answer.rows || [];
            replace(rows,
                h('h2', {}, chosen === ALL_FOLDERS ? '全部文件夹' : folderText(chosen)),
                resultTable(list, { emptyText: '这个文件夹里没有积件。' }),
                pager(offset, list.length, Number(answer.total) || list.length, PAGE_ROWS, go));
        } catch (error) {
            replace(rows, h('p', { class: 'problem', role: 'alert' }, error.message));
        }
    })();
}
