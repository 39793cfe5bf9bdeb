// The items ticked in any result list, kept while the page is open, from which a courseware
// folder or an exercise set is built. Lists redraw their ticks when it changes.

const ticked = new Map();
const listeners = new Set();

export function isTicked(id) {
    return ticked.has(id);
}

export function setTicked(row, on) {
    if (on) ticked.set(row.id, { id: row.id, name: row.name });
    else ticked.delete(row.id);
    for (const listener of listeners) listener();
}

export function tickedItems() {
    return [...ticked.values()];
}

export function clearTicked() {
    ticked.clear();
    for (const listener of listeners) listener();
}

export function onTickedChange(listener) {
    listeners.add(listener);
    return () => listeners.delete(listener);
}
