// Looks at what a page really shows: a screenshot of a region, decoded by a blank page of the
// same browser, gives the region's mean colour and how much its pixels differ (a blank or
// one-colour region hardly differs at all).

let decoder = null;

export async function openDecoder(browser) {
    decoder = await browser.newPage();
    await decoder.goto('about:blank');
}

async function statistics(png) {
    return decoder.evaluate(async (base64) => {
        const img = new Image();
        img.src = `data:image/png;base64,${base64}`;
        await img.decode();
        const canvas = document.createElement('canvas');
        canvas.width = img.naturalWidth;
        canvas.height = img.naturalHeight;
        const g = canvas.getContext('2d');
        g.drawImage(img, 0, 0);
        const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
        const n = data.length / 4;
        const sum = [0, 0, 0];
        const squares = [0, 0, 0];
        for (let i = 0; i < data.length; i += 4) {
            for (let c = 0; c < 3; c++) {
                sum[c] += data[i + c];
                squares[c] += data[i + c] * data[i + c];
            }
        }
        const mean = sum.map((s) => s / n);
        const spread = Math.sqrt(squares.reduce((acc, s, c) => acc + s / n - mean[c] * mean[c], 0) / 3);
        return { mean, spread };
    }, Buffer.from(png).toString('base64'));
}

// The mean colour and spread of a rectangle of the page (page pixels, CSS units).
export async function regionOf(page, clip) {
    const png = await page.screenshot({ clip, type: 'png' });
    return statistics(png);
}

// The rectangle of an element on the screen, shrunk to its middle part (borders, the
// scaling's soft edges and a video's controls stay out of the check).
export async function middleOf(page, selector, part = 0.5) {
    const box = await (await page.waitForSelector(selector, { visible: true })).boundingBox();
    if (!box || box.width < 4 || box.height < 4) throw new Error(`${selector} is not shown`);
    const w = box.width * part;
    const h = box.height * part;
    return { x: box.x + (box.width - w) / 2, y: box.y + (box.height - h) / 2, width: w, height: h };
}

export function near(colour, wanted, tolerance = 40) {
    return colour.every((c, i) => Math.abs(c - wanted[i]) <= tolerance);
}
