// The page application: checks the session, draws the bar of what the user's level allows,
// and shows the page the address names (#/find, #/browse?kind=3, #/item/ID, #/sets,
// #/present/N, #/upload, #/users, #/log). Keyboard: Alt and the letter shown in each button's
// tip opens that page, as the desktop's menu shortcuts do; F1 lists them.

import { get, post, currentUser, setSession, whenSessionLost } from './api.js';
import { h, replace } from './dom.js';
import { SUPER_ADMIN, TEACHER, levelText } from './texts.js';
import { drawTray } from './tray.js';
import { message } from './dialog.js';
import { showLogin } from './pages/login.js';
import { showFind } from './pages/find.js';
import { showBrowse } from './pages/browse.js';
import { showItem } from './pages/item.js';
import { showSets } from './pages/sets.js';
import { showPresent } from './pages/present.js';
import { showUpload } from './pages/upload.js';
import { showUsers } from './pages/users.js';
import { showLog } from './pages/log.js';

const ROUTES = [
    { path: 'find', label: '积件查找', key: 'w', show: (p, q) => showFind(p, q, false) },
    { path: 'browse', label: '浏览积件素材', key: 'q', show: showBrowse },
    { path: 'weave', label: '新建课件', key: 'z', show: (p, q) => showFind(p, q, false, true) },
    { path: 'exercises', label: '能力测验', key: 'x', show: (p, q) => showFind(p, q, true, true) },
    { path: 'sets', label: '我的课件', key: 's', show: showSets },
    { path: 'upload', label: '添加积件素材', key: 'i', level: TEACHER, show: showUpload },
    { path: 'users', label: '用户管理', key: 'a', level: SUPER_ADMIN, show: showUsers },
    { path: 'log', label: '日志', key: 'l', level: SUPER_ADMIN, show: showLog },
];
const HIDDEN_ROUTES = [
    { path: 'item', show: showItem },
    { path: 'present', show: showPresent },
];

function allowed(route) {
    const user = currentUser();
    return user && (!route.level || user.level <= route.level);
}

function parseHash() {
    const hash = location.hash.replace(/^#\/?/, '');
    const [pathPart, queryPart = ''] = hash.split('?');
    const parts = pathPart.split('/').map((p) => decodeURIComponent(p));
    return { name: parts[0] || 'find', rest: parts.slice(1), query: new URLSearchParams(queryPart) };
}

function drawBar(active) {
    const bar = document.getElementById('bar');
    const user = currentUser();
    if (!user) {
        bar.hidden = true;
        return;
    }
    bar.hidden = false;
    replace(bar,
        h('span', { class: 'brand' }, '中学物理积件库'),
        h('nav', {},
            ROUTES.filter(allowed).map((r) =>
                h('a', {
                    href: `#/${r.path}`,
                    class: r.path === active ? 'tab active' : 'tab',
                    title: `${r.label} (Alt+${r.key.toUpperCase()})`,
                    'aria-current': r.path === active ? 'page' : undefined,
                }, r.label))),
        h('span', { class: 'who', title: levelText(user.level) }, user.name),
        h('button', { type: 'button', class: 'quiet', onclick: logout }, '退出系统'));
}

async function logout() {
    try {
        await post('/api/logout');
    } catch {
        // The session is forgotten here either way.
    }
    setSession(null);
    route();
}

// How many pages were drawn: a new number tells a script driving the pages (the browser
// tests) that the page it asked for is the one shown.
let drawn = 0;

export function route() {
    document.body.dataset.drawn = String(++drawn);
    const page = document.getElementById('page');
    if (!currentUser()) {
        drawBar(null);
        drawTray();
        showLogin(page, () => route());
        return;
    }
    const { name, rest, query } = parseHash();
    const found = [...ROUTES, ...HIDDEN_ROUTES].find((r) => r.path === name);
    if (!found || !allowed(found)) {
        location.hash = '#/find';
        return;
    }
    document.body.classList.toggle('presenting', name === 'present');
    drawBar(found.label ? name : null);
    drawTray();
    replace(page);
    found.show(page, query, rest);
}

function shortcut(event) {
    if (event.key === 'F1' && currentUser() && !document.getElementById('box').open) {
        event.preventDefault();
        const pages = ROUTES.filter(allowed).map((r) => `Alt+${r.key.toUpperCase()}  ${r.label}`);
        message([...pages, '', '演示时:← → ↑ ↓、PageUp/PageDown 上一个/下一个,Home/End 第一个/最后一个,空格 暂停/播放,Esc 退出全屏'].join('\n'));
        return;
    }
    if (!event.altKey || event.ctrlKey || event.metaKey || !currentUser()) return;
    const r = ROUTES.find((x) => x.key === event.key.toLowerCase() && allowed(x));
    if (r) {
        event.preventDefault();
        location.hash = `#/${r.path}`;
    }
}

async function start() {
    whenSessionLost(() => route());
    try {
        setSession(await get('/api/session'));
    } catch {
        setSession(null);
    }
    window.addEventListener('hashchange', route);
    window.addEventListener('keydown', shortcut);
    route();
}

start();
