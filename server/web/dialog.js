// The program's message boxes in the page: a message, a yes/no question and a prompt for a
// text, each answered by a big button or the keyboard (Enter, Esc), as the desktop's boxes are.

import { h, replace } from './dom.js';

function box() {
    return document.getElementById('box');
}

// Counts the boxes shown, so that a box that follows another at once is told from it.
let turns = 0;

function show(content, onCancel) {
    const dialog = box();
    dialog.dataset.turn = String(++turns);
    return new Promise((resolve) => {
        const finish = (value) => {
            dialog.removeEventListener('cancel', cancel);
            dialog.close();
            resolve(value);
        };
        const cancel = (event) => {
            event.preventDefault();
            finish(onCancel);
        };
        dialog.addEventListener('cancel', cancel);
        replace(dialog, content(finish));
        dialog.showModal();
        const first = dialog.querySelector('[autofocus]') || dialog.querySelector('button');
        if (first) first.focus();
    });
}

export function message(text) {
    return show(
        (finish) =>
            h('form', { method: 'dialog', class: 'box', onsubmit: (e) => (e.preventDefault(), finish()) },
                h('p', { class: 'box-text' }, text),
                h('div', { class: 'buttons' }, h('button', { type: 'submit', class: 'primary', autofocus: true }, '确定'))),
        undefined);
}

// true for 是, false for 否 (and Esc).
export function ask(text, { yes = '是', no = '否' } = {}) {
    return show(
        (finish) =>
            h('div', { class: 'box' },
                h('p', { class: 'box-text' }, text),
                h('div', { class: 'buttons' },
                    h('button', { type: 'button', class: 'primary', autofocus: true, onclick: () => finish(true) }, yes),
                    h('button', { type: 'button', onclick: () => finish(false) }, no))),
        false);
}

// The typed text, or null for 取消 (and Esc). A password prompt hides what is typed.
export function prompt(text, start = '', { password = false } = {}) {
    return show((finish) => {
        const input = h('input', { type: password ? 'password' : 'text', value: start, autofocus: true, class: 'wide' });
        return h('form', { class: 'box', onsubmit: (e) => (e.preventDefault(), finish(input.value)) },
            h('label', { class: 'box-text' }, text, input),
            h('div', { class: 'buttons' },
                h('button', { type: 'submit', class: 'primary' }, '确定'),
                h('button', { type: 'button', onclick: () => finish(null) }, '取消')));
    }, null);
}
