// The courseware folders and exercise sets a user keeps on the server (/api/sets), and
// building a new one from the ticked items.

import { get, put, currentUser } from './api.js';
import { ask, prompt, message } from './dialog.js';

// A set as the pages use it: its name (the last part of its address), kind, title, how many
// items it has and, when read whole, the items as the library has them now (an item that
// has left the library comes as {id, missing: true}).
export function normalSet(raw) {
    const items = (raw.items || []).map((item) => (typeof item === 'string' ? { id: item } : item));
    return {
        name: String(raw.name ?? ''),
        kind: raw.kind || 'courseware',
        title: raw.title || '',
        count: raw.items ? items.length : Number(raw.count) || 0,
        items,
    };
}

export async function listSets() {
    const answer = await get('/api/sets', { what: '读取课件' });
    const list = Array.isArray(answer) ? answer : answer.sets || [];
    return list.map(normalSet);
}

export async function loadSet(name) {
    return normalSet(await get(`/api/sets/${encodeURIComponent(name)}`, { what: '读取课件' }));
}

export function defaultTitle(kind) {
    const name = currentUser() ? currentUser().name : '';
    return kind === 'exercises' ? `${name}生成的积件文件夹能力测验` : `${name}生成的积件文件夹`;
}

// Asks for the title, keeps the set under the next free number as its name and offers to
// present it. Returns the name, or null when nothing was built.
export async function buildSet(kind, items) {
    if (!items.length) {
        await message('构造失败,没有选择文件无法构造!');
        return null;
    }
    const title = await prompt(kind === 'exercises' ? '习题集的名称:' : '课件的名称:', defaultTitle(kind));
    if (title === null || !title.trim()) return null;
    const taken = new Set((await listSets()).map((s) => s.name));
    let n = 1;
    while (taken.has(String(n))) n += 1;
    const name = String(n);
    await put(`/api/sets/${name}`, { kind, title: title.trim(), items: items.map((i) => i.id) },
        { what: '保存课件' });
    const present = await ask(`构造成功,“${title.trim()}”已保存在“我的课件”里。\n\n是否现在查看演示?`);
    if (present) {
        goPresent(name);
    }
    return name;
}

// Full screen needs the user's gesture: asked for here, in the click that starts a
// presentation, and again from the player's own button.
export function goPresent(name) {
    if (document.fullscreenEnabled && !document.fullscreenElement) {
        document.documentElement.requestFullscreen().catch(() => {});
    }
    location.hash = `#/present/${encodeURIComponent(name)}`;
}
