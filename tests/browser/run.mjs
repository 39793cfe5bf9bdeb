// kelvastra-server's pages driven in the system's Chromium as a teacher, a student and a super
// administrator use them: login, find, browse, building courseware, presenting every kind of
// item (with a look at the pixels shown), uploading with a duplicate, and a student offered no
// change and refused by the server. Screenshots of the pages at a whiteboard's and a tablet's
// size go to KELVASTRA_SCREENSHOTS for a person to look at.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { makeWorld, ADMIN, TEACHER, STUDENT, TEXT_LINE, PICTURE_RED, PICTURE_BLUE, PDF_BLUE, PAGE_GREEN, sha256 } from './world.mjs';
import { openDecoder, regionOf, middleOf, near } from './pixels.mjs';
import { launchChromium, openPage } from './chromium.mjs';

const STEP = 20000; // the longest wait for one thing to show
let world;
let browser;
let page;

before(async () => {
    world = await makeWorld();
    browser = await launchChromium(puppeteer, [
        // The page under test keeps running at full speed beside the decoding page.
        '--disable-background-timer-throttling',
        '--disable-renderer-backgrounding',
        '--disable-backgrounding-occluded-windows',
    ]);
    await openDecoder(browser);
    page = await openPage(browser, STEP);
}, { timeout: 180000 });

after(async () => {
    if (browser) await browser.close();
    if (world) await world.stop();
});

// --- steps a user takes ---

// Shows a page afresh, as typing its address does (the same address again reloads it).
async function open(route) {
    const target = `${world.origin}/${route}`;
    // The page shown now is marked; the one asked for is there once the app has drawn it (a
    // change of the address's # part draws it a moment after the navigation ends).
    await page.evaluate(() => document.body && (document.body.dataset.drawn = 'before')).catch(() => {});
    if (page.url() === target) await page.reload();
    else await page.goto(target);
    await page.waitForFunction(() => document.body && /^[0-9]+$/.test(document.body.dataset.drawn || ''));
}

async function login(user) {
    // Whoever was logged in before (a case that failed half way) is forgotten first.
    const cookies = await page.cookies();
    if (cookies.length) await page.deleteCookie(...cookies);
    await page.goto('about:blank');
    await open('#/find');
    await page.waitForSelector('#txtUser', { visible: true });
    await page.$eval('#txtUser', (el) => (el.value = ''));
    await page.type('#txtUser', user.name);
    await page.type('#txtPassword', user.password);
    await page.click('#IsBOK');
}

async function loggedIn(user) {
    await login(user);
    await page.waitForSelector('#bar:not([hidden])');
}

async function logout() {
    await page.locator('#bar button::-p-text(退出系统)').click();
    await page.waitForSelector('#txtUser', { visible: true });
}

// Answers the open message box with its button, typing text first when it asks for one.
async function answer(button, typed) {
    await page.waitForSelector('dialog#box[open]');
    if (typed !== undefined) {
        await page.$eval('dialog#box input', (el) => (el.value = ''));
        await page.type('dialog#box input', typed);
    }
    const [text, turn] = await page.$eval('dialog#box', (d) => [d.querySelector('.box-text').textContent, d.dataset.turn]);
    await page.locator(`dialog#box button::-p-text(${button})`).click();
    // Closed, or the next box already in its place.
    await page.waitForFunction((t) => {
        const d = document.querySelector('dialog#box');
        return !d.open || d.dataset.turn !== t;
    }, {}, turn);
    return text;
}

async function find(field, text, kind = '0', route = '#/find') {
    await open(route);
    await page.waitForSelector('#txtContent');
    await page.select('#ComCondition', field);
    await page.select('#ComKid', kind);
    await page.type('#txtContent', text);
    await page.click('#cmdFind');
    await page.waitForSelector('.found .results, .found .empty, .found .problem');
    const problem = await page.$('.found .problem');
    if (problem) throw new Error(await problem.evaluate((el) => el.textContent));
}

const names = () => page.$$eval('.results td.c-name a', (as) => as.map((a) => a.textContent));

async function tickRow(name) {
    await find('name', name.replace(/\.[^.]+$/, ''));
    const box = await page.evaluateHandle((n) => {
        const link = [...document.querySelectorAll('.results td.c-name a')].find((a) => a.textContent === n);
        return link ? link.closest('tr').querySelector('input.tick') : null;
    }, name);
    if (!box.asElement()) throw new Error(`${name} is not among the results`);
    await box.asElement().click();
}

async function shown(selector) {
    return page.waitForFunction((s) => {
        const el = document.querySelector(s);
        if (!el) return false;
        if (el instanceof HTMLImageElement) return el.complete && el.naturalWidth > 0;
        return true;
    }, { timeout: 60000 }, selector);
}

async function waitUntil(what, check, timeout = STEP) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
        last = await check();
        if (last.ok) return last;
        if (Date.now() > end) throw new Error(`${what}: ${JSON.stringify(last)}`);
        await new Promise((r) => setTimeout(r, 250));
    }
}

// --- the cases ---

test('login: a wrong password shows the server\'s message, the right one opens the bar and the name is remembered', { timeout: 90000 }, async () => {
    await login({ name: ADMIN.name, password: 'not-the-password' });
    const message = await page.waitForFunction(() => document.querySelector('.login .problem')?.textContent, {}).then((h) => h.jsonValue());
    assert.match(message, /[\u4e00-\u9fff]/, 'the refusal is a Chinese message');
    assert.equal(await page.$eval('#bar', (el) => el.hidden), true);
    assert.equal(await page.$eval('#txtPassword', (el) => el.value), '', 'the wrong password is cleared');

    await page.type('#txtPassword', ADMIN.password);
    await page.click('#IsBOK');
    await page.waitForSelector('#bar:not([hidden])');
    const tabs = await page.$$eval('#bar .tab', (as) => as.map((a) => a.textContent));
    assert.deepEqual(tabs, ['积件查找', '浏览积件素材', '新建课件', '能力测验', '我的课件', '添加积件素材', '用户管理', '日志']);

    await logout();
    assert.equal(await page.$eval('#txtUser', (el) => el.value), ADMIN.name, 'the last name is filled in');
});

test('users: the super administrator adds a teacher and a student, with the user window\'s checks', { timeout: 90000 }, async () => {
    await loggedIn(ADMIN);
    await open('#/users');
    await page.waitForSelector('.add-user');
    const add = async (user, again = user.password) => {
        await page.type('#txtUserName', user.name);
        await page.type('#txtUserPassword', user.password);
        await page.type('#txtRepeat', again);
        await page.select('#comUserLevel', String(user.level));
        await page.locator('.add-user button::-p-text(添加)').click();
    };
    await add(TEACHER, 'something else');
    assert.equal(await answer('确定'), '输入的密码二次不一致,请确认!');
    await page.$$eval('.add-user input', (inputs) => inputs.forEach((i) => (i.value = '')));
    await add(TEACHER);
    await page.waitForSelector(`.results td::-p-text(${TEACHER.name})`);
    await add(STUDENT);
    await page.waitForSelector(`.results td::-p-text(${STUDENT.name})`);
    const rows = await page.$$eval('.results tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 2).map((c) => c.textContent)));
    assert.deepEqual(rows.sort(), [[ADMIN.name, '超级管理员'], [TEACHER.name, '教师'], [STUDENT.name, '学生']].sort());
});

test('find: by file name in pages of 50, by content with the hit line, by kind', { timeout: 90000 }, async () => {
    await find('name', '练习');
    assert.equal((await names()).length, 50);
    assert.match(await page.$eval('.pager .range', (el) => el.textContent), /共 60 个/);
    const first = await names();
    await page.locator('.pager button::-p-text(下一页)').click();
    await page.waitForFunction(() => document.querySelector('.pager .range')?.textContent.startsWith('第 51'));
    const second = await names();
    const all = Array.from({ length: 60 }, (_, i) => `练习${String(i + 1).padStart(2, '0')}.txt`);
    assert.deepEqual([...first, ...second].sort(), all, 'the two pages hold every item once');
    assert.equal(await page.$eval('.pager button:last-child', (b) => b.disabled), true, '下一页 ends at the last page');

    await find('content', '匀速直线');
    assert.deepEqual(await names(), ['牛顿第一定律.txt']);
    assert.match(await page.$eval('.results .hit', (el) => el.textContent), /匀速直线运动/);

    await find('name', '', '3');
    assert.deepEqual(await names(), ['红色光谱.png']);
    await find('name', '透镜', '2');
    assert.deepEqual(await names(), [], 'a name of another kind is not found');

    // 能力测验 finds among the exercises only.
    await find('name', '', '0', '#/exercises');
    assert.deepEqual(await names(), ['平抛运动习题.txt']);
});

test('browse: a kind, then its folders, then a folder\'s items', { timeout: 90000 }, async () => {
    await open('#/browse');
    await page.locator('.choices a::-p-text(浏览Office软件)').click();
    await page.waitForSelector('.folder-list .folder');
    const folders = await page.$$eval('.folder-list .folder', (as) => as.map((a) => a.textContent));
    assert.deepEqual([folders[0], ...folders.slice(1).sort()], ['全部文件夹', ...['光学', '力学'].sort()]);
    await page.locator('.folder-list .folder::-p-text(力学)').click();
    await page.waitForSelector('.folder-rows .results');
    assert.deepEqual(await names(), ['力的合成.doc']);
    await page.locator('.folder-list .folder::-p-text(全部文件夹)').click();
    await page.waitForFunction(() => document.querySelector('.folder-rows h2')?.textContent === '全部文件夹' && document.querySelector('.folder-rows .results'));
    assert.deepEqual((await names()).sort(), ['力的合成.doc', '透镜成像.pdf'].sort());

    await page.locator('.choices a::-p-text(浏览图片)').click();
    await page.locator('.folder-list .folder::-p-text(光学)').click();
    await page.waitForSelector('.folder-rows .results');
    assert.deepEqual(await names(), ['红色光谱.png']);
});

const SET_ITEMS = ['红色光谱.png', '透镜成像.pdf', '力的合成.doc', '牛顿第一定律.txt', '光的折射.html', '小孔成像.swf', '单摆.webm', '音叉.wav'];
const SET_TITLE = '第一课 光与力';

test('build: ticked results become a courseware folder kept on the server', { timeout: 90000 }, async () => {
    for (const name of SET_ITEMS) await tickRow(name);
    await page.waitForFunction((n) => document.querySelector('#tray .count')?.textContent === `已选 ${n} 个积件`, {}, SET_ITEMS.length);
    await page.locator('#tray button::-p-text(生成课件)').click();
    await page.waitForSelector('dialog#box[open] input');
    assert.equal(await page.$eval('dialog#box input', (el) => el.value), `${ADMIN.name}生成的积件文件夹`);
    await answer('确定', SET_TITLE);
    assert.match(await answer('否'), /是否现在查看演示/);
    assert.equal(await page.$eval('#tray', (el) => el.hidden), true, 'the ticks are cleared once built');

    await open('#/sets');
    await page.waitForSelector('.sets li');
    const sets = await page.$$eval('.sets li .set-text', (els) => els.map((el) => el.textContent));
    assert.deepEqual(sets, [`${SET_TITLE}课件,${SET_ITEMS.length} 个积件`]);
});

// What each kind must show in the player, checked on the screen.
const KIND_CHECKS = {
    async '红色光谱.png'() {
        await shown('.stage img.picture');
        await waitUntil('the picture\'s middle is red', async () => {
            const middle = await regionOf(page, await middleOf(page, '.stage img.picture', 0.3));
            return { ok: near(middle.mean, PICTURE_RED), middle };
        });
        // Where the picture itself is drawn inside its element (scaled to fit, centred).
        const box = await page.$eval('.stage img.picture', (img) => {
            const b = img.getBoundingClientRect();
            const scale = Math.min(b.width / img.naturalWidth, b.height / img.naturalHeight);
            const [width, height] = [img.naturalWidth * scale, img.naturalHeight * scale];
            return { x: b.x + (b.width - width) / 2, y: b.y + (b.height - height) / 2, width, height };
        });
        const corner = await regionOf(page, { x: box.x + box.width * 0.05, y: box.y + box.height * 0.05, width: box.width * 0.15, height: box.height * 0.15 });
        assert.ok(near(corner.mean, PICTURE_BLUE), `its top left corner is blue: ${corner.mean}`);
    },
    async '透镜成像.pdf'() {
        await shown('.stage img.page');
        await waitUntil('the PDF page\'s middle is blue', async () => {
            const middle = await regionOf(page, await middleOf(page, '.stage img.page', 0.4));
            return { ok: near(middle.mean, PDF_BLUE), middle };
        });
    },
    async '力的合成.doc'() {
        await shown('.stage img.page');
        await waitUntil('the office page is a light page with something on it', async () => {
            const whole = await regionOf(page, await middleOf(page, '.stage img.page', 0.9));
            return { ok: whole.spread > 3 && whole.mean.every((c) => c > 150), whole };
        });
    },
    async '牛顿第一定律.txt'() {
        await page.waitForSelector('.stage pre.text');
        assert.match(await page.$eval('.stage pre.text', (el) => el.textContent), new RegExp(TEXT_LINE));
        await waitUntil('the text shows', async () => {
            const text = await regionOf(page, await middleOf(page, '.stage pre.text', 0.9));
            return { ok: text.spread > 3, text };
        });
    },
    async '光的折射.html'() {
        await page.waitForSelector('.stage iframe.frame');
        assert.equal(await page.$eval('.stage iframe.frame', (f) => f.getAttribute('sandbox')), 'allow-scripts');
        const frame = await waitUntil('the page loads on the content origin', async () => {
            const f = page.frames().find((x) => x.url().startsWith(world.contentOrigin));
            return { ok: Boolean(f && (await f.$('h1').catch(() => null))), frame: f };
        });
        assert.equal(await frame.frame.$eval('h1', (el) => el.textContent), '光的折射');
        await waitUntil('the page\'s own background shows', async () => {
            const box = await (await page.$('.stage iframe.frame')).boundingBox();
            const lower = await regionOf(page, { x: box.x + box.width * 0.25, y: box.y + box.height * 0.6, width: box.width * 0.5, height: box.height * 0.3 });
            return { ok: near(lower.mean, PAGE_GREEN), lower };
        });
    },
    async '小孔成像.swf'() {
        await page.waitForSelector('.stage iframe.frame');
        await waitUntil('the movie plays', async () => {
            const stats = await regionOf(page, await middleOf(page, '.stage iframe.frame', 0.5));
            return { ok: stats.spread > 20, stats };
        }, 45000);
        // Without a graphics card Ruffle would lay an English note over the movie at the first
        // mouse-over: it stays hidden.
        const box = await (await page.$('.stage iframe.frame')).boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.move(box.x + box.width / 3, box.y + box.height / 3);
        await new Promise((r) => setTimeout(r, 300));
        const movieFrame = page.frames().find((x) => x.url().startsWith(world.contentOrigin));
        const note = await movieFrame.evaluate(() => {
            const player = document.querySelector('ruffle-player');
            const modal = player && player.shadowRoot && player.shadowRoot.getElementById('hardware-acceleration-modal');
            return modal ? getComputedStyle(modal).display : 'none';
        });
        assert.equal(note, 'none', 'no note of Ruffle over the movie');
    },
    async '单摆.webm'() {
        await page.waitForSelector('.stage video');
        await page.waitForFunction(() => document.querySelector('.stage video').readyState >= 2, { timeout: 30000 });
        await waitUntil('a frame of the video shows', async () => {
            const stats = await regionOf(page, await middleOf(page, '.stage video', 0.4));
            return { ok: stats.spread > 20, stats };
        });
    },
    async '音叉.wav'() {
        await page.waitForSelector('.stage audio');
        await page.waitForFunction(() => document.querySelector('.stage audio').readyState >= 1, { timeout: 30000 });
        const duration = await page.$eval('.stage audio', (a) => a.duration);
        assert.ok(Math.abs(duration - 1) < 0.1, `the sound lasts its second: ${duration}`);
    },
};

test('present: every kind shows in the player, moved through with the keys and the buttons', { timeout: 300000 }, async () => {
    await open('#/sets');
    await page.locator('.sets button::-p-text(演示)').click();
    await page.waitForSelector('.player');
    const caption = () => page.$eval('.controls .caption', (el) => el.textContent);
    for (const [i, name] of SET_ITEMS.entries()) {
        await page.waitForFunction((c) => document.querySelector('.controls .caption').textContent === c, {}, `${i + 1} / ${SET_ITEMS.length} ${name}`);
        await KIND_CHECKS[name]();
        if (process.env.KELVASTRA_SCREENSHOTS) {
            fs.mkdirSync(process.env.KELVASTRA_SCREENSHOTS, { recursive: true });
            await page.screenshot({ path: path.join(process.env.KELVASTRA_SCREENSHOTS, `present-${i + 1}.png`) });
        }
        if (i + 1 < SET_ITEMS.length) {
            await page.evaluate(() => document.activeElement && document.activeElement.blur());
            await page.keyboard.press(i % 2 ? 'PageDown' : 'ArrowRight');
        }
    }
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.querySelector('.controls .notice').textContent === '已是最后一个');
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.querySelector('.controls .caption').textContent.startsWith('1 /'));
    await page.keyboard.press('End');
    await page.waitForFunction((n) => document.querySelector('.controls .caption').textContent.startsWith(`${n} /`), {}, SET_ITEMS.length);
    await page.locator('.controls button::-p-text(上一个)').click();
    assert.match(await caption(), new RegExp(`^${SET_ITEMS.length - 1} /`));

    await page.locator('.controls button::-p-text(自动演示)').click();
    assert.equal(await page.$eval('.controls button[aria-pressed]', (b) => b.textContent), '下一个: 50 秒');
    await page.locator('.controls button[aria-pressed="true"]').click();
    assert.equal(await page.$eval('.controls button[aria-pressed]', (b) => b.textContent), '自动演示');

    // 演示 went full screen; 退出全屏 and 全屏 leave and enter it again.
    const fullButton = (text) => page.locator(`::-p-xpath(//div[@class="controls"]/button[normalize-space()="${text}"])`);
    assert.equal(await page.evaluate(() => document.fullscreenElement !== null), true, '演示 shows the set full screen');
    await fullButton('退出全屏').click();
    await page.waitForFunction(() => document.fullscreenElement === null);
    await fullButton('全屏').click();
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press('Escape');
});

async function upload(file) {
    await open('#/upload');
    await page.waitForSelector('#uploadFiles');
    await page.select('#uploadKind', '6'); // 导入图片
    const input = await page.$('#uploadFiles');
    await input.uploadFile(file);
    await page.click('#cmdImport');
}

async function uploadState() {
    const handle = await page.waitForFunction(() => {
        if (document.querySelector('dialog#box[open]')) return 'asking';
        const state = document.querySelector('.uploads .state');
        const text = state ? state.textContent : '';
        return /导入成功|已跳过|失败|不|无法/.test(text) ? text : false;
    }, { timeout: 60000 });
    return handle.jsonValue();
}

async function bytesOf(name) {
    await find('name', name.replace(/\.[^.]+$/, ''), '3');
    const href = await page.$eval(`.results a::-p-text(${name})`, (a) => a.getAttribute('href'));
    const id = decodeURIComponent(href.replace('#/item/', ''));
    const hex = await page.evaluate(async (itemId) => {
        const answer = await fetch(`/api/items/${encodeURIComponent(itemId)}/file`);
        const digest = await crypto.subtle.digest('SHA-256', await answer.arrayBuffer());
        return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    }, id);
    return hex;
}

test('upload: a teacher sends a file in pieces; the same name again is asked about as the desktop asks', { timeout: 240000 }, async () => {
    await loggedIn(TEACHER);
    const folder = path.join(world.root, '上传');
    fs.mkdirSync(folder, { recursive: true });
    // Larger than one piece, and not a multiple of it; the overwriting one exactly one piece.
    const first = crypto.randomBytes(9 * 1024 * 1024 + 12345);
    const second = crypto.randomBytes(8 * 1024 * 1024);
    const file = path.join(folder, '大图.png');

    fs.writeFileSync(file, first);
    await upload(file);
    assert.equal(await uploadState(), '导入成功');
    assert.equal(await page.$eval('.uploads progress', (p) => p.value === p.max), true);

    await upload(file);
    assert.equal(await uploadState(), 'asking');
    assert.equal(await answer('否'), '库里已经有同名文件 大图.png 是否覆盖原文件 ?');
    await page.waitForSelector('dialog#box[open] input');
    assert.equal(await page.$eval('dialog#box input', (el) => el.value), '大图', 'the new name is proposed without the extension');
    await answer('确定', '上/下');
    assert.equal(await answer('确定'), '文件名中不能含有“/”或“\\”,也不能是“..”,请重新输入!');
    await answer('确定', '大图二');
    assert.equal(await uploadState(), '导入成功');

    fs.writeFileSync(file, second);
    await upload(file);
    assert.equal(await uploadState(), 'asking');
    await answer('是');
    assert.equal(await uploadState(), '导入成功');

    await upload(file);
    assert.equal(await uploadState(), 'asking');
    await answer('否');
    await answer('取消');
    assert.equal(await uploadState(), '已跳过');
    // The skipped file's part is given back on the server at once.
    const parts = () => fs.readdirSync(path.join(world.root, 'state', 'uploads')).filter((n) => n.endsWith('.part'));
    await waitUntil('the skipped part is gone', async () => ({ ok: parts().length === 0, left: parts() }));

    await find('name', '大图', '3');
    const found = (await names()).sort();
    assert.equal(found.length, 2, `one renamed copy and one overwritten: ${found}`);
    assert.equal(await bytesOf('大图.png'), sha256(second), 'the overwritten item holds the new file');
    const renamed = found.find((n) => n !== '大图.png');
    assert.equal(await bytesOf(renamed), sha256(first), 'the renamed item holds the first file, byte for byte');
});

test('student: offered no change, and refused by the server when trying one', { timeout: 90000 }, async () => {
    await logout();
    await loggedIn(STUDENT);
    const tabs = await page.$$eval('#bar .tab', (as) => as.map((a) => a.textContent));
    assert.deepEqual(tabs, ['积件查找', '浏览积件素材', '新建课件', '能力测验', '我的课件']);
    await open('#/upload');
    await page.waitForFunction(() => location.hash === '#/find');

    await find('name', '红色光谱');
    await page.locator('.results a::-p-text(红色光谱.png)').click();
    await page.waitForSelector('.item-head');
    assert.equal(await page.$('.item-head button.danger'), null, 'no 删除 for a student');
    assert.ok(await page.$('.item-head a.button'), '下载 is offered');

    const id = decodeURIComponent((await page.evaluate(() => location.hash)).replace('#/item/', ''));
    const statuses = await page.evaluate(async (itemId) => {
        const { csrf } = await (await fetch('/api/session')).json();
        const headers = { 'X-CSRF-Token': csrf, 'Content-Type': 'application/json' };
        const started = await fetch('/api/uploads', { method: 'POST', headers, body: JSON.stringify({ name: 'x.png', size: 1, kind: 3, title: '导入图片' }) });
        const removed = await fetch(`/api/items/${encodeURIComponent(itemId)}`, { method: 'DELETE', headers });
        const users = await fetch('/api/users', { method: 'POST', headers, body: JSON.stringify({ name: 'x', password: 'y', level: 1 }) });
        const still = await fetch(`/api/items/${encodeURIComponent(itemId)}`);
        return [started.status, removed.status, users.status, still.status];
    }, id);
    assert.deepEqual(statuses, [403, 403, 403, 200]);
});

test('screenshots: every page at a whiteboard\'s and a tablet\'s size, nothing wider than the screen', { timeout: 240000 }, async () => {
    const folder = process.env.KELVASTRA_SCREENSHOTS;
    if (folder) fs.mkdirSync(folder, { recursive: true });
    await logout();
    await loggedIn(ADMIN);
    await find('name', '红色光谱');
    await page.locator('.results a::-p-text(红色光谱.png)').click();
    await page.waitForSelector('.item-head');
    const pictureItem = await page.evaluate(() => location.hash);
    const shots = [
        ['find', '#/find?field=name&q=%E7%BB%83%E4%B9%A0&kind=0&offset=0', '.results'],
        ['browse', `#/browse?kind=6&folder=${encodeURIComponent(path.dirname(world.files.office))}`, '.folder-rows .results'],
        ['item', pictureItem, '.preview img'],
        ['present', '#/present/1', '.stage img'],
        ['upload', '#/upload', '.upload'],
        ['users', '#/users', '.results'],
        ['log', '#/log', '.results, .empty'],
    ];
    const sizes = [[1920, 1080], [1280, 800], [390, 844]];
    for (const [width, height] of sizes) {
        await page.setViewport({ width, height });
        for (const [name, route, ready] of shots) {
            await open(route);
            await page.waitForSelector(ready, { visible: true });
            await new Promise((r) => setTimeout(r, 300));
            const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
            assert.ok(overflow <= 0, `${name} at ${width}x${height} is ${overflow} px wider than the screen`);
            if (folder) await page.screenshot({ path: path.join(folder, `${name}-${width}x${height}.png`) });
        }
    }
    assert.equal(await page.evaluate(() => document.fonts.check('20px "Noto Sans CJK SC"', '积件')), true, 'a Chinese font is there');
    await logout();
    for (const [width, height] of sizes) {
        await page.setViewport({ width, height });
        if (folder) await page.screenshot({ path: path.join(folder, `login-${width}x${height}.png`) });
    }
});
