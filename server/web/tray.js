// The strip under the bar that says how many items are ticked and builds them into a
// courseware folder or an exercise set.

import { h, replace } from './dom.js';
import { currentUser } from './api.js';
import { tickedItems, clearTicked, onTickedChange } from './selection.js';
import { buildSet } from './sets.js';
import { message } from './dialog.js';

let listening = false;

export function drawTray() {
    if (!listening) {
        onTickedChange(drawTray);
        listening = true;
    }
    const tray = document.getElementById('tray');
    const items = tickedItems();
    const presenting = document.body.classList.contains('presenting');
    if (!currentUser() || !items.length || presenting) {
        tray.hidden = true;
        return;
    }
    tray.hidden = false;
    const build = (kind) => async () => {
        try {
            const n = await buildSet(kind, tickedItems());
            if (n !== null) clearTicked();
        } catch (error) {
            await message(error.message);
        }
    };
    replace(tray,
        h('span', { class: 'count' }, `已选 ${items.length} 个积件`),
        h('button', { type: 'button', class: 'primary', onclick: build('courseware') }, '生成课件'),
        h('button', { type: 'button', onclick: build('exercises') }, '生成习题'),
        h('button', { type: 'button', class: 'quiet', onclick: clearTicked }, '清除选择'));
}
