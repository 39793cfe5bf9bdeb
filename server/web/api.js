// Talking to kelvastra-server: JSON in and out, the session's CSRF token on every change,
// and the server's own Chinese message as the error a page shows. A 401 on anything but the
// login itself means the session ended: the app goes back to the login page.

export class ApiError extends Error {
    constructor(status, message, body) {
        super(message);
        this.status = status;
        this.body = body || {};
    }
}

const session = { user: null, csrf: '' };
let onSessionLost = () => {};

export function currentUser() {
    return session.user;
}

export function setSession(answer) {
    session.user = answer ? answer.user : null;
    session.csrf = answer ? answer.csrf || '' : '';
}

export function whenSessionLost(callback) {
    onSessionLost = callback;
}

export function csrfHeaders(method) {
    return method === 'GET' || method === 'HEAD' ? {} : { 'X-CSRF-Token': session.csrf };
}

// The message of a failed answer: the server's own when it sent one, else one that names
// what failed.
async function errorOf(response, what) {
    let body = {};
    try {
        body = await response.json();
    } catch {
        body = {};
    }
    let message = typeof body.error === 'string' && body.error ? body.error : '';
    if (!message) {
        if (response.status === 401) message = '登陆已过期,请重新登陆。';
        else if (response.status === 403) message = '您没有权限进行这个操作。';
        else if (response.status === 404) message = '找不到要访问的积件或页面。';
        else if (response.status === 413) message = '文件太大,服务器不接收。';
        else message = `${what}失败(服务器回答 ${response.status})。`;
    }
    return new ApiError(response.status, message, body);
}

export async function request(method, path, body, { raw = false, what = '操作' } = {}) {
    const headers = { ...csrfHeaders(method) };
    let payload;
    if (body instanceof Blob || body instanceof ArrayBuffer) {
        payload = body;
        headers['Content-Type'] = 'application/octet-stream';
    } else if (body !== undefined) {
        payload = JSON.stringify(body);
        headers['Content-Type'] = 'application/json';
    }
    let response;
    try {
        response = await fetch(path, {
            method,
            headers,
            body: payload,
            credentials: 'same-origin',
            cache: 'no-store',
        });
    } catch {
        throw new ApiError(0, '无法连接服务器,请检查网络后重试。');
    }
    if (!response.ok) {
        const error = await errorOf(response, what);
        if (response.status === 401 && path !== '/api/login' && session.user) {
            setSession(null);
            onSessionLost(error.message);
        }
        throw error;
    }
    if (raw) return response;
    if (response.status === 204) return {};
    const type = response.headers.get('Content-Type') || '';
    return type.includes('json') ? response.json() : {};
}

export const get = (path, options) => request('GET', path, undefined, options);
export const post = (path, body, options) => request('POST', path, body ?? {}, options);
export const put = (path, body, options) => request('PUT', path, body ?? {}, options);
export const del = (path, options) => request('DELETE', path, undefined, options);

export function itemPath(id, rest = '') {
    return `/api/items/${encodeURIComponent(id)}${rest}`;
}
