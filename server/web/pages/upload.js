// 添加积件素材: files from this computer into the library, for teachers and up. Each file goes
// up in pieces of at most 8 MiB (the server holds a request whole in memory), with a progress
// bar; a file the library already has under that name is asked about as the desktop asks:
// overwrite it, or give a new name (no name skips the file).

import { h, replace, field } from '../dom.js';
import { post, put, del, ApiError } from '../api.js';
import { ask, prompt, message } from '../dialog.js';
import { IMPORT_CHOICES, sizeText } from '../texts.js';

export const CHUNK_BYTES = 8 * 1024 * 1024;

// The desktop's rule for a new name: no "/" or "\", not "." or "..".
export function usableNewName(name) {
    return !/[\\/\0]/.test(name) && name !== '..' && name !== '.';
}

function withoutExtension(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
}

// The duplicate question: {duplicate: "overwrite"} or {duplicate: "rename", newName}, or
// null to skip the file.
async function answerDuplicate(fileName) {
    if (await ask(`库里已经有同名文件 ${fileName} 是否覆盖原文件 ?`)) {
        return { duplicate: 'overwrite' };
    }
    let proposal = withoutExtension(fileName);
    for (;;) {
        const typed = await prompt('请输入新名...', proposal);
        if (typed === null || typed === '') return null;
        if (usableNewName(typed)) return { duplicate: 'rename', newName: typed };
        await message('文件名中不能含有“/”或“\\”,也不能是“..”,请重新输入!');
        proposal = typed;
    }
}

async function sendFile(file, choice, folder, report) {
    const { upload } = await post('/api/uploads',
        { name: file.name, size: file.size, kind: choice.kind, title: choice.title }, { what: '上传' });
    const path = `/api/uploads/${encodeURIComponent(upload)}`;
    // A file skipped or failed gives its part on the server back at once, not a day later.
    const giveUp = () => del(path, { what: '上传' }).catch(() => {});
    try {
        for (let offset = 0; offset < file.size; offset += CHUNK_BYTES) {
            const piece = file.slice(offset, Math.min(file.size, offset + CHUNK_BYTES));
            await put(`${path}?offset=${offset}`, piece, { what: '上传' });
            report(offset + piece.size);
        }
    } catch (error) {
        await giveUp();
        throw error;
    }
    report(file.size);
    let answer = { duplicate: 'ask' };
    for (;;) {
        try {
            return await post(`${path}/finish`, { folder, ...answer }, { what: '导入' });
        } catch (error) {
            if (!(error instanceof ApiError) || error.status !== 409 || !error.body.duplicate) throw error;
            const next = await answerDuplicate(error.body.duplicate.fileName || file.name);
            if (!next) {
                await giveUp();
                return { skipped: true };
            }
            answer = next;
        }
    }
}

export function showUpload(page) {
    const kind = h('select', { id: 'uploadKind' },
        IMPORT_CHOICES.map((c, i) => h('option', { value: String(i) }, c.label)));
    kind.value = '6';
    const folder = h('input', { id: 'uploadFolder', value: '网页上传', required: true });
    const chosenText = h('span', { class: 'chosen' }, '没有选择文件');
    const files = h('input', {
        id: 'uploadFiles',
        type: 'file',
        multiple: true,
        onchange: () => {
            const list = [...files.files].map((f) => f.name);
            chosenText.textContent = list.length ? list.join('、') : '没有选择文件';
        },
    });
    const start = h('button', { type: 'submit', class: 'primary', id: 'cmdImport' }, '开始导入');
    const rows = h('ul', { class: 'uploads', 'aria-live': 'polite' });

    const run = async (event) => {
        event.preventDefault();
        const chosen = [...files.files];
        if (!chosen.length) {
            await message('请先选择要导入的文件。');
            return;
        }
        if (!folder.value.trim()) {
            await message('必填项,不允许为空!');
            folder.focus();
            return;
        }
        start.disabled = true;
        replace(rows);
        const choice = IMPORT_CHOICES[Number(kind.value)];
        for (const file of chosen) {
            const bar = h('progress', { max: String(Math.max(1, file.size)), value: '0' });
            const state = h('span', { class: 'state' }, '等待上传');
            rows.append(h('li', {}, h('span', { class: 'name' }, `${file.name}(${sizeText(file.size)})`), bar, state));
            try {
                state.textContent = '正在上传……';
                const result = await sendFile(file, choice, folder.value.trim(), (done) => {
                    bar.value = done;
                    state.textContent = `已上传 ${Math.floor((done * 100) / Math.max(1, file.size))}%`;
                });
                state.textContent = result.skipped ? '已跳过' : '导入成功';
                state.className = result.skipped ? 'state' : 'state done';
            } catch (error) {
                state.textContent = error.message;
                state.className = 'state problem';
            }
        }
        start.disabled = false;
        files.value = '';
        chosenText.textContent = '没有选择文件';
    };

    replace(page,
        h('h1', {}, '添加积件素材'),
        h('form', { class: 'upload', onsubmit: run },
            field('导入为', kind),
            field('调用时的文件夹', folder),
            h('div', { class: 'field' }, h('span', {}, '文件'),
                h('label', { class: 'file-choice' }, files, h('span', { class: 'button' }, '选择文件…'), chosenText)),
            h('div', { class: 'buttons' }, start)),
        rows);
}
