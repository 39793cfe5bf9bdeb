// The courseware folders and exercise sets a user keeps on the server (/api/sets), and
// building a new one from the ticked items.

import { get, put, currentUser } from './api.js';
import { ask, prompt, message } from './dialog.js';

// A set as the pages use it, whatever spelling of its number the list gives.
export function normalSet(raw, fallbackNumber) {
    const n = raw.n ?? raw.number ?? raw.id ?? fallbackNumber;
    const items = (raw.items || []).map((item) =>
        typeof item === 'string' ? { id: item } : { ...item, id: item.id ?? item.name });
    return { n: Number(n), kind: raw.kind || 'courseware', title: raw.title || '', items };
}

export async function listSets() {
    const answer = await get('/api/sets', { what: '读取课件' });
    const list = Array.isArray(answer) ? answer : answer.sets || [];
    return list.map((s, i) => normalSet(s, i + 1));
}

export async function loadSet(n) {
    const answer = await get(`/api/sets/${n}`, { what: '读取课件' });
    return normalSet(answer.set || answer, n);
}

export function defaultTitle(kind) {
    const name = currentUser() ? currentUser().name : '';
    return kind === 'exercises' ? `${name}生成的积件文件夹能力测验` : `${name}生成的积件文件夹`;
}

// Asks for the title, keeps the set under the next free number and offers to present it.
// Returns the number, or null when nothing was built.
export async function buildSet(kind, items) {
    if (!items.length) {
        await message('构造失败,没有选择文件无法构造!');
        return null;
    }
    const title = await prompt(kind === 'exercises' ? '习题集的名称:' : '课件的名称:', defaultTitle(kind));
    if (title === null || !title.trim()) return null;
    const taken = new Set((await listSets()).map((s) => s.n));
    let n = 1;
    while (taken.has(n)) n += 1;
    await put(`/api/sets/${n}`, { kind, title: title.trim(), items: items.map((i) => i.id) },
        { what: '保存课件' });
    const present = await ask(`构造成功,“${title.trim()}”已保存在“我的课件”里。\n\n是否现在查看演示?`);
    if (present) {
        goPresent(n);
    }
    return n;
}

// Full screen needs the user's gesture: asked for here, in the click that starts a
// presentation, and again from the player's own button.
export function goPresent(n) {
    if (document.fullscreenEnabled && !document.fullscreenElement) {
        document.documentElement.requestFullscreen().catch(() => {});
    }
    location.hash = `#/present/${n}`;
}
