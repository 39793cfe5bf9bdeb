// The words the pages share with the desktop program: the kinds of material, the knowledge
// areas, the user levels and the columns of a result list.

export const KINDS = [
    { code: 0, text: '全部' },
    { code: 1, text: '文件夹' },
    { code: 2, text: '文本' },
    { code: 3, text: '图片' },
    { code: 4, text: '动画,视频' },
    { code: 5, text: '音频' },
    { code: 6, text: 'Office软件' },
];

export function kindText(code) {
    const kind = KINDS.find((k) => k.code === Number(code));
    return kind && kind.code ? kind.text : '';
}

// The browse menu of the desktop: folders of courseware and the knowledge areas (by their
// title), then the kinds of material.
export const BROWSE_CHOICES = [
    { label: '浏览课件文件夹', kind: 1 },
    { label: '浏览力学知识', title: '力学知识' },
    { label: '浏览光学知识', title: '光学知识' },
    { label: '浏览电学知识', title: '电学知识' },
    { label: '浏览习题', title: '习题' },
    { label: '浏览文本', kind: 2 },
    { label: '浏览图片', kind: 3 },
    { label: '浏览动画,视频', kind: 4 },
    { label: '浏览音频文件', kind: 5 },
    { label: '浏览Office软件', kind: 6 },
];

// The import menu of the desktop: what a file becomes in the library (kind and title).
export const IMPORT_CHOICES = [
    { label: '导入课件文件夹', kind: 1, title: '导入文件夹' },
    { label: '导入力学知识', kind: 1, title: '力学知识' },
    { label: '导入光学知识', kind: 1, title: '光学知识' },
    { label: '导入电学知识', kind: 1, title: '电学知识' },
    { label: '导入习题', kind: 1, title: '习题' },
    { label: '导入文本', kind: 2, title: '导入文本' },
    { label: '导入图片', kind: 3, title: '导入图片' },
    { label: '导入动画,视频', kind: 4, title: '导入动画,视频' },
    { label: '导入音频文件', kind: 5, title: '导入音频文件' },
    { label: '导入Office软件', kind: 6, title: '导入Office软件' },
];

export const LEVELS = [
    { level: 1, text: '超级管理员' },
    { level: 2, text: '教师' },
    { level: 3, text: '学生' },
];

export function levelText(level) {
    const found = LEVELS.find((l) => l.level === Number(level));
    return found ? found.text : String(level);
}

export const SUPER_ADMIN = 1;
export const TEACHER = 2;

export function sizeText(bytes) {
    const n = Number(bytes);
    if (!Number.isFinite(n) || n < 0) return '';
    if (n < 1024) return `${n} 字节`;
    if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
    if (n < 1024 * 1024 * 1024) return `${(n / 1024 / 1024).toFixed(1)} MB`;
    return `${(n / 1024 / 1024 / 1024).toFixed(2)} GB`;
}
