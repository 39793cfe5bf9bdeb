// 积件查找 (and the builders 新建课件 / 能力测验, which find the same way, the latter among the
// exercises only): by 文件名, 用户名 or 内容, of one kind or all, 50 rows a page. The search
// is kept in the address, so that Back returns to the same results.

import { h, replace, field } from '../dom.js';
import { get } from '../api.js';
import { KINDS } from '../texts.js';
import { resultTable, pager } from '../results.js';

const PAGE_ROWS = 50;
const FIELDS = [
    { value: 'name', text: '文件名' },
    { value: 'user', text: '用户名' },
    { value: 'content', text: '内容' },
];

export function showFind(page, query, exercisesOnly, building = false) {
    const route = exercisesOnly ? 'exercises' : building ? 'weave' : 'find';
    const fieldChoice = h('select', { id: 'ComCondition' },
        FIELDS.map((f) => h('option', { value: f.value, selected: query.get('field') === f.value }, f.text)));
    const text = h('input', { id: 'txtContent', type: 'search', value: query.get('q') || '', enterkeyhint: 'search' });
    const kind = h('select', { id: 'ComKid' },
        KINDS.map((k) => h('option', { value: String(k.code), selected: query.get('kind') === String(k.code) }, k.text)));
    const results = h('section', { class: 'found', 'aria-live': 'polite' });

    const go = (offset) => {
        const next = new URLSearchParams({ field: fieldChoice.value, q: text.value, kind: kind.value, offset: String(offset) });
        const target = `#/${route}?${next}`;
        if (location.hash === target) search();
        else location.hash = target;
    };

    async function search() {
        const offset = Math.max(0, Number(query.get('offset')) || 0);
        replace(results, h('p', { class: 'busy' }, '正在查找……'));
        const params = new URLSearchParams({
            field: query.get('field') || 'name',
            q: query.get('q') || '',
            kind: query.get('kind') || '0',
            exercises: exercisesOnly ? '1' : '0',
            offset: String(offset),
            limit: String(PAGE_ROWS),
        });
        try {
            const answer = await get(`/api/search?${params}`, { what: '查找' });
            const rows = answer.rows || [];
            const total = Number(answer.total) || 0;
            replace(results, resultTable(rows), pager(offset, rows.length, total, PAGE_ROWS, go));
        } catch (error) {
            replace(results, h('p', { class: 'problem', role: 'alert' }, error.message));
        }
    }

    const heading = exercisesOnly ? '能力测验' : building ? '新建课件' : '积件查找';
    const hint = building
        ? h('p', { class: 'hint' }, exercisesOnly
            ? '勾选需要的习题,然后按“生成习题”。'
            : '勾选一节课需要的积件,然后按“生成课件”。')
        : null;
    replace(page,
        h('h1', {}, heading),
        hint,
        h('form', { class: 'search', onsubmit: (e) => (e.preventDefault(), go(0)) },
            field('查找的内容', fieldChoice),
            field('含有', text),
            field('类型', kind),
            h('button', { type: 'submit', class: 'primary', id: 'cmdFind' }, '查找')),
        results);
    if (query.has('q')) search();
    else text.focus();
}
