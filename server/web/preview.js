// Shows one library item in a box of the page, every kind the way the desktop's players show
// it: the pages of a PDF or office document as pictures the server draws, a picture as
// itself, video and sound with their controls, a text as text, a web page or a Flash movie
// in a sandboxed frame on the server's second origin (it runs its scripts but reaches neither
// this page nor its cookies), and anything else as a download.
//
// showItemIn() returns a function that stops what is playing, called before the next item.
// In a presentation a video or a sound starts at once, as in the desktop's player.

import { h, replace } from './dom.js';
import { get, itemPath } from './api.js';

// The number of the first page in the server's page addresses.
export const FIRST_PAGE = 1;

// Page pictures come in a few widths only, so that the server's cache serves many screens.
function pageWidth(box) {
    const wanted = Math.max(320, (box.clientWidth || 1024) * (window.devicePixelRatio || 1));
    for (const w of [640, 1024, 1600, 2400]) if (wanted <= w) return w;
    return 2400;
}

export function downloadLink(item, text = '下载') {
    return h('a', {
        class: 'button',
        href: itemPath(item.id, '/file?download=1'),
        download: item.name || '',
    }, text);
}

function problem(box, text, item) {
    replace(box, h('div', { class: 'no-preview' }, h('p', {}, text), item ? downloadLink(item) : null));
}

async function showPages(box, item, stopped) {
    const info = await get(itemPath(item.id, '/pages'), { what: '读取页面' });
    if (stopped()) return;
    const count = Number(info.count) || 0;
    if (!count) {
        problem(box, '这个文档没有可以显示的页面。', item);
        return;
    }
    const width = pageWidth(box);
    const ratio = info.width && info.height ? `${info.width} / ${info.height}` : '';
    const pages = [];
    for (let i = 0; i < count; i++) {
        const n = FIRST_PAGE + i;
        const img = h('img', {
            class: 'page',
            alt: `第 ${i + 1} 页,共 ${count} 页`,
            loading: i < 2 ? 'eager' : 'lazy',
            decoding: 'async',
            src: itemPath(item.id, `/pages/${n}.jpg?w=${width}`),
        });
        if (ratio) img.style.aspectRatio = ratio;
        img.addEventListener('error', () => img.replaceWith(h('p', { class: 'problem' }, `第 ${i + 1} 页无法显示。`)), { once: true });
        pages.push(img);
    }
    replace(box, h('div', { class: 'pages', tabindex: '0', 'aria-label': `${item.name},共 ${count} 页` }, pages));
}

async function showText(box, item, stopped) {
    const response = await get(itemPath(item.id, '/text'), { raw: true, what: '读取文字' });
    const text = await response.text();
    if (stopped()) return;
    replace(box, h('pre', { class: 'text', tabindex: '0' }, text));
}

async function showFrame(box, item, stopped) {
    const answer = await get(itemPath(item.id, '/frame'), { what: '打开网页' });
    if (stopped()) return;
    replace(box, h('iframe', {
        class: 'frame',
        sandbox: 'allow-scripts',
        src: answer.url,
        title: item.name,
        referrerpolicy: 'no-referrer',
    }));
}

export function showItemIn(box, item, { autoplay = false } = {}) {
    let stopped = false;
    const isStopped = () => stopped;
    const file = itemPath(item.id, '/file');
    replace(box, h('p', { class: 'busy' }, '正在打开……'));
    const fail = (error) => {
        if (!stopped) problem(box, error.message || '无法显示这个积件。', item);
    };
    switch (item.kindView) {
    case 'pdf':
    case 'office':
        showPages(box, item, isStopped).catch(fail);
        break;
    case 'picture': {
        const img = h('img', { class: 'picture', src: file, alt: item.name });
        img.addEventListener('error', () => fail({ message: '这张图片无法显示。' }), { once: true });
        replace(box, img);
        break;
    }
    case 'video':
    case 'audio': {
        const media = h(item.kindView, { class: item.kindView, src: file, controls: true, preload: 'auto', autoplay });
        if (autoplay) media.play().catch(() => {}); // a browser may still want a tap first
        media.addEventListener('error', () => fail({ message: '浏览器无法播放这个文件,请下载后播放。' }), { once: true });
        replace(box, item.kindView === 'audio' ? h('div', { class: 'audio-box' }, h('p', {}, item.name), media) : media);
        break;
    }
    case 'text':
        showText(box, item, isStopped).catch(fail);
        break;
    case 'html':
    case 'flash':
        showFrame(box, item, isStopped).catch(fail);
        break;
    default:
        problem(box, '这种文件不能在网页里显示,请下载后打开。', item);
    }
    return () => {
        stopped = true;
        for (const media of box.querySelectorAll('video, audio')) {
            media.pause();
            media.removeAttribute('src');
            media.load();
        }
    };
}
