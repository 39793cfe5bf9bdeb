// What a teacher waits for in the browser, on loopback: a PDF page shown (new to the server
// and drawn before), a video jumping to 12 s (H.264 MP4 and VP9 WebM), a Flash movie's first
// frame in Ruffle, and 演示 of a 100-item courseware set up to its first page. Each is timed in
// the page itself, from the click or address change to the picture decoded and painted (a
// requestAnimationFrame after it), a few runs each; the figures are printed with their targets
// as the other benchmarks print them (@target lines for scripts/bench.sh's table).
//
// Runs the built kelvastra-server on a temporary library made by tests/browser/world.mjs, in
// the system's Chromium through tests/browser's puppeteer-core.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { makeWorld, ADMIN } from '../tests/browser/world.mjs';
import { launchChromium, openPage } from '../tests/browser/chromium.mjs';

const RUNS = 5;
const STEP = 30000; // the longest wait for one thing to show
const KEY_FRAME_SECONDS = 5; // the made WebM's key frame spacing, a usual encoder's choice

// puppeteer-core lives in tests/browser/node_modules (scripts/install-deps.sh puts it there).
async function loadPuppeteer() {
    const from = createRequire(new URL('../tests/browser/package.json', import.meta.url));
    let entry;
    try {
        entry = from.resolve('puppeteer-core');
    } catch {
        throw new Error('puppeteer-core is missing from tests/browser: run scripts/install-deps.sh');
    }
    const module = await import(pathToFileURL(entry).href);
    return module.default || module;
}

function ffmpeg(args) {
    const result = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', ...args], { encoding: 'utf8', timeout: 180000 });
    if (result.status !== 0) throw new Error(`ffmpeg failed: ${result.stderr}`);
}

// The bench's own files: copies of a real PDF (one new to the server for every run), videos
// longer than 12 s, the real Flash movie and the texts that fill a set to 100 items.
function benchFiles(root, importAs) {
    const testData = process.env.TESTDATA;
    const real = (name) => path.join(testData, 'realfiles', name);
    const folder = path.join(root, '素材', '测速');
    fs.mkdirSync(folder, { recursive: true });
    const pdfBytes = fs.readFileSync(real('pdf-xdvipdfmx-chinese-exam.pdf'));
    const pdfs = [];
    for (let i = 1; i <= 2 * RUNS + 1; i++) {
        const file = path.join(folder, `试卷${String(i).padStart(2, '0')}.pdf`);
        fs.writeFileSync(file, pdfBytes);
        pdfs.push(file);
    }
    // The real MP4 lasts 5.6 s: played four times over, stream copied, it reaches past 12 s.
    const mp4 = path.join(folder, '斜面小车.mp4');
    ffmpeg(['-stream_loop', '3', '-i', real('video-h264-aac.mp4'), '-c', 'copy', mp4]);
    const webm = path.join(folder, '自由落体.webm');
    // A lesson's film of 40 s at 720p, large enough (16 MiB) that 12 s may not be loaded yet.
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=duration=40:size=1280x720:rate=25', '-c:v', 'libvpx-vp9',
        '-deadline', 'realtime', '-cpu-used', '8', '-row-mt', '1', '-b:v', '5M', '-g', String(25 * KEY_FRAME_SECONDS), webm]);
    const swf = path.join(folder, '电磁感应.swf');
    fs.copyFileSync(real('flash-jplayer.swf'), swf);
    const texts = [];
    for (let i = 1; i <= 99; i++) {
        const file = path.join(folder, `讲义${String(i).padStart(3, '0')}.txt`);
        fs.writeFileSync(file, `讲义 ${i}\n`);
        texts.push(file);
    }
    importAs(6, pdfs);
    importAs(4, [mp4, webm, swf]);
    importAs(2, texts);
    return { pdfs, mp4, webm, swf, texts };
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function report(scenario, values, limit, unit = 'ms') {
    const med = median(values);
    const worst = Math.max(...values);
    const shown = unit === 's' ? (v) => `${(v / 1000).toFixed(2)} s` : (v) => `${v.toFixed(0)} ms`;
    const target = unit === 's' ? `<= ${limit / 1000} s` : `<= ${limit} ms`;
    console.log(`${scenario}: median ${shown(med)}, worst ${shown(worst)} over ${values.length} runs (${values.map((v) => v.toFixed(0)).join(', ')} ms)`);
    console.log(`@target browser: ${scenario}\t${shown(worst)} worst, ${shown(med)} median\t${target}\t${worst <= limit ? 'met' : 'MISSED'}`);
}

// In the page: the time from the start (an address, or 演示 of the set of that title) to the
// first element of selector being an image decoded and painted (the frame after its decode()).
async function timeToPicture(page, selector, start) {
    return page.evaluate(async (sel, { route, setTitle }, timeout) => {
        const begin = performance.now();
        if (route) location.hash = route;
        else {
            const entry = [...document.querySelectorAll('.sets li')].find((li) => li.textContent.includes(setTitle));
            [...entry.querySelectorAll('button')].find((b) => b.textContent === '演示').click();
        }
        const end = begin + timeout;
        let img = null;
        while (!(img = document.querySelector(sel))) {
            if (performance.now() > end) throw new Error(`${sel} did not show`);
            await new Promise((r) => requestAnimationFrame(r));
        }
        await img.decode();
        await new Promise((r) => requestAnimationFrame(r));
        return performance.now() - begin;
    }, selector, start, STEP);
}

// Leaves the current page for another, so that the next address is shown afresh.
async function away(page) {
    await page.evaluate(() => (location.hash = '#/sets'));
    await page.waitForSelector('.sets, .empty');
}

async function idOf(page, name) {
    return page.evaluate(async (n) => {
        const stem = n.replace(/\.[^.]+$/, '');
        const answer = await (await fetch(`/api/search?field=name&q=${encodeURIComponent(stem)}&kind=0&offset=0&limit=5`)).json();
        const row = answer.rows.find((r) => r.name === n);
        if (!row) throw new Error(`${n} is not in the library`);
        return row.id;
    }, name);
}

const itemRoute = (id) => `#/item/${encodeURIComponent(id)}`;

// The answers a page new to the server waited for, as the browser timed them: the item, its
// page count, the page's picture.
async function requestTimes(page, id) {
    return page.evaluate((itemId) => {
        const mine = performance.getEntriesByType('resource').filter((e) => e.name.includes(encodeURIComponent(itemId)));
        const last = (ending) => mine.filter((e) => decodeURIComponent(new URL(e.name).pathname).endsWith(ending)).pop();
        return [itemId, '/pages', '.jpg'].map((ending) => {
            const e = last(ending);
            return e ? e.responseEnd - e.requestStart : NaN;
        });
    }, id);
}

async function pdfPages(page, files) {
    const fresh = [];
    const cached = [];
    const steps = [[], [], []];
    for (let run = 0; run < RUNS; run++) {
        const id = await idOf(page, path.basename(files.pdfs[run]));
        for (const into of [fresh, cached]) {
            await away(page);
            into.push(await timeToPicture(page, '.preview img.page', { route: itemRoute(id) }));
            if (into === fresh) (await requestTimes(page, id)).forEach((t, i) => steps[i].push(t));
        }
    }
    const [item, count, picture] = steps.map((t) => median(t).toFixed(0));
    console.log(`PDF page new to the server, its answers (median): item ${item} ms, page count ${count} ms, picture ${picture} ms`);
    report('PDF page shown, new to the server', fresh, 150);
    report('PDF page shown, drawn before', cached, 150);
}

// Opens the video's item page afresh for every run and, once a frame is there, jumps to `at`
// seconds: the time to the `seeked` event and a frame of that time handed to the screen.
async function seekTimes(page, id, at) {
    const times = [];
    let loadedBefore = 0;
    for (let run = 0; run < RUNS; run++) {
        await away(page);
        await page.evaluate((r) => (location.hash = r), itemRoute(id));
        await page.waitForFunction(() => document.querySelector('.preview video')?.readyState >= 2, { timeout: STEP });
        const [time, loaded] = await page.evaluate((target, timeout) => new Promise((resolve, reject) => {
            const video = document.querySelector('.preview video');
            const ranges = video.buffered;
            let loaded = false;
            for (let i = 0; i < ranges.length; i++) loaded ||= ranges.start(i) <= target && ranges.end(i) > target + 0.5;
            if (!video.requestVideoFrameCallback) reject(new Error('no requestVideoFrameCallback'));
            const timer = setTimeout(() => reject(new Error(`no frame at ${target} s (currentTime ${video.currentTime})`)), timeout);
            let seeked = false;
            let painted = false;
            const begin = performance.now();
            const done = () => {
                if (!seeked || !painted) return;
                clearTimeout(timer);
                resolve([performance.now() - begin, loaded]);
            };
            video.addEventListener('seeked', () => {
                seeked = true;
                done();
            }, { once: true });
            const frame = (_now, meta) => {
                if (Math.abs(meta.mediaTime - target) < 0.5) {
                    painted = true;
                    done();
                } else video.requestVideoFrameCallback(frame);
            };
            video.requestVideoFrameCallback(frame);
            video.currentTime = target;
        }), at, STEP);
        times.push(time);
        if (loaded) loadedBefore += 1;
    }
    return { times, loadedBefore };
}

// keyFrameAt: a key frame before 12 s, timed as well (no target) to tell the decoding from
// key frame to 12 s apart from the rest of the seek.
async function videoSeeks(page, file, label, keyFrameAt = null) {
    const id = await idOf(page, path.basename(file));
    const { times, loadedBefore } = await seekTimes(page, id, 12);
    const size = (fs.statSync(file).size / 1048576).toFixed(1);
    console.log(`${label} (${size} MiB): 12 s was loaded already before ${loadedBefore} of ${RUNS} seeks`);
    report(`${label} seek to 12 s, frame shown`, times, 100);
    if (keyFrameAt !== null) {
        const onKey = (await seekTimes(page, id, keyFrameAt)).times;
        console.log(`${label} seek to its key frame at ${keyFrameAt} s: median ${median(onKey).toFixed(0)} ms, worst ${Math.max(...onKey).toFixed(0)} ms`);
    }
}

// Ruffle runs in the content origin's frame: its first frame is the animation frame after the
// player says the movie is loaded and its canvas is in place, timed on the shared clock.
async function flashStart(page, contentOrigin, name) {
    const id = await idOf(page, name);
    const times = [];
    for (let run = 0; run < RUNS; run++) {
        await away(page);
        // The frame of an earlier run may still be on its way out: only a new one counts.
        const earlier = new Set(page.frames());
        const begin = await page.evaluate((r) => {
            const t = performance.timeOrigin + performance.now();
            location.hash = r;
            return t;
        }, itemRoute(id));
        let frame = null;
        const end = Date.now() + STEP;
        while (!(frame = page.frames().find((f) => !earlier.has(f) && f.url().startsWith(contentOrigin) && f.url().includes('/play')))) {
            if (Date.now() > end) throw new Error('the Flash frame did not open');
            await new Promise((r) => setTimeout(r, 5));
        }
        const shown = await frame.waitForFunction(() => {
            const player = document.querySelector('ruffle-player');
            if (!player || player.readyState !== 2) return false;
            const canvas = player.shadowRoot ? player.shadowRoot.querySelector('canvas') : null;
            if (player.shadowRoot && !(canvas && canvas.width > 0)) return false;
            return new Promise((r) => requestAnimationFrame(() => r(performance.timeOrigin + performance.now())));
        }, { polling: 'raf', timeout: STEP });
        times.push((await shown.jsonValue()) - begin);
    }
    report('Flash movie, first frame in Ruffle', times, 1500, 's');
}

async function presentSets(page, files) {
    const texts = [];
    for (const file of files.texts) texts.push(await idOf(page, path.basename(file)));
    const times = [];
    for (let run = 0; run < RUNS; run++) {
        // A PDF the server has not drawn yet opens each set.
        const first = await idOf(page, path.basename(files.pdfs[RUNS + run]));
        const name = String(100 + run);
        const title = `测速课件${name}`;
        await page.evaluate(async (n, t, items) => {
            const { csrf } = await (await fetch('/api/session')).json();
            const answer = await fetch(`/api/sets/${n}`, {
                method: 'PUT',
                headers: { 'X-CSRF-Token': csrf, 'Content-Type': 'application/json' },
                body: JSON.stringify({ kind: 'courseware', title: t, items }),
            });
            if (!answer.ok) throw new Error(`the set was not kept: ${answer.status}`);
        }, name, title, [first, ...texts]);
        // The list read again, with the new set in it.
        await page.evaluate(() => (location.hash = '#/find'));
        await page.evaluate(() => (location.hash = '#/sets'));
        await page.waitForFunction((t) => [...document.querySelectorAll('.sets li')].some((li) => li.textContent.includes(t)), { timeout: STEP }, title);
        times.push(await timeToPicture(page, '.stage img.page', { setTitle: title }));
        await page.evaluate(() => document.fullscreenElement && document.exitFullscreen());
    }
    report('演示 of a 100-item set, first page shown', times, 300);
}

async function main() {
    const puppeteer = await loadPuppeteer();
    const world = await makeWorld(benchFiles);
    let browser = null;
    try {
        browser = await launchChromium(puppeteer);
        const page = await openPage(browser, STEP);
        await page.goto(`${world.origin}/#/sets`);
        await page.waitForSelector('#txtUser', { visible: true });
        await page.type('#txtUser', ADMIN.name);
        await page.type('#txtPassword', ADMIN.password);
        await page.click('#IsBOK');
        await page.waitForSelector('#bar:not([hidden])');

        const files = world.extra;
        console.log(`Chromium ${await browser.version()}, 1280 x 800, ${RUNS} runs each`);
        await pdfPages(page, files);
        await videoSeeks(page, files.mp4, 'H.264 MP4');
        await videoSeeks(page, files.webm, 'VP9 WebM', KEY_FRAME_SECONDS * 2);
        await flashStart(page, world.contentOrigin, path.basename(files.swf));
        await presentSets(page, files);
    } finally {
        if (browser) await browser.close();
        await world.stop();
    }
}

main().catch((error) => {
    console.error(`bench_browser: ${error.stack || error.message}`);
    process.exit(1);
});
