// The tree list, drawn as the flat grid the window uses: centred headers whose column edges
// can be dragged, grid lines, and only the rows in view, each cell in the colours the
// window's own drawing gave it. Scrolling asks the host for the rows that come into view;
// the page never holds more rows than it shows.
import { attachTooltip } from './messages.js';

const SCROLLBAR = 17;
// Pixels of wheel movement per row: a notch of 100 pixels scrolls three rows, as the system
// scrolls three lines per notch.
const WHEEL_PIXELS_PER_ROW = 100 / 3;

function div(className) {
  const el = document.createElement('div');
  el.className = className;
  return el;
}

export function buildList(ctx, pic) {
  const el = div('ctl treelist');
  // A grid of rows and cells for assistive technology; the browser's focus follows the
  // window's onto it (screen.js), and the focused row is its active descendant.
  el.setAttribute('role', 'grid');
  el.setAttribute('aria-readonly', 'true');
  el.tabIndex = -1;
  const parts = {
    view: div('tl-view'),
    content: div('tl-content'),
    header: div('tl-header'),
    hfill: div('tl-hfill'),
    rows: div('tl-rows'),
    vscroll: div('tl-vscroll'),
    spacer: div('tl-spacer'),
    pic,
    modelTop: 0,
    wheel: 0,
    dragging: false,
    resizing: null,
  };
  el._list = parts;
  parts.header.setAttribute('role', 'row');
  parts.header.setAttribute('aria-rowindex', '1');
  parts.rows.setAttribute('role', 'rowgroup');
  for (const decoration of [parts.hfill, parts.vscroll]) decoration.setAttribute('aria-hidden', 'true');
  parts.content.append(parts.header, parts.hfill, parts.rows);
  parts.view.append(parts.content);
  parts.vscroll.append(parts.spacer);
  el.append(parts.view, parts.vscroll);

  const rowAt = (target) => {
    const row = target.closest('.tl-row');
    return row ? Number(row.dataset.row) : -1;
  };
  // The second press of a double click is the double click, as the list's own window takes
  // it. The browser counts the presses by place and time, so a double click holds even when
  // the answer to its first press has drawn the rows anew under the pointer (the browser's
  // own dblclick event is lost then: its press and release met different rows).
  parts.rows.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const row = rowAt(e.target);
    const list = parts.pic;
    const double = e.detail > 0 && e.detail % 2 === 0;
    if (row >= 0) ctx.send({ type: double ? 'dblclickRow' : 'clickRow', control: list.id, row });
    else ctx.send({ type: double ? 'dblclick' : 'click', control: list.id });
  });
  el.addEventListener('wheel', (e) => {
    e.preventDefault();
    const pixels = e.deltaMode === 1 ? e.deltaY * WHEEL_PIXELS_PER_ROW
      : e.deltaMode === 2 ? e.deltaY * parts.pic.visibleRows * WHEEL_PIXELS_PER_ROW : e.deltaY;
    parts.wheel += pixels;
    const rows = Math.trunc(parts.wheel / WHEEL_PIXELS_PER_ROW);
    if (rows === 0) return;
    parts.wheel -= rows * WHEEL_PIXELS_PER_ROW;
    ctx.send({ type: 'scroll', control: parts.pic.id, rows });
  }, { passive: false });

  // The scroll bar: its position stands for the top row. The host's answer moves it back
  // only while the user is not dragging it.
  parts.vscroll.addEventListener('pointerdown', () => { parts.dragging = true; });
  window.addEventListener('pointerup', () => { parts.dragging = false; });
  parts.vscroll.addEventListener('scroll', () => {
    const top = Math.round(parts.vscroll.scrollTop / parts.pic.rowHeight);
    if (top === parts.modelTop) return;
    ctx.send({ type: 'scrollTo', control: parts.pic.id, top });
  });
  attachTooltip(el, () => parts.pic.hint);
  updateList(ctx, el, pic);
  return el;
}

// The visible columns with their widths, a column being dragged at its dragged width.
function layoutColumns(parts) {
  const columns = [];
  parts.pic.columns.forEach((column, index) => {
    if (!column.visible) return;
    const width = parts.resizing && parts.resizing.index === index ? parts.resizing.width : column.width;
    columns.push({ index, column, width });
  });
  return columns;
}

function drawHeader(ctx, parts, columns) {
  const header = parts.header;
  header.replaceChildren();
  let total = 0;
  for (const { index, column, width } of columns) {
    const cell = div(`tl-hcell ${column.headerAlign}`);
    cell.setAttribute('role', 'columnheader');
    cell.style.width = `${width}px`;
    cell.style.height = `${parts.pic.headerHeight}px`;
    cell.textContent = column.caption;
    if (parts.pic.columnSizing) {
      const grip = div('tl-grip');
      grip.addEventListener('mousedown', (e) => startResize(ctx, parts, e, index, width, column.minWidth));
      cell.append(grip);
    }
    header.append(cell);
    total += width;
  }
  return total;
}

function startResize(ctx, parts, e, index, startWidth, minWidth) {
  e.preventDefault();
  e.stopPropagation();
  const startX = e.clientX;
  parts.resizing = { index, width: startWidth };
  const move = (m) => {
    parts.resizing.width = Math.max(minWidth, startWidth + m.clientX - startX);
    redraw(ctx, parts);
  };
  const up = () => {
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    const width = parts.resizing.width;
    parts.resizing = null;
    ctx.send({ type: 'resizeColumn', control: parts.pic.id, column: index, width });
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

function drawRows(parts, columns) {
  const pic = parts.pic;
  const byColumn = (cells) => new Map(cells.map((cell) => [cell.column, cell]));
  const rows = [];
  for (const row of pic.rows) {
    const rowEl = div('tl-row');
    rowEl.dataset.row = String(row.index);
    // The header is the grid's first row: a list row's index is counted after it.
    rowEl.id = `${parts.idPrefix}-row-${row.index}`;
    rowEl.setAttribute('role', 'row');
    rowEl.setAttribute('aria-rowindex', String(row.index + 2));
    rowEl.setAttribute('aria-selected', String(row.index === pic.focusedRow));
    rowEl.style.top = `${(row.index - pic.topRow) * pic.rowHeight}px`;
    rowEl.style.height = `${pic.rowHeight}px`;
    if (row.index === pic.focusedRow) rowEl.classList.add('focused');
    // The dotted focus rectangle shows that the list has the keyboard focus.
    if (row.index === pic.focusedRow && pic.focused) rowEl.classList.add('focus-rect');
    const cells = byColumn(row.cells);
    for (const { index, width } of columns) {
      const painted = cells.get(index);
      const cell = div(`tl-cell ${painted ? painted.align : ''}`);
      cell.setAttribute('role', 'gridcell');
      cell.style.width = `${width}px`;
      cell.style.height = `${pic.rowHeight}px`;
      cell.style.lineHeight = `${pic.rowHeight - (pic.showGrid ? 1 : 0)}px`;
      if (pic.showGrid) {
        cell.style.borderRight = `1px solid ${pic.gridColor}`;
        cell.style.borderBottom = `1px solid ${pic.gridColor}`;
      }
      if (painted) {
        cell.textContent = painted.text;
        cell.style.background = painted.color;
        cell.style.color = painted.fontColor;
      }
      rowEl.append(cell);
    }
    rows.push(rowEl);
  }
  parts.rows.replaceChildren(...rows);
}

function redraw(ctx, parts) {
  const pic = parts.pic;
  const columns = layoutColumns(parts);
  const total = drawHeader(ctx, parts, columns);
  const scrolls = pic.count > pic.visibleRows;
  parts.vscroll.style.display = scrolls ? '' : 'none';
  parts.view.style.right = scrolls ? `${SCROLLBAR}px` : '0';
  const viewWidth = pic.width - (scrolls ? SCROLLBAR : 0);
  parts.content.style.width = `${Math.max(total, viewWidth)}px`;
  parts.hfill.style.left = `${total}px`;
  parts.hfill.style.width = `${Math.max(0, viewWidth - total)}px`;
  parts.hfill.style.height = `${pic.headerHeight}px`;
  parts.rows.style.top = `${pic.headerHeight}px`;
  parts.rows.style.width = `${total}px`;
  drawRows(parts, columns);
}

export function updateList(ctx, el, pic) {
  const parts = el._list;
  parts.pic = pic;
  parts.idPrefix = `w${ctx.windowId}-${pic.id.replace(/[^0-9A-Za-z_-]/g, '_')}`;
  el.dataset.count = String(pic.count);
  el.dataset.top = String(pic.topRow);
  el.dataset.focusedRow = String(pic.focusedRow);
  el.classList.toggle('has-focus', pic.focused);
  el.classList.toggle('bordered', pic.bordered);
  el.style.background = pic.color;
  redraw(ctx, parts);
  el.setAttribute('aria-rowcount', String(pic.count + 1));
  el.setAttribute('aria-colcount', String(pic.columns.filter((c) => c.visible).length));
  const active = pic.focusedRow >= 0 && parts.rows.querySelector(`[data-row="${pic.focusedRow}"]`);
  if (active) el.setAttribute('aria-activedescendant', active.id);
  else el.removeAttribute('aria-activedescendant');
  parts.spacer.style.height = `${pic.headerHeight + pic.count * pic.rowHeight}px`;
  parts.modelTop = pic.topRow;
  const wanted = pic.topRow * pic.rowHeight;
  if (!parts.dragging && !ctx.scrollPending(pic.id) && Math.abs(parts.vscroll.scrollTop - wanted) >= 1) {
    parts.vscroll.scrollTop = wanted;
  }
}
