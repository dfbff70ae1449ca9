// The screen's page: draws the host's shelf and the shown module windows from the state the
// host answers with, and sends the user's input back in the order it was made. The host
// owns every control: the page draws what each answer says and takes it back into the
// browser's own text boxes.
import {
  applyFont, applySelection, buildControl, plainText, syncEdit, updateControl,
} from './controls.js';
import {
  banner, boxIsOpen, focusBox, hideBox, openHelp, showBox, showHint, showNotice,
} from './messages.js';
import { wholePictures } from './picture.js';
import { hostFetch, openTab } from './tab.js';

const FRAME = 3; // the window's fixed frame, each side
const CAPTION = 21; // the caption bar and the line below it

const screen = {
  since: -1, // the last note this page has seen
  picture: -1, // the number of the host's pictures the page holds
  windows: new Map(), // id -> drawn window
  active: null, // id of the window that takes the keys
  z: 10,
  wantFocus: false, // the next answer moves the focus into the active window
  stopped: true, // until the tab is open
  elsewhere: false, // another tab has the screen
};

// ---- Requests: one at a time, in order. Events that pile up while one is out go together
// in the next request.
//
// Type-ahead: a request that may move the focus or change the window (Enter, Tab, an
// accelerator, a click, opening a window, answering a box) holds the keyboard until its
// answer is in. Meanwhile the browser's own text boxes take no keys: each key goes to the
// host as it comes, with the characters it types, and the host applies it to whichever
// control has the focus by then, as the window's own key handling would.

const work = [];
let current = null;

class Trouble extends Error {
  constructor(message, { final = false, retry = false } = {}) {
    super(message);
    this.final = final;
    this.retry = retry;
  }
}

async function call(path, body) {
  const options = body === undefined ? {}
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  let res;
  try {
    res = await hostFetch(path, options);
  } catch {
    throw new Trouble('与主机的连接已中断。');
  }
  if (res.status === 401 || res.status === 403) throw new Trouble('没有访问权限：请打开主机启动时显示的地址。', { final: true });
  if (res.status === 503) throw new Trouble('主机正忙，请稍候……', { retry: true });
  if (!res.ok) throw new Trouble(`主机拒绝了请求（${res.status}）：${(await res.text()).trim()}`);
  return res.json();
}

function merge(previous, event) {
  if (previous.window !== event.window || previous.control !== event.control) return false;
  if (previous.type === 'scrollTo' && event.type === 'scrollTo') {
    previous.top = event.top;
    return true;
  }
  if (previous.type === 'scroll' && event.type === 'scroll') {
    previous.rows += event.rows;
    return true;
  }
  return false;
}

const FOCUS_EVENTS = new Set(['click', 'dblclick', 'clickRow', 'dblclickRow', 'close']);
const KEYS_OUTSIDE_EDITS = new Set([32, 33, 34, 35, 36, 37, 38, 39, 40]); // Space, the list's keys

// Whether the event holds the keys that follow: the host's answer to it may move the focus or
// change the window, or it is text that the box shows only once the answer is in. inEdit:
// the key was pressed in a text box, where the arrows and Space only edit.
function movesFocus(event, inEdit) {
  if (FOCUS_EVENTS.has(event.type)) return true;
  if (event.type === 'text') return true; // the box shows the text only with the answer
  if (event.type !== 'key') return false;
  const vk = event.vk;
  if (vk === 9 || vk === 13 || vk === 27 || event.alt || (vk >= 112 && vk <= 123)) return true;
  return !inEdit && KEYS_OUTSIDE_EDITS.has(vk);
}

// Queues an event for the host; holds: whether it holds the keys after it. Keys go to the
// host while a message box is up too: the host answers the box with Enter, Esc or Space and
// loses the rest, so the keys typed on keep their order.
function sendEvent(event, holds = movesFocus(event, false)) {
  if (screen.stopped || screen.elsewhere) return;
  const last = work[work.length - 1];
  if (last && last.events) {
    const previous = last.events[last.events.length - 1];
    if (!previous || !merge(previous, event)) last.events.push(event);
    last.holds = last.holds || holds;
  } else {
    work.push({ events: [event], holds });
  }
  pump();
}

function ask(path, body, holds = false) {
  work.push({ path, body, holds });
  pump();
}

function hasQueuedEvents() {
  return work.some((item) => item.events);
}

// Whether keys are held back now: a request that holds them is queued, or out and not yet
// answered.
function holding() {
  return (current !== null && current.holds && !current.answered) || work.some((item) => item.holds);
}

// Whether a scroll of the list waits for its answer; the request being answered has had its
// answer, so only the queued ones count.
function scrollPending(windowId, control) {
  return work.some((item) => item.events && item.events.some(
    (e) => e.window === windowId && e.control === control && (e.type === 'scroll' || e.type === 'scrollTo')));
}

// How many requests are out or queued, on the page's root element: 0 once every input has
// had its answer.
function showPending() {
  document.documentElement.dataset.pending = String(work.length + (current ? 1 : 0));
}

// While a request waits long for its answer, the page asks beside it, once a second, whether
// the host waits for its database (a state answered from the last picture says "waiting"),
// and shows so until the request is answered.
const PEEK_AFTER = 1000;
let peekTimer = null;

function showWaiting(on) {
  document.getElementById('db-waiting').hidden = !on;
  document.documentElement.dataset.waiting = on ? 'database' : '';
}

function peekLater(request) {
  clearTimeout(peekTimer);
  peekTimer = setTimeout(async () => {
    if (current !== request || screen.stopped || screen.elsewhere) return;
    try {
      const state = await call(`/api/state?since=${screen.since}`);
      if (current === request) showWaiting(!!state.waiting);
    } catch {
      // The request itself tells what went wrong.
    }
    if (current === request) peekLater(request);
  }, PEEK_AFTER);
}

async function pump() {
  showPending();
  if (current || work.length === 0 || screen.stopped) return;
  current = work.shift();
  peekLater(current);
  try {
    let state;
    const seen = { since: screen.since, picture: screen.picture };
    if (current.events) {
      state = await call('/api/input', { events: current.events, ...seen });
    } else if (current.body === undefined) {
      state = await call(`${current.path}?since=${seen.since}&picture=${seen.picture}`);
    } else {
      state = await call(current.path, { ...current.body, ...seen });
    }
    banner(null);
    current.answered = true;
    current.waiting = !!state.waiting;
    apply(state);
  } catch (error) {
    if (!(error instanceof Trouble)) throw error;
    banner(error.message, error.final);
    if (error.final) screen.stopped = true;
    if (error.retry) setTimeout(() => ask('/api/state'), 1000);
  } finally {
    clearTimeout(peekTimer);
    showWaiting(current.waiting === true);
    current = null;
    pump();
  }
}

// ---- Taking an answer in

function apply(state) {
  if (state.elsewhere) {
    showElsewhere();
    return;
  }
  // The host waits for its database: the answer is its last picture, which this page shows
  // already; the picture that follows the wait comes with the next answer.
  if (state.waiting) {
    showWaiting(true);
    setTimeout(() => ask('/api/state'), PEEK_AFTER);
    return;
  }
  if (screen.since < 0 || state.lastNote > screen.since) screen.since = state.lastNote;
  drawShelf(state.shelf);
  const held = new Map([...screen.windows].map(([id, w]) => [id, w.pic]));
  const pictures = wholePictures(held, state.windows);
  if (pictures) {
    screen.picture = state.picture;
    drawWindows(pictures);
  } else {
    // The answer changes pictures this page does not hold: it asks for them whole.
    screen.picture = -1;
    ask('/api/state');
  }
  if (state.box) {
    showBox(state.box, (id, accept) => ask('/api/dismiss', { box: id, accept }, true));
  } else {
    hideBox();
  }
  const near = screen.windows.get(screen.active);
  for (const note of state.notes) {
    if (note.kind === 'help') openHelp(note.url, note.text);
    else showHint(note.text, near ? near.el : null);
  }
  for (const refusal of state.refusals || []) {
    const w = screen.windows.get(refusal.window);
    showNotice(refusal.text, w ? w.controls.get(refusal.control) : null);
  }
  if (state.quitting) {
    stop('主机已退出，可以关闭此页。');
    return;
  }
  syncFocus();
}

// Another tab has taken the screen: this one shows so and takes no input until the user
// takes the screen back here.
function showElsewhere() {
  screen.elsewhere = true;
  work.length = 0;
  hideBox();
  document.getElementById('desktop').inert = true;
  document.getElementById('elsewhere').hidden = false;
}

document.getElementById('take-back').addEventListener('click', () => {
  screen.elsewhere = false;
  document.getElementById('elsewhere').hidden = true;
  document.getElementById('desktop').inert = false;
  screen.wantFocus = true;
  ask('/api/claim', {}, true);
});

function stop(message) {
  screen.stopped = true;
  hideBox();
  for (const w of screen.windows.values()) w.el.remove();
  screen.windows.clear();
  document.getElementById('shelf').inert = true;
  banner(message, true);
}

// ---- The shelf

function drawShelf(shelf) {
  const groups = document.getElementById('shelf-groups');
  const sections = shelf.groups.map((group) => {
    const section = document.createElement('section');
    section.className = 'shelf-group';
    const title = document.createElement('h2');
    title.textContent = group.title;
    section.append(title);
    for (const entry of group.entries) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = `shelf-entry${entry.open ? ' open' : ''}`;
      button.dataset.entry = String(entry.entry);
      button.textContent = entry.title;
      button.title = entry.module;
      button.addEventListener('click', () => {
        screen.wantFocus = true;
        ask('/api/open', { entry: entry.entry }, true);
      });
      section.append(button);
    }
    return section;
  });
  groups.replaceChildren(...sections);
  document.getElementById('shelf-note').textContent = shelf.note || '';
  document.getElementById('shelf-failures').textContent = shelf.failures
    .map((f) => `未能加载 ${f.file}：${f.message}`).join('\n');
}

document.getElementById('shelf-quit').addEventListener('click', () => ask('/api/quit', {}));

// ---- Windows

function signature(controls) {
  return controls.map((c) => `${c.id}:${c.kind}${c.children ? `[${signature(c.children)}]` : ''}`).join(',');
}

function buildTree(w, parent, controls) {
  for (const pic of controls) {
    const el = buildControl(w.ctx, pic);
    w.controls.set(pic.id, el);
    parent.append(el);
    if (pic.children) buildTree(w, el, pic.children);
  }
}

function updateTree(w, controls) {
  for (const pic of controls) {
    updateControl(w.ctx, w.controls.get(pic.id), pic);
    if (pic.children) updateTree(w, pic.children);
  }
}

function activate(w) {
  if (screen.active !== w.id) {
    const previous = screen.windows.get(screen.active);
    if (previous) previous.el.classList.remove('active');
  }
  screen.active = w.id;
  w.el.classList.add('active');
  w.el.style.zIndex = String(++screen.z);
}

function centre(w) {
  const width = w.pic.width + 2 * FRAME;
  const height = w.pic.height + 2 * FRAME + CAPTION;
  const left = w.pic.centred ? Math.round((window.innerWidth - width) / 2) : w.pic.left;
  const top = w.pic.centred ? Math.round((window.innerHeight - height) / 2) : w.pic.top;
  w.el.style.left = `${Math.max(0, left)}px`;
  w.el.style.top = `${Math.max(0, top)}px`;
}

function createWindow(pic) {
  const div = (className) => Object.assign(document.createElement('div'), { className });
  const el = div('window');
  el.dataset.window = String(pic.id);
  el.setAttribute('role', 'dialog');
  const caption = div('caption');
  const text = div('caption-text');
  const close = div('close-box');
  close.setAttribute('role', 'button');
  close.setAttribute('aria-label', '关闭');
  caption.append(text, close);
  const client = div('client');
  client.tabIndex = -1;
  el.append(caption, client);
  document.getElementById('windows').append(el);

  const w = { id: pic.id, el, text, close, client, controls: new Map(), signature: null, shown: -1, pic };
  w.ctx = {
    windowId: pic.id,
    send: (event, holds) => sendEvent({ ...event, window: w.id }, holds),
    queued: hasQueuedEvents,
    holding,
    compositionEnded: () => syncFocus(),
    // Typed text goes to the host as text, not as the box's edit, while keys are held or
    // when the host's focus is in another control than the box.
    typesThroughHost: (input) => holding() || w.pic.activeControl !== input.dataset.control,
    scrollPending: (control) => scrollPending(w.id, control),
  };
  el.addEventListener('mousedown', () => activate(w), true);

  // The caption bar moves the window; the close box closes it as the system menu would.
  caption.addEventListener('mousedown', (e) => {
    e.preventDefault();
    if (e.button !== 0) return;
    if (e.target === close) {
      close.classList.add('pressed');
      const up = (u) => {
        window.removeEventListener('mouseup', up);
        close.classList.remove('pressed');
        if (u.target === close) w.ctx.send({ type: 'close' });
      };
      window.addEventListener('mouseup', up);
      return;
    }
    const dx = e.clientX - el.offsetLeft;
    const dy = e.clientY - el.offsetTop;
    const move = (m) => {
      el.style.left = `${Math.max(-el.offsetWidth + 40, m.clientX - dx)}px`;
      el.style.top = `${Math.max(0, m.clientY - dy)}px`;
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  });
  return w;
}

function updateWindow(w, pic) {
  w.pic = pic;
  w.text.textContent = pic.caption;
  w.el.dataset.caption = pic.caption;
  w.el.setAttribute('aria-label', pic.caption);
  w.close.hidden = !pic.closeBox;
  w.client.style.width = `${pic.width}px`;
  w.client.style.height = `${pic.height}px`;
  w.client.style.background = pic.color;
  applyFont(w.client, pic.font);
  w.client.dataset.activeControl = pic.activeControl ?? '';
  const shape = signature(pic.controls);
  if (shape !== w.signature) {
    w.client.replaceChildren();
    w.controls.clear();
    buildTree(w, w.client, pic.controls);
    w.signature = shape;
  }
  updateTree(w, pic.controls);
  if (pic.shown !== w.shown) {
    w.shown = pic.shown;
    centre(w);
    activate(w);
    screen.wantFocus = true;
  }
}

function drawWindows(pictures) {
  const shown = new Set();
  for (const pic of pictures) {
    shown.add(pic.id);
    let w = screen.windows.get(pic.id);
    if (!w) {
      w = createWindow(pic);
      screen.windows.set(pic.id, w);
    }
    updateWindow(w, pic);
  }
  for (const [id, w] of screen.windows) {
    if (shown.has(id)) continue;
    w.el.remove();
    screen.windows.delete(id);
    if (screen.active === id) screen.active = null;
  }
  if (screen.active === null && screen.windows.size) {
    // The topmost window that is left takes the keys.
    const top = [...screen.windows.values()].sort((a, b) => b.el.style.zIndex - a.el.style.zIndex)[0];
    activate(top);
  }
}

// The window whose model receives the keys: the active one, while the page's focus is in it
// (or nowhere in particular).
function keyWindow() {
  const w = screen.windows.get(screen.active);
  if (!w) return null;
  const focused = document.activeElement;
  return !focused || focused === document.body || w.el.contains(focused) ? w : null;
}

// The page's focus follows the model's, so that assistive technology follows it too: into
// the edit that has it (with its selection), onto its button or its list (whose focused row
// is the list's active descendant), or onto the window when another control has it.
function syncFocus() {
  if (boxIsOpen()) {
    focusBox();
    return;
  }
  // A composition going on stays where it is: leaving its box would commit it there. The
  // focus follows once it ends.
  if (document.activeElement && document.activeElement._composing) return;
  const w = screen.windows.get(screen.active);
  if (!w) return;
  if (!keyWindow() && !screen.wantFocus) return;
  screen.wantFocus = false;
  const target = w.pic.activeControl ? w.controls.get(w.pic.activeControl) : null;
  if (target && target.tagName === 'INPUT' && !target.disabled) {
    if (document.activeElement !== target) {
      target.focus({ preventScroll: true });
      // Where the browser puts the caret on focusing is no edit of the user's.
      target._known = { text: target.value, start: target.selectionStart ?? 0, end: target.selectionEnd ?? 0 };
    }
    if (!hasQueuedEvents()) applySelection(target);
    return;
  }
  const focusable = target && target.tabIndex === -1 && !target.classList.contains('disabled') ? target : w.client;
  if (document.activeElement !== focusable) focusable.focus({ preventScroll: true });
}

// ---- Keys: every key goes to the model with its virtual-key code and shift state. The
// browser's own handling of the keys that mean something to a window is prevented.

const PAGE_KEYS = new Set([8, 32, 33, 34, 35, 36, 37, 38, 39, 40]);

function preventsDefault(e, vk, input) {
  if (vk === 9 || vk === 13 || e.altKey) return true;
  if (vk >= 112 && vk <= 121 && vk !== 116) return true; // F1 to F10; F5 still reloads
  return !input && PAGE_KEYS.has(vk);
}

// The characters a key types, or null: a printable key without Ctrl or Alt.
function typedBy(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  return [...e.key].length === 1 ? e.key : null;
}

// A key while keys are held (or a message box is up): it goes to the host in order, and the
// browser does nothing with it. Ctrl+V still pastes: the paste brings its text as an event.
function holdKey(e) {
  if (e.isComposing || e.keyCode === 229) return; // the input method's keys; its text follows
  const vk = e.keyCode;
  if (!vk || vk > 254) return;
  if (vk === 116 && !e.altKey) return; // F5 still reloads
  const w = boxIsOpen() ? screen.windows.get(screen.active) : keyWindow();
  if (!w && !boxIsOpen()) return;
  const paste = vk === 86 && e.ctrlKey && !e.altKey;
  if (!paste) e.preventDefault();
  e.stopPropagation();
  const event = { type: 'key', vk, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey, window: w ? w.id : 0 };
  const text = typedBy(e);
  if (text !== null) event.text = text;
  // What a held key does shows only with its answer: the keys after it are held too.
  sendEvent(event, true);
}

document.addEventListener('keydown', (e) => {
  if (screen.stopped || screen.elsewhere) return;
  if (boxIsOpen() || holding()) {
    holdKey(e);
    return;
  }
  const w = keyWindow();
  if (!w) return;
  if (e.isComposing || e.keyCode === 229) return; // the input method has the key
  const vk = e.keyCode;
  if (!vk || vk > 254) return;
  const input = e.target instanceof HTMLInputElement && w.el.contains(e.target) ? e.target : null;
  // The model first learns what the box holds, so that the key acts on the same text.
  if (input) syncEdit(w.ctx, input);
  const event = { type: 'key', vk, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey };
  // A character typed into a text box goes with its key, in one request: the host types it
  // and the box shows it with the answer. Until then the box is not the user's: the keys
  // after it are held and go to the host in order, as during any other answer awaited.
  const text = input ? typedBy(e) : null;
  if (text !== null) event.text = text;
  w.ctx.send(event, text !== null || movesFocus(event, !!input));
  if (text !== null || preventsDefault(e, vk, input)) e.preventDefault();
}, true);

// A paste is typed text: it goes to the host, which puts its first line into the focused
// edit as typing it would (replacing the selection, MaxLength applying), without the tabs
// and other control characters that no key types into an edit.
document.addEventListener('paste', (e) => {
  if (screen.stopped || screen.elsewhere || boxIsOpen()) return;
  const w = holding() ? screen.windows.get(screen.active) : keyWindow();
  if (!w) return;
  e.preventDefault();
  const text = plainText((e.clipboardData ? e.clipboardData.getData('text/plain') : '').split(/\r\n|\r|\n/)[0]);
  if (!text) return;
  const input = document.activeElement;
  if (!holding() && input instanceof HTMLInputElement && w.el.contains(input)) syncEdit(w.ctx, input);
  w.ctx.send({ type: 'text', text });
}, true);

// Keep the page's picture fresh (and notice a host that stopped) while nothing else asks.
setInterval(() => {
  if (!current && work.length === 0 && !screen.stopped && !screen.elsewhere &&
      document.visibilityState === 'visible') {
    ask('/api/state');
  }
}, 4000);

// A tab the user comes back to learns at once whether another tab has taken the screen.
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && !screen.stopped && !screen.elsewhere) ask('/api/state');
});

window.addEventListener('resize', () => {
  for (const w of screen.windows.values()) {
    if (w.el.offsetLeft + 40 > window.innerWidth || w.el.offsetTop + 20 > window.innerHeight) centre(w);
  }
});

// A page whose tab is open takes the screen over from any other tab.
openTab().then((started) => {
  if (!started) {
    banner('没有访问权限：请打开主机启动时显示的地址。', true);
    return;
  }
  screen.stopped = false;
  ask('/api/claim', {}, true);
}, () => banner('与主机的连接已中断。', true));
