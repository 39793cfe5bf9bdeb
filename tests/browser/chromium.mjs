// The system's Chromium as the browser tests and bench/bench_browser.mjs drive it: headless, in
// Chinese, playing media without a click, and a page at a whiteboard's size that tells its
// script errors. The caller hands in puppeteer-core, which the bench loads from this folder's
// node_modules itself.

export function launchChromium(puppeteer, moreArgs = []) {
    return puppeteer.launch({
        executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
        headless: true,
        protocolTimeout: 60000,
        args: [
            ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
            '--disable-dev-shm-usage',
            '--autoplay-policy=no-user-gesture-required',
            '--lang=zh-CN',
            ...moreArgs,
        ],
    });
}

// A new page that waits at most step ms for one thing to show.
export async function openPage(browser, step) {
    const page = await browser.newPage();
    page.setDefaultTimeout(step);
    await page.setViewport({ width: 1280, height: 800 });
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    return page;
}
