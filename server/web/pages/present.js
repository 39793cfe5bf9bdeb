// 积件演示: a courseware folder or an exercise set shown item by item, full screen at a
// projector or whiteboard. 上一个/下一个, the arrow keys, Page Up/Down (a presenter's remote),
// Home/End, Space to pause or play a video, and 自动演示, which moves on every 50 seconds. Clicked into, a document's pages
// or a text scroll with those keys instead, as in the desktop's player.

import { h, replace } from '../dom.js';
import { get, itemPath } from '../api.js';
import { message } from '../dialog.js';
import { loadSet } from '../sets.js';
import { showItemIn } from '../preview.js';

const AUTO_SECONDS = 50;

export function showPresent(page, _query, rest) {
    replace(page, h('p', { class: 'busy' }, '正在打开……'));
    loadSet(rest[0] || '').then((set) => present(page, set), async (error) => {
        replace(page, h('p', { class: 'problem', role: 'alert' }, error.message));
    });
}

function present(page, set) {
    const items = set.items;
    if (!items.length) {
        replace(page, h('p', { class: 'empty' }, '这个课件里没有积件。'));
        return;
    }
    let index = 0;
    let stopShown = () => {};
    let timer = null;
    let secondsLeft = AUTO_SECONDS;
    const details = new Map();

    const stage = h('div', { class: 'stage preview' });
    const caption = h('span', { class: 'caption', 'aria-live': 'polite' });
    const notice = h('span', { class: 'notice', role: 'status' });
    const prev = h('button', { type: 'button', onclick: () => go(index - 1) }, '上一个');
    const next = h('button', { type: 'button', class: 'primary', onclick: () => go(index + 1) }, '下一个');
    const auto = h('button', { type: 'button', 'aria-pressed': 'false', onclick: () => toggleAuto() }, '自动演示');
    const full = h('button', { type: 'button', onclick: () => toggleFull() }, '全屏');
    const close = h('button', { type: 'button', class: 'quiet', onclick: () => leave() }, '关闭');
    const list = h('ol', { class: 'playlist' }, items.map((item, i) =>
        h('li', {}, h('button', { type: 'button', class: 'entry', onclick: () => go(i) }, item.name || item.id))));
    const player = h('div', { class: 'player' },
        h('div', { class: 'player-main' }, stage,
            h('div', { class: 'controls' }, prev, next, auto, caption, notice, full, close)),
        h('aside', { class: 'player-list', 'aria-label': set.title }, h('h2', {}, set.title), list));
    replace(page, player);

    async function itemAt(i) {
        const entry = items[i];
        if (entry.missing) throw new Error('附件库中不存在原文件,打开失败!');
        if (!details.has(entry.id)) {
            details.set(entry.id, get(itemPath(entry.id), { what: '打开积件' }));
        }
        return details.get(entry.id);
    }

    async function show(i) {
        stopShown();
        stopShown = () => {};
        index = i;
        for (const [k, li] of [...list.children].entries()) {
            li.classList.toggle('active', k === i);
            li.firstChild.setAttribute('aria-current', k === i ? 'true' : 'false');
        }
        prev.disabled = i === 0;
        caption.textContent = `${i + 1} / ${items.length} ${items[i].name || ''}`;
        notice.textContent = '';
        replace(stage, h('p', { class: 'busy' }, '正在打开……'));
        try {
            const item = await itemAt(i);
            if (index !== i) return;
            caption.textContent = `${i + 1} / ${items.length} ${item.name}`;
            stopShown = showItemIn(stage, item, { autoplay: true });
        } catch (error) {
            if (index !== i) return;
            replace(stage, h('div', { class: 'no-preview' }, h('p', {}, error.message)));
        }
    }

    function go(i) {
        if (i >= items.length) {
            notice.textContent = '已是最后一个';
            if (timer) toggleAuto();
            return;
        }
        if (i < 0 || i === index) return;
        secondsLeft = AUTO_SECONDS;
        show(i);
    }

    function tick() {
        secondsLeft -= 1;
        if (secondsLeft <= 0) {
            secondsLeft = AUTO_SECONDS;
            go(index + 1);
        }
        if (timer) auto.textContent = `下一个: ${secondsLeft} 秒`;
    }

    function toggleAuto() {
        if (timer) {
            clearInterval(timer);
            timer = null;
            auto.textContent = '自动演示';
            auto.setAttribute('aria-pressed', 'false');
        } else {
            secondsLeft = AUTO_SECONDS;
            timer = setInterval(tick, 1000);
            auto.textContent = `下一个: ${secondsLeft} 秒`;
            auto.setAttribute('aria-pressed', 'true');
        }
    }

    function toggleFull() {
        if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
        else document.documentElement.requestFullscreen().catch(() => message('浏览器不允许全屏显示。'));
    }

    const fullChanged = () => {
        full.textContent = document.fullscreenElement ? '退出全屏' : '全屏';
    };

    // Keys reach a document, a text, a video or a form field that has the focus; elsewhere
    // they move between the items.
    const keys = (event) => {
        if (event.altKey || event.ctrlKey || event.metaKey) return;
        if (document.getElementById('box').open) return;
        const target = event.target;
        if (target.closest && target.closest('.pages, .text, video, audio, input, select, textarea')) return;
        const moves = {
            ArrowLeft: () => go(index - 1),
            ArrowUp: () => go(index - 1),
            PageUp: () => go(index - 1),
            ArrowRight: () => go(index + 1),
            ArrowDown: () => go(index + 1),
            PageDown: () => go(index + 1),
            Home: () => go(0),
            End: () => go(items.length - 1),
        };
        const media = stage.querySelector('video, audio');
        if (event.key === ' ' && media) {
            event.preventDefault();
            if (media.paused) media.play().catch(() => {});
            else media.pause();
            return;
        }
        const move = moves[event.key];
        if (move) {
            event.preventDefault();
            move();
        }
    };

    function leave() {
        if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
        history.length > 1 ? history.back() : (location.hash = '#/sets');
    }

    const cleanUp = () => {
        stopShown();
        if (timer) clearInterval(timer);
        window.removeEventListener('keydown', keys);
        document.removeEventListener('fullscreenchange', fullChanged);
        window.removeEventListener('hashchange', cleanUp);
    };
    window.addEventListener('keydown', keys);
    document.addEventListener('fullscreenchange', fullChanged);
    window.addEventListener('hashchange', cleanUp);
    fullChanged();
    index = -1;
    show(0);
}
