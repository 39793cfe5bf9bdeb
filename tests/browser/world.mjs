// The world of the browser tests: a temporary library made with the built kelvastra-db, small
// files of every kind made here (or taken from the test data), and the built kelvastra-server
// serving it over plain HTTP on two free loopback ports.

import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

export const ADMIN = { name: 'admin', password: 'Kelvastra-admin-1' };
export const TEACHER = { name: '王老师', password: 'teacher-pass-2', level: 2 };
export const STUDENT = { name: '李同学', password: 'student-pass-3', level: 3 };

// The colours the pixel checks look for, drawn into the picture and the PDF page.
export const PICTURE_RED = [224, 16, 16];
export const PICTURE_BLUE = [16, 64, 224];
export const PDF_BLUE = [0, 77, 204];
export const PAGE_GREEN = [16, 160, 64];
export const TEXT_LINE = '一切物体在没有受到力的作用时,总保持静止状态或匀速直线运动状态。';

function crc32(bytes) {
    let crc = ~0;
    for (const b of bytes) {
        crc ^= b;
        for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
    }
    return ~crc >>> 0;
}

function pngChunk(type, data) {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
}

// A PNG picture painted by paint(x, y) -> [r, g, b].
export function makePng(width, height, paint) {
    const rows = Buffer.alloc((width * 3 + 1) * height);
    for (let y = 0; y < height; y++) {
        const row = y * (width * 3 + 1);
        for (let x = 0; x < width; x++) {
            const [r, g, b] = paint(x, y);
            rows[row + 1 + x * 3] = r;
            rows[row + 2 + x * 3] = g;
            rows[row + 3 + x * 3] = b;
        }
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        pngChunk('IHDR', header),
        pngChunk('IDAT', zlib.deflateSync(rows)),
        pngChunk('IEND', Buffer.alloc(0)),
    ]);
}

// A one-page PDF (400 x 300 points) filled with a blue rectangle but for a white margin.
export function makePdf() {
    const [r, g, b] = PDF_BLUE.map((c) => (c / 255).toFixed(3));
    const content = `${r} ${g} ${b} rg 40 30 320 240 re f\n`;
    const objects = [
        '<< /Type /Catalog /Pages 2 0 R >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R /Resources << >> >>',
        `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    ];
    let out = '%PDF-1.4\n';
    const offsets = [];
    objects.forEach((body, i) => {
        offsets.push(out.length);
        out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    });
    const xref = out.length;
    out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
    for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
    out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
    return Buffer.from(out, 'latin1');
}

// One second of a 440 Hz tone, 8 kHz mono 16-bit PCM.
export function makeWav() {
    const rate = 8000;
    const samples = Buffer.alloc(rate * 2);
    for (let i = 0; i < rate; i++) samples.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
    const head = Buffer.alloc(44);
    head.write('RIFF', 0, 'ascii');
    head.writeUInt32LE(36 + samples.length, 4);
    head.write('WAVEfmt ', 8, 'ascii');
    head.writeUInt32LE(16, 16);
    head.writeUInt16LE(1, 20);
    head.writeUInt16LE(1, 22);
    head.writeUInt32LE(rate, 24);
    head.writeUInt32LE(rate * 2, 28);
    head.writeUInt16LE(2, 32);
    head.writeUInt16LE(16, 34);
    head.write('data', 36, 'ascii');
    head.writeUInt32LE(samples.length, 40);
    return Buffer.concat([head, samples]);
}

export function sha256(bytes) {
    return createHash('sha256').update(bytes).digest('hex');
}

function run(command, args, input) {
    const result = spawnSync(command, args, { input, encoding: 'utf8', timeout: 120000 });
    if (result.status !== 0) {
        throw new Error(`${path.basename(command)} ${args[0]} failed (${result.status}): ${result.stderr || result.stdout}`);
    }
    return result.stdout;
}

function required(name) {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set: run this through ctest (tst_server_browser)`);
    return value;
}

function portFree(port) {
    return new Promise((resolve) => {
        const probe = net.createServer();
        probe.once('error', () => resolve(false));
        probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
}

// Two free neighbouring ports: the main origin and the content origin beside it.
async function freePortPair() {
    for (let attempt = 0; attempt < 50; attempt++) {
        const port = await new Promise((resolve, reject) => {
            const probe = net.createServer();
            probe.once('error', reject);
            probe.listen(0, '127.0.0.1', () => {
                const { port: p } = probe.address();
                probe.close(() => resolve(p));
            });
        });
        if (port < 65535 && (await portFree(port + 1))) return port;
    }
    throw new Error('no two neighbouring free ports on 127.0.0.1');
}

// The files the tests import, by kind, in folders with Chinese names (browse shows a folder
// by its last part).
function makeFiles(root) {
    const testData = required('TESTDATA');
    const folders = {
        optics: path.join(root, '素材', '光学'),
        mechanics: path.join(root, '素材', '力学'),
        drills: path.join(root, '素材', '练习'),
    };
    for (const f of Object.values(folders)) fs.mkdirSync(f, { recursive: true });
    const write = (folder, name, bytes) => {
        const file = path.join(folder, name);
        fs.writeFileSync(file, bytes);
        return file;
    };
    const picture = write(folders.optics, '红色光谱.png', makePng(320, 240, (x, y) => (x < 80 && y < 60 ? PICTURE_BLUE : PICTURE_RED)));
    const pdf = write(folders.optics, '透镜成像.pdf', makePdf());
    const office = write(folders.mechanics, '力的合成.doc', fs.readFileSync(path.join(testData, 'realfiles', 'word97-libreoffice7.doc')));
    const text = write(folders.mechanics, '牛顿第一定律.txt', `牛顿第一定律\n${TEXT_LINE}\n`);
    const html = write(folders.optics, '光的折射.html',
        '<!doctype html><html><head><meta charset="utf-8"><title>光的折射</title></head>' +
        `<body bgcolor="#${PAGE_GREEN.map((c) => c.toString(16).padStart(2, '0')).join('')}"><h1>光的折射</h1></body></html>`);
    const sound = write(folders.mechanics, '音叉.wav', makeWav());
    const video = path.join(folders.mechanics, '单摆.webm');
    run('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=2:size=320x240:rate=10', '-c:v', 'libvpx', '-b:v', '200k', '-y', video]);
    const flash = path.join(folders.optics, '小孔成像.swf');
    run('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=2:size=320x240:rate=10', '-c:v', 'flv', '-f', 'swf', '-y', flash]);
    const exercise = write(folders.mechanics, '平抛运动习题.txt', '平抛运动习题\n一个小球从桌边水平飞出……\n');
    // Enough rows of one name for two pages of results.
    const drills = [];
    for (let i = 1; i <= 60; i++) drills.push(write(folders.drills, `练习${String(i).padStart(2, '0')}.txt`, `练习 ${i}\n`));
    return { picture, pdf, office, text, html, sound, video, flash, drills, exercise };
}

// more(root, importAs) may add files of its own (a benchmark's) before the server starts.
export async function makeWorld(more = null) {
    const dbTool = required('KELVASTRA_DB_TOOL');
    const serverProgram = required('KELVASTRA_SERVER');
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvastra-browser-'));
    let server = null;
    try {
        return await startWorld(root, dbTool, serverProgram, (s) => (server = s), more);
    } catch (error) {
        if (server && server.exitCode === null) server.kill('SIGKILL');
        fs.rmSync(root, { recursive: true, force: true });
        throw error;
    }
}

async function startWorld(root, dbTool, serverProgram, started, more) {
    const library = path.join(root, 'library', 'Data.mdb');
    fs.mkdirSync(path.dirname(library));
    run(dbTool, ['create', library, '--admin', ADMIN.name, '--password-stdin'], `${ADMIN.password}\n`);
    const attachments = path.join(path.dirname(library), 'Attachment');

    const files = makeFiles(root);
    const importAs = (kind, list, title = []) =>
        run(dbTool, ['import', '--database', library, '--attachments', attachments, '--user', ADMIN.name, '--kind', String(kind), ...title, ...list]);
    importAs(2, [files.text, files.html, ...files.drills]);
    importAs(3, [files.picture]);
    importAs(4, [files.video, files.flash]);
    importAs(5, [files.sound]);
    importAs(6, [files.pdf, files.office]);
    importAs(1, [files.exercise], ['--title', '习题']);
    const extra = more ? more(root, importAs) : null;
    // The library folder beside the database, as readtexts finds it by itself.
    run(dbTool, ['readtexts', library]);

    const port = await freePortPair();
    const state = path.join(root, 'state');
    const config = path.join(root, 'server.conf');
    fs.writeFileSync(config, [
        `library=${library}`,
        `attachments=${attachments}`,
        `listen=127.0.0.1:${port}`,
        `content-listen=127.0.0.1:${port + 1}`,
        `state=${state}`,
        'workers=4',
        '',
    ].join('\n'));
    const server = spawn(serverProgram, ['--config', config, '--insecure-http'], {
        stdio: ['ignore', 'pipe', 'pipe'],
        env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
    });
    started(server);
    // A run cut short (a timeout's kill of node aside) takes its server with it.
    process.on('exit', () => server.exitCode === null && server.kill('SIGKILL'));
    let output = '';
    server.stdout.on('data', (d) => (output += d));
    server.stderr.on('data', (d) => (output += d));
    const origin = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + 30000;
    for (;;) {
        if (server.exitCode !== null) throw new Error(`kelvastra-server ended at start (${server.exitCode}):\n${output}`);
        try {
            const answer = await fetch(`${origin}/`);
            if (answer.ok) break;
        } catch {
            // not listening yet
        }
        if (Date.now() > deadline) throw new Error(`kelvastra-server did not answer within 30 s:\n${output}`);
        await new Promise((r) => setTimeout(r, 100));
    }

    return {
        root,
        origin,
        contentOrigin: `http://127.0.0.1:${port + 1}`,
        files,
        extra,
        serverOutput: () => output,
        async stop() {
            if (server.exitCode === null) {
                server.kill('SIGTERM');
                const ended = new Promise((r) => server.once('exit', r));
                const timeout = new Promise((r) => setTimeout(r, 5000));
                await Promise.race([ended, timeout]);
                if (server.exitCode === null) server.kill('SIGKILL');
            }
            fs.rmSync(root, { recursive: true, force: true });
        },
    };
}
