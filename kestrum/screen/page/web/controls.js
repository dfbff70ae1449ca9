// Drawing the controls of a window's picture, each at its bounds inside its parent: panels
// with their bevels, labels, edits (the browser's own text inputs), buttons with their
// accelerator letter underlined, radio buttons, combo boxes, and the tree list
// (treelist.js). Each control sends the user's actions on it through ctx.send.
import { buildList, updateList } from './treelist.js';

const FALLBACK_FONTS = '"WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", ' +
  '"Noto Serif CJK SC", "Source Han Sans SC", "AR PL UMing CN", "Droid Sans Fallback", sans-serif';

// The CSS font family of a control's font: its own face first (SimSun for 宋体), then the
// Chinese fonts a Debian machine has.
export function fontFamily(name) {
  if (!name || name === '宋体' || /^(simsun|nsimsun|新宋体)$/i.test(name)) {
    return `SimSun, "宋体", NSimSun, ${FALLBACK_FONTS}`;
  }
  return `"${name.replace(/["\\]/g, '')}", ${FALLBACK_FONTS}`;
}

export function applyFont(el, font) {
  el.style.fontFamily = fontFamily(font.name);
  el.style.fontSize = `${font.size}px`;
  el.style.fontWeight = font.bold ? 'bold' : 'normal';
  el.style.fontStyle = font.italic ? 'italic' : 'normal';
  const lines = [font.underline && 'underline', font.strikeOut && 'line-through'].filter(Boolean);
  el.style.textDecoration = lines.length ? lines.join(' ') : 'none';
  el.style.color = font.color;
}

function place(el, pic) {
  el.style.left = `${pic.left}px`;
  el.style.top = `${pic.top}px`;
  el.style.width = `${pic.width}px`;
  el.style.height = `${pic.height}px`;
}

function bevelShadow(cut, width) {
  const [a, b] = cut === 'raised' ? ['var(--btn-highlight)', 'var(--btn-shadow)']
    : ['var(--btn-shadow)', 'var(--btn-highlight)'];
  return `inset ${width}px ${width}px 0 ${a}, inset -${width}px -${width}px 0 ${b}`;
}

// A caption with its accelerator letter underlined.
function captionNodes(parts) {
  const nodes = [document.createTextNode(parts.before)];
  if (parts.key) {
    const key = document.createElement('u');
    key.textContent = parts.key;
    nodes.push(key, document.createTextNode(parts.after));
  }
  return nodes;
}

function captionText(parts) {
  return parts.before + parts.key + parts.after;
}

// ---- Edits: the model owns the text. The page reports each native change with the whole
// new text and selection, and takes the model's text and selection back with each answer
// unless the user has changed the box since (then the box's state goes to the model).

const CONTROLS = /[\u0000-\u001f\u007f]/g;
const HAS_CONTROL = /[\u0000-\u001f\u007f]/;

// The text without its control characters (a tab, a line break), which no key types into an
// edit and the host refuses.
export function plainText(text) {
  return text.replace(CONTROLS, '');
}

// Takes control characters out of the box (a tab dropped into it), the caret and the
// selection staying where they were among the rest.
function dropControls(input) {
  const value = input.value;
  if (!HAS_CONTROL.test(value)) return;
  const start = plainText(value.slice(0, input.selectionStart ?? 0)).length;
  const end = plainText(value.slice(0, input.selectionEnd ?? 0)).length;
  input.value = plainText(value);
  input.setSelectionRange(start, end);
}

function editState(input) {
  return { text: input.value, start: input.selectionStart ?? 0, end: input.selectionEnd ?? 0 };
}

function sameState(a, b) {
  return !!a && !!b && a.text === b.text && a.start === b.start && a.end === b.end;
}

export function syncEdit(ctx, input) {
  if (input._composing) return;
  dropControls(input);
  const state = editState(input);
  if (sameState(state, input._known)) return;
  input._known = state;
  ctx.send({ type: 'edit', control: input.dataset.control, text: state.text,
    selStart: state.start, selEnd: state.end });
}

function buildEdit(ctx) {
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'ctl edit';
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.setAttribute('autocorrect', 'off');
  // While keys are held the box is not the user's: what it shows is the host's.
  const sync = () => { if (!ctx.holding()) syncEdit(ctx, input); };
  input.addEventListener('compositionstart', () => { input._composing = true; });
  input.addEventListener('compositionend', (e) => {
    input._composing = false;
    if (!ctx.typesThroughHost(input)) {
      syncEdit(ctx, input);
      return;
    }
    queueMicrotask(ctx.compositionEnded);
    // The committed text takes its place among the held keys; the box goes back to what the
    // host last showed in it.
    const known = input._known;
    if (known) {
      input.value = known.text;
      if (document.activeElement === input) input.setSelectionRange(known.start, known.end);
    }
    const text = e.data ? plainText(e.data) : '';
    if (text) ctx.send({ type: 'text', text });
  });
  // Text typed without a key (an input method's direct commit) while keys are held.
  input.addEventListener('beforeinput', (e) => {
    if (e.isComposing || e.inputType === 'insertCompositionText' || !ctx.typesThroughHost(input)) return;
    e.preventDefault();
    const text = e.inputType.startsWith('insert') && e.data ? plainText(e.data) : '';
    if (text) ctx.send({ type: 'text', text });
  });
  input.addEventListener('input', (e) => { if (!e.isComposing) sync(); });
  // A click into a box holds no keys: the browser's focus lands where the host's does, and
  // the caret the click placed follows with the mouse's release.
  input.addEventListener('mousedown', (e) => {
    if (e.button === 0) ctx.send({ type: 'click', control: input.dataset.control }, false);
  });
  input.addEventListener('dblclick', () => {
    sync();
    ctx.send({ type: 'dblclick', control: input.dataset.control });
  });
  for (const type of ['mouseup', 'keyup', 'select']) input.addEventListener(type, sync);
  return input;
}

function updateEdit(ctx, input, pic) {
  // Named by the label that stands beside it (or names it), for assistive technology.
  if (pic.label) input.setAttribute('aria-label', pic.label);
  else input.removeAttribute('aria-label');
  input.disabled = !pic.active;
  input.readOnly = pic.readOnly;
  input.style.background = pic.color;
  if (!pic.active) {
    input.style.color = 'var(--gray-text)';
    input.style.webkitTextFillColor = 'var(--gray-text)';
  } else {
    input.style.webkitTextFillColor = pic.font.color;
  }
  const model = { text: pic.text, start: pic.selStart, end: pic.selEnd };
  const typing = document.activeElement === input;
  if (typing && (ctx.queued() || !sameState(editState(input), input._known))) {
    // The user changed the box after this answer was asked for: that change goes on.
    input._model = null;
    syncEdit(ctx, input);
    return;
  }
  if (input.value !== model.text) input.value = model.text;
  input._known = model;
  input._model = model;
}

// Called once the box has the focus: the model's selection, which the browser keeps only
// for a focused box.
export function applySelection(input) {
  const model = input._model;
  if (!model || input._composing) return;
  if (input.selectionStart !== model.start || input.selectionEnd !== model.end) {
    input.setSelectionRange(model.start, model.end);
  }
  input._known = editState(input);
}

// ---- Buttons: pressed while the mouse is down on them, clicked when it is let go there.

function buildButton(ctx) {
  const el = document.createElement('div');
  el.className = 'ctl button';
  el.setAttribute('role', 'button');
  // The browser's focus follows the window's onto the button (screen.js), never by Tab.
  el.tabIndex = -1;
  const face = document.createElement('span');
  face.className = 'face';
  el.append(face);
  el.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || el.classList.contains('disabled')) return;
    el.classList.add('pressed');
    const up = (u) => {
      window.removeEventListener('mouseup', up);
      const inside = el.contains(u.target);
      el.classList.remove('pressed');
      if (inside) ctx.send({ type: 'click', control: el.dataset.control });
    };
    window.addEventListener('mouseup', up);
  });
  return el;
}

function updateButton(el, pic) {
  el.firstChild.replaceChildren(...captionNodes(pic.caption));
  el.setAttribute('aria-label', captionText(pic.caption));
  if (/^[0-9A-Za-z]$/.test(pic.caption.key)) el.setAttribute('aria-keyshortcuts', `Alt+${pic.caption.key.toUpperCase()}`);
  else el.removeAttribute('aria-keyshortcuts');
  el.setAttribute('aria-disabled', String(!pic.active));
  el.classList.toggle('disabled', !pic.active);
  el.classList.toggle('focused', pic.focused);
}

// ---- The rest

function buildSimple(ctx, className, clickable) {
  const el = document.createElement('div');
  el.className = `ctl ${className}`;
  if (clickable) {
    el.addEventListener('click', () => ctx.send({ type: 'click', control: el.dataset.control }));
    el.addEventListener('dblclick', () => ctx.send({ type: 'dblclick', control: el.dataset.control }));
  }
  return el;
}

function updatePanel(el, pic) {
  const outer = pic.bevelOuter !== 'none';
  el.style.boxShadow = outer ? bevelShadow(pic.bevelOuter, pic.bevelWidth) : 'none';
  updatePanelCaption(el, pic);
  let bevel = el.querySelector(':scope > .bevel');
  if (pic.bevelInner === 'none') {
    if (bevel) bevel.remove();
    return;
  }
  if (!bevel) {
    bevel = document.createElement('div');
    bevel.className = 'bevel';
    el.prepend(bevel);
  }
  const inset = (outer ? pic.bevelWidth : 0) + pic.borderWidth;
  bevel.style.inset = `${inset}px`;
  bevel.style.boxShadow = bevelShadow(pic.bevelInner, pic.bevelWidth);
}

// A panel shows its caption in its middle, beneath its controls.
function updatePanelCaption(el, pic) {
  let caption = el.querySelector(':scope > .panel-caption');
  if (!pic.caption) {
    if (caption) caption.remove();
    return;
  }
  if (!caption) {
    caption = document.createElement('div');
    caption.className = 'panel-caption';
    el.prepend(caption);
  }
  caption.textContent = pic.caption;
}

export function buildControl(ctx, pic) {
  let el;
  switch (pic.kind) {
    case 'edit': el = buildEdit(ctx); break;
    case 'button': el = buildButton(ctx); break;
    case 'treelist': el = buildList(ctx, pic); break;
    case 'label': el = buildSimple(ctx, 'label', true); break;
    case 'radio': el = buildSimple(ctx, 'radio', true); break;
    case 'combo': el = buildSimple(ctx, 'combo edit', true); break;
    case 'panel': el = buildSimple(ctx, 'panel', false); break;
    default: el = buildSimple(ctx, pic.kind, false); break;
  }
  el.dataset.control = pic.id;
  el.dataset.kind = pic.kind;
  return el;
}

export function updateControl(ctx, el, pic) {
  place(el, pic);
  applyFont(el, pic.font);
  el.classList.toggle('disabled', !pic.active);
  if (pic.kind !== 'label' || !pic.transparent) el.style.background = pic.color;
  switch (pic.kind) {
    case 'edit': updateEdit(ctx, el, pic); break;
    case 'button': updateButton(el, pic); break;
    case 'treelist': updateList(ctx, el, pic); break;
    case 'panel': updatePanel(el, pic); break;
    case 'label': el.textContent = pic.caption; el.style.background = 'transparent'; break;
    case 'radio':
      el.replaceChildren(...captionNodes(pic.caption));
      el.classList.toggle('checked', pic.checked);
      el.setAttribute('role', 'radio');
      el.setAttribute('aria-checked', String(pic.checked));
      el.setAttribute('aria-label', captionText(pic.caption));
      break;
    case 'combo': el.textContent = pic.text; break;
    default: break;
  }
}
