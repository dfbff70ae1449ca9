// What the host shows beside its windows: the modal message boxes (the module's alerts and
// the application's error report), the hint of a completed save that fades by itself, the
// reason a typed character was refused, the controls' tooltips, and help topics opened in a
// new tab.

const floatLayer = () => document.getElementById('float-layer');

// The module writes line breaks as CR LF; a browser would draw the CR as a blank.
function lines(text) {
  return text.replace(/\r\n?/g, '\n');
}

function div(className, text) {
  const el = document.createElement('div');
  el.className = className;
  if (text !== undefined) el.textContent = lines(text);
  return el;
}

// Removes an element after it has faded out.
function fadeAway(el, after) {
  const timer = setTimeout(() => {
    el.classList.add('fading');
    el.addEventListener('transitionend', () => el.remove(), { once: true });
    setTimeout(() => el.remove(), 1500);
  }, after);
  return timer;
}

// ---- Message boxes

const BOX_TITLES = { alert: '提示', error: '错误', question: '确认' };
let openBox = null; // { id, el, dismiss }

export function boxIsOpen() {
  return openBox !== null;
}

// Shows the box (or keeps it when it is already shown); dismiss(id, accept) is called once
// when the user answers it with a button (a question has 确定 and 取消) or the close box
// (accept false). Its keys (Enter, Space, Esc) go to the
// host with the other keys, in the order they were typed (screen.js).
export function showBox(box, dismiss) {
  if (openBox && openBox.id === box.id) return;
  hideBox();
  const layer = document.getElementById('modal-layer');
  const frame = div(`window msgbox active ${box.kind}`);
  frame.setAttribute('role', 'alertdialog');
  frame.setAttribute('aria-modal', 'true');
  frame.dataset.box = String(box.id);
  const caption = div('caption');
  const title = div('caption-text', BOX_TITLES[box.kind] || '提示');
  // Named by its title, described by its text.
  title.id = `box-${box.id}-title`;
  frame.setAttribute('aria-labelledby', title.id);
  const close = div('close-box');
  caption.append(title, close);
  const client = div('client');
  const icon = div(`msgbox-icon ${box.kind}`, { error: '×', question: '?' }[box.kind] || 'i');
  const text = div('msgbox-text', box.text);
  text.id = `box-${box.id}-text`;
  frame.setAttribute('aria-describedby', text.id);
  const buttons = div('msgbox-buttons');
  const button = (caption, className) => {
    const el = div(`button ${className}`);
    el.setAttribute('role', 'button');
    el.tabIndex = -1;
    el.dataset.caption = caption;
    el.append(Object.assign(document.createElement('span'), { className: 'face', textContent: caption }));
    buttons.append(el);
    return el;
  };
  const ok = button('确定', 'focused');
  ok.tabIndex = 0;
  const cancel = box.kind === 'question' ? button('取消', '') : null;
  client.append(icon, text, buttons);
  frame.append(caption, client);
  layer.replaceChildren(frame);
  layer.hidden = false;

  let answered = false;
  const answer = (accept) => {
    if (answered) return;
    answered = true;
    dismiss(box.id, accept);
  };
  ok.addEventListener('click', () => answer(true));
  close.addEventListener('click', () => answer(false));
  for (const el of cancel ? [ok, cancel] : [ok]) {
    el.addEventListener('mousedown', () => el.classList.add('pressed'));
    el.addEventListener('mouseleave', () => el.classList.remove('pressed'));
  }
  if (cancel) cancel.addEventListener('click', () => answer(false));
  layer.addEventListener('mousedown', (e) => { if (e.target === layer) e.preventDefault(); });

  const rect = frame.getBoundingClientRect();
  frame.style.left = `${Math.max(0, Math.round((window.innerWidth - rect.width) / 2))}px`;
  frame.style.top = `${Math.max(0, Math.round((window.innerHeight - rect.height) / 2.5))}px`;
  ok.focus({ preventScroll: true });
  openBox = { id: box.id, el: frame, answer, ok };
}

export function hideBox() {
  if (!openBox) return;
  const layer = document.getElementById('modal-layer');
  layer.replaceChildren();
  layer.hidden = true;
  openBox = null;
}

export function focusBox() {
  if (openBox && document.activeElement !== openBox.ok) openBox.ok.focus({ preventScroll: true });
}

// ---- Hints and notices

// A completed save's hint, over the middle of the window it came from; it fades by itself.
export function showHint(text, near) {
  const hint = div('hint', text);
  floatLayer().append(hint);
  // Read out by assistive technology from the page's polite live region, which is there
  // before the text arrives in it.
  const announcer = document.getElementById('announcer');
  if (announcer) announcer.textContent = lines(text);
  const area = near ? near.getBoundingClientRect()
    : { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
  const size = hint.getBoundingClientRect();
  hint.style.left = `${Math.round(area.left + (area.width - size.width) / 2)}px`;
  hint.style.top = `${Math.round(area.top + (area.height - size.height) / 2)}px`;
  fadeAway(hint, 2200);
  return hint;
}

// The reason an input was refused, just below the control it concerns.
export function showNotice(text, anchor) {
  const notice = div('notice', text);
  notice.setAttribute('role', 'alert');
  floatLayer().append(notice);
  const at = anchor ? anchor.getBoundingClientRect() : { left: 20, bottom: 20 };
  notice.style.left = `${Math.round(at.left)}px`;
  notice.style.top = `${Math.round(at.bottom + 2)}px`;
  fadeAway(notice, 3500);
  return notice;
}

// ---- Tooltips: shown after the mouse rests on the control, hidden when it leaves or
// clicks, and after a while by themselves.

let tooltip = null;

function hideTooltip() {
  if (!tooltip) return;
  clearTimeout(tooltip.timer);
  if (tooltip.el) tooltip.el.remove();
  tooltip = null;
}

export function attachTooltip(el, textOf) {
  let x = 0;
  let y = 0;
  el.addEventListener('mousemove', (m) => { x = m.clientX; y = m.clientY; });
  el.addEventListener('mouseenter', (e) => {
    hideTooltip();
    const text = textOf();
    if (!text) return;
    x = e.clientX;
    y = e.clientY;
    const show = () => {
      const tip = div('tooltip', text);
      tip.setAttribute('role', 'tooltip');
      floatLayer().append(tip);
      tip.style.left = `${x}px`;
      tip.style.top = `${y + 20}px`;
      tooltip.el = tip;
      tooltip.timer = setTimeout(hideTooltip, 5000);
    };
    tooltip = { el: null, timer: setTimeout(show, 500) };
  });
  el.addEventListener('mouseleave', hideTooltip);
  el.addEventListener('mousedown', hideTooltip);
}

// ---- Help

// Opens the topic in a new tab. A browser that blocks the tab gets a link to click instead.
export function openHelp(url, topic) {
  const tab = window.open(url, '_blank');
  if (tab) {
    tab.opener = null;
    return;
  }
  const hint = div('hint');
  hint.style.pointerEvents = 'auto';
  const link = document.createElement('a');
  link.href = url;
  link.target = '_blank';
  link.rel = 'noopener';
  link.textContent = `打开帮助：${topic}`;
  hint.append(link);
  floatLayer().append(hint);
  hint.style.left = '50%';
  hint.style.top = '20px';
  fadeAway(hint, 8000);
}

// A message across the page: the connection is lost, the host has stopped.
export function banner(text, final = false) {
  const el = document.getElementById('banner');
  if (!text) {
    el.hidden = true;
    return;
  }
  el.textContent = text;
  el.classList.toggle('final', final);
  el.hidden = false;
}
