// kestrum-host's screen end to end, as a user meets it in a browser: kestrum-host starts
// with fresh data and configuration folders on a free port, and Debian's Chromium (driven by
// playwright-core) opens the address it prints, in one tab and then in a second one, and
// sees each tab prove itself with a tab secret of its own, with no cookie. The test opens the relation window from the
// shelf, reads every seed row by scrolling, resizes a column, modifies a pinyin code with
// the keyboard, meets the alert of a rejected field and the refusal of a character outside
// GB2312, opens the help topic with F1, closes and reopens the window, keeps a screenshot of
// it, types bursts of keys with no wait between them (each compared with the same keys sent
// slowly), goes on with the keyboard after a save, sees the list's focus rectangle and its
// place kept across a save, has a second tab take the screen over, meets the quit question
// with unsaved input, and quits.
//   node e2e.mjs HOST_BINARY ARTIFACTS_DIR      (KESTRUM_CHROMIUM names the browser)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

// axe-core, run in the page to find what keeps assistive technology from using it.
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const [hostBinary, artifacts] = process.argv.slice(2);
if (!hostBinary || !artifacts || !process.env.KESTRUM_CHROMIUM) {
  console.error('usage: KESTRUM_CHROMIUM=... node e2e.mjs HOST_BINARY ARTIFACTS_DIR');
  process.exit(2);
}

// The 84 relations of GB/T 4761-2008 that a new database is seeded with, in code order.
const SEED_CODES = [
  '01', '02', '10', '11', '12', '20', '21', '22', '23', '24', '25', '26', '27', '28', '29',
  '30', '31', '32', '33', '34', '35', '36', '37', '38', '39', '40', '41', '42', '43', '44',
  '45', '46', '47', '48', '49', '50', '51', '52', '53', '54', '55', '56', '57', '58', '59',
  '60', '61', '62', '63', '64', '65', '66', '67', '68', '69', '70', '71', '72', '73', '74',
  '75', '76', '77', '78', '79', '80', '81', '82', '83', '84', '85', '86', '87', '88', '89',
  '90', '91', '92', '93', '94', '95', '96', '97', '99',
];

// Where the layout puts the controls, in the window's client area (left, top, width, height).
const LAYOUT = {
  Pnl_Relation: [0, 344, 479, 98],
  Panel2: [0, 0, 479, 344],
  Tlst_Relation: [1, 1, 477, 342],
  Label2: [8, 358, 48, 12],
  Edt_Relationcode: [60, 353, 109, 20],
  Label1: [176, 356, 48, 12],
  Edt_Relationname: [231, 351, 240, 20],
  Label3: [20, 386, 36, 12],
  Edt_Spell: [60, 381, 109, 20],
  Label4: [188, 384, 36, 12],
  Edt_Five: [231, 379, 109, 20],
  But_mod: [195, 409, 75, 25],
  But_sav: [292, 409, 75, 25],
  But_close: [389, 409, 75, 25],
};

let passed = 0;
async function step(name, body) {
  try {
    await body();
  } catch (error) {
    error.message = `${name}: ${error.message}`;
    throw error;
  }
  passed += 1;
  console.log(`ok ${passed} - ${name}`);
}

// Starts the host and resolves with the address it prints. With desktop, the host believes
// itself on a desktop and "opens" its private page with a browser that does nothing.
function startHost(home, desktop = null) {
  const session = desktop
    ? { DISPLAY: ':99', BROWSER: 'true %s', XDG_RUNTIME_DIR: desktop }
    : {};
  const child = spawn(hostBinary, desktop ? ['--port', '0'] : ['--port', '0', '--no-browser'], {
    env: { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'), ...session },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const address = new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const match = /^Open (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{32,})$/.exec(line);
      if (match) resolve(match[1]);
    });
    exited.then(({ code }) => reject(new Error(`kestrum-host ended (${code}) before it printed its address: ${errors}`)));
  });
  return { child, address, exited, errors: () => errors };
}

// The list draws its header and rows anew with every answer of the host, so an element found
// just before an answer is gone when its box is read: read it again from the new one.
async function boxOf(locator) {
  for (let attempt = 0; attempt < 20; attempt += 1) {
    const box = await locator.boundingBox();
    if (box) return box;
  }
  throw new Error('the element has no box');
}

function sqlite(database, sql) {
  return execFileSync('sqlite3', [database, sql], { encoding: 'utf8' }).trim();
}

async function main() {
  const home = mkdtempSync(path.join(tmpdir(), 'kestrum-e2e-'));
  const database = path.join(home, 'data', 'kestrum', 'kestrum.db');
  mkdirSync(artifacts, { recursive: true });
  const host = startHost(home);
  const browser = await chromium.launch({
    executablePath: process.env.KESTRUM_CHROMIUM,
    // The screenshot shows the list's scroll bar as a user sees it.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    args: ['--disable-background-networking', '--disable-component-update', '--disable-default-apps',
      '--disable-sync', '--no-first-run', '--disable-extensions', '--disable-dev-shm-usage',
      '--metrics-recording-only', '--disable-breakpad'],
  });
  try {
    const url = await host.address;
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, locale: 'zh-CN' });
    const page = await context.newPage();
    page.setDefaultTimeout(15000);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    if (process.env.E2E_DEBUG) {
      page.on('request', (r) => { if (r.url().includes('/api/')) console.log('>>', r.url().replace(/.*\/api/, ''), r.postData() || ''); });
    }

    const win = page.locator('.window[data-caption="亲属关系设置"]');
    const list = win.locator('[data-control="Tlst_Relation"]');
    const spell = win.locator('[data-control="Edt_Spell"]');
    const client = win.locator('.client');
    const focusedControl = () => page.evaluate(() => document.activeElement?.dataset?.control ?? null);
    const waitFocus = (control) => page.waitForFunction(
      (c) => document.activeElement?.dataset?.control === c, control);
    const row = (index) => list.locator(`.tl-row[data-row="${index}"]`);

    // What the page sends: every request of it, with its headers.
    const sent = [];
    context.on('request', (request) => sent.push({ url: request.url(), headers: request.headers() }));
    const token = new URL(url).hash.slice('#token='.length);

    await step('the printed address leads to the shelf, and the token leaves the address bar', async () => {
      await page.goto(url);
      await page.locator('.shelf-entry').first().waitFor();
      assert.equal(page.url(), new URL('/', url).href);
      assert.deepEqual(await page.locator('.shelf-group h2').allTextContents(), ['基础设置']);
      assert.deepEqual(await page.locator('.shelf-entry').allTextContents(), ['亲属关系设置']);
      assert.equal(await win.count(), 0);
    });

    await step('the tab proves itself with its tab secret in a header, never with a cookie', async () => {
      assert.deepEqual(await context.cookies(), []);
      const state = sent.filter((r) => ['/api/state', '/api/claim'].includes(new URL(r.url).pathname));
      assert.ok(state.length > 0);
      for (const r of state) assert.match(r.headers['kestrum-tab-secret'] ?? '', /^[0-9a-f]{32}$/);
      for (const r of sent) {
        assert.ok(!r.url.includes(token), `the token went out in ${r.url}`);
        assert.ok(!(r.headers.referer ?? '').includes(token), 'the token went out in a Referer');
        assert.equal(r.headers.cookie, undefined);
      }
      // Without its secret, the same browser gets nothing from the state.
      const bare = await page.evaluate(async () => (await fetch('/api/state', { credentials: 'include' })).status);
      assert.equal(bare, 401);
    });

    await step('the printed address opens a second tab while the host runs; a reload keeps a tab in', async () => {
      const second = await context.newPage();
      await second.goto(url);
      await second.locator('.shelf-entry').first().waitFor();
      assert.equal(second.url(), new URL('/', url).href);
      const secrets = [page, second].map((p) => p.evaluate(() => sessionStorage.getItem('kestrum.tab-secret')));
      const [first, other] = await Promise.all(secrets);
      assert.notEqual(first, other, 'each tab has a secret of its own');
      await second.reload();
      await second.locator('.shelf-entry').first().waitFor();
      assert.equal(await second.locator('#banner.final').count(), 0);
      await second.close();
      // The second tab took the screen over; the first learns so when the user comes back to
      // it, and takes the screen back with its button.
      await page.bringToFront();
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      await page.locator('#elsewhere').waitFor();
      await page.locator('#take-back').click();
      await page.locator('#elsewhere').waitFor({ state: 'hidden' });
      // An address without the token opens nothing in a tab that has no secret.
      const stranger = await context.newPage();
      await stranger.goto(new URL('/', url).href);
      await stranger.locator('#banner.final').waitFor();
      await stranger.close();
    });

    await step('opening the entry shows the window centred, at its layout\'s pixels', async () => {
      await page.locator('.shelf-entry', { hasText: '亲属关系设置' }).click();
      await win.waitFor();
      await row(17).waitFor();
      assert.equal(await win.locator('.caption-text').textContent(), '亲属关系设置');
      const frame = await win.boundingBox();
      assert.ok(Math.abs(frame.x + frame.width / 2 - 512) <= 1 && Math.abs(frame.y + frame.height / 2 - 384) <= 1,
        `the window is centred (${JSON.stringify(frame)})`);
      const area = await client.boundingBox();
      assert.deepEqual([area.width, area.height], [479, 442]);
      for (const [control, bounds] of Object.entries(LAYOUT)) {
        const box = await win.locator(`[data-control="${control}"]`).boundingBox();
        assert.deepEqual([box.x - area.x, box.y - area.y, box.width, box.height], bounds, control);
      }
      const font = await client.evaluate((el) => getComputedStyle(el).fontFamily);
      assert.match(font, /^SimSun, /);
      assert.equal(await client.getAttribute('data-active-control'), 'Tlst_Relation');
      await win.screenshot({ path: path.join(artifacts, 'relation-window.png') });
    });

    await step('the window has exactly three visible buttons, accelerators underlined', async () => {
      const buttons = win.locator('.button');
      assert.deepEqual(await buttons.allTextContents(), ['修改(M)', '保存(S)', '退出(X)']);
      assert.deepEqual(await buttons.locator('u').allTextContents(), ['M', 'S', 'X']);
      assert.deepEqual(await buttons.evaluateAll((els) => els.map((el) => el.classList.contains('disabled'))),
        [false, true, false]);
      assert.equal(await win.locator('[data-control="But_add"]').count(), 0);
    });

    await step('the list shows its hint as a tooltip', async () => {
      await list.hover({ position: { x: 200, y: 100 } });
      const tip = page.locator('.tooltip');
      await tip.waitFor();
      assert.equal(await tip.textContent(), '双击进行修改数据！');
      await page.mouse.move(5, 700);
      await tip.waitFor({ state: 'detached' });
    });

    await step('scrolling with the wheel shows every seed row by code, a screenful at a time', async () => {
      const codes = new Map();
      const visible = Number(await list.evaluate((el) => el._list.pic.visibleRows));
      let top = -1;
      for (let turn = 0; turn < 60 && codes.size < SEED_CODES.length; turn += 1) {
        const rows = await list.locator('.tl-row').evaluateAll((els) => els.map(
          (el) => [Number(el.dataset.row), el.firstChild.textContent]));
        assert.ok(rows.length <= visible + 1, `the page holds ${rows.length} rows, not only those in view`);
        for (const [index, code] of rows) codes.set(index, code);
        top = Number(await list.getAttribute('data-top'));
        await list.hover({ position: { x: 200, y: 150 } });
        await page.mouse.wheel(0, 100);
        await page.waitForFunction(([t, last]) => {
          const el = document.querySelector('[data-control="Tlst_Relation"]');
          return Number(el.dataset.top) !== t || t === last;
        }, [top, SEED_CODES.length - visible]);
      }
      assert.deepEqual([...codes.keys()].sort((a, b) => a - b).map((i) => codes.get(i)), SEED_CODES);
      // The scroll bar's thumb, dragged from the end back to the top, brings the first rows.
      const bar = await list.locator('.tl-vscroll').boundingBox();
      const thumb = await list.locator('.tl-vscroll').evaluate((el) => {
        const track = el.clientHeight - 2 * 17;
        const length = Math.max(track * el.clientHeight / el.scrollHeight, 8);
        return 17 + (track - length) * el.scrollTop / (el.scrollHeight - el.clientHeight) + length / 2;
      });
      await page.mouse.move(bar.x + bar.width / 2, bar.y + thumb);
      await page.mouse.down();
      await page.mouse.move(bar.x + bar.width / 2, bar.y + thumb - 150, { steps: 10 });
      await page.mouse.move(bar.x + bar.width / 2, bar.y, { steps: 5 });
      await page.mouse.up();
      await page.waitForFunction(() => document.querySelector('[data-control="Tlst_Relation"]').dataset.top === '0');
      await row(0).waitFor();
      assert.equal(await row(0).locator('.tl-cell').first().textContent(), '01');
    });

    await step('dragging a column\'s edge in the header resizes the column', async () => {
      const header = list.locator('.tl-hcell').nth(1);
      const before = await boxOf(header);
      assert.equal(before.width, 236);
      await page.mouse.move(before.x + before.width - 2, before.y + before.height / 2);
      await page.mouse.down();
      await page.mouse.move(before.x + before.width + 38, before.y + before.height / 2, { steps: 4 });
      await page.mouse.up();
      // The width comes back from the host's list, and the rows follow the header.
      await page.waitForFunction(() => document.querySelector('[data-control="Tlst_Relation"]')._list.pic.columns[1].width === 276);
      assert.equal((await boxOf(header)).width, 276);
      assert.equal((await boxOf(row(0).locator('.tl-cell').nth(1))).width, 276);
      await page.mouse.move(before.x + 276 - 2, before.y + before.height / 2);
      await page.mouse.down();
      await page.mouse.move(before.x + 236 - 2, before.y + before.height / 2, { steps: 4 });
      await page.mouse.up();
      await page.waitForFunction(() => document.querySelector('[data-control="Tlst_Relation"]')._list.pic.columns[1].width === 236);
    });

    await step('a double-click, a new pinyin code and Enter through to the save button saves it', async () => {
      await row(7).dblclick();
      await waitFocus('Edt_Spell');
      assert.equal(await spell.inputValue(), 'ZZ');
      assert.deepEqual(await spell.evaluate((el) => [el.selectionStart, el.selectionEnd]), [0, 2]);
      await page.keyboard.type('CZX');
      await page.keyboard.press('Enter');
      await waitFocus('Edt_Five');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('.client').dataset.activeControl === 'But_sav');
      assert.ok(await win.locator('[data-control="But_sav"]').evaluate((el) => el.classList.contains('focused')));
      await page.keyboard.press('Enter');
      const hint = page.locator('.hint');
      await hint.waitFor();
      assert.equal(await hint.textContent(), '22  \n长子\n修改成功！');
      await page.waitForFunction(() => document.querySelector('[data-control="Edt_Spell"]').disabled);
      assert.equal(await list.getAttribute('data-focused-row'), '7');
      assert.equal(await row(7).locator('.tl-cell').nth(2).textContent(), 'CZX');
      assert.ok(await spell.isDisabled(), 'the fields are read-only again (browse mode)');
      assert.equal(sqlite(database, "select spell from p_qsgx where relationcode = '22'"), 'CZX');
      await hint.waitFor({ state: 'detached' }); // it fades by itself
    });

    await step('a rejected field shows a modal alert; after it, the focus is back in the field', async () => {
      await row(7).dblclick();
      await waitFocus('Edt_Spell');
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Enter');
      const box = page.locator('.msgbox');
      await box.waitFor();
      assert.equal(await box.locator('.caption-text').textContent(), '提示');
      assert.equal(await box.locator('.msgbox-text').textContent(), '拼音码值输入无效！请重新选择');
      await page.keyboard.type('Q');
      await row(3).click({ force: true }); // the box is modal: the click does not reach the list
      assert.equal(await spell.inputValue(), '');
      assert.equal(await list.getAttribute('data-focused-row'), '7');
      await page.keyboard.press('Enter');
      await box.waitFor({ state: 'detached' });
      await waitFocus('Edt_Spell');
      assert.equal(await spell.inputValue(), '');
      assert.equal(sqlite(database, "select spell from p_qsgx where relationcode = '22'"), 'CZX');
    });

    await step('a character outside GB2312 is refused with a visible reason', async () => {
      await page.keyboard.type('Y');
      await page.waitForFunction(() => document.querySelector('[data-control="Edt_Spell"]').value === 'Y');
      await page.keyboard.insertText('😀');
      const notice = page.locator('.notice');
      await notice.waitFor();
      assert.match(await notice.textContent(), /“😀”不在 GB2312 字符集中/);
      await page.waitForFunction(() => document.querySelector('[data-control="Edt_Spell"]').value === 'Y');
      await row(0).click(); // moving the focus to another row ends the modification
      await page.waitForFunction(() => document.querySelector('[data-control="Edt_Spell"]').disabled);
      assert.equal(await spell.inputValue(), 'BR');
    });

    await step('Alt with an accelerator letter presses its button', async () => {
      await page.keyboard.press('Alt+M');
      await waitFocus('Edt_Spell');
      await row(7).click();
      await page.waitForFunction(() => document.querySelector('[data-control="Edt_Spell"]').disabled);
    });

    await step('F1 opens the help topic in a new tab', async () => {
      const [help] = await Promise.all([context.waitForEvent('page'), page.keyboard.press('F1')]);
      await help.waitForLoadState();
      // A short-lived ticket opens the help folder: the help tab holds no secret.
      assert.match(new URL(help.url()).pathname, /^\/help\/[0-9a-f]{32}\/RelationSet_bz\.htm$/);
      assert.equal(await help.title(), '亲属关系设置 - 帮助');
      const bare = await page.evaluate(async () => (await fetch('/help/RelationSet_bz.htm', { credentials: 'include' })).status);
      assert.equal(bare, 401, 'a help topic without its ticket');
      await help.close();
      assert.equal(await list.getAttribute('data-focused-row'), '7');
    });

    await step('the exit button and the close box hide the window; reopening without unsaved input gives a fresh one', async () => {
      await win.locator('[data-control="But_close"]').click();
      await win.waitFor({ state: 'detached' });
      assert.equal(await page.locator('.shelf-entry.open').count(), 0);
      await page.locator('.shelf-entry').click();
      await win.waitFor();
      assert.equal(await list.getAttribute('data-focused-row'), '0', 'the list was loaded anew');
      assert.equal(await client.getAttribute('data-active-control'), 'Tlst_Relation');
      assert.equal(await focusedControl(), 'Tlst_Relation', 'the list holds the page\'s focus, as it holds the window\'s');
      await win.locator('.close-box').click();
      await win.waitFor({ state: 'detached' });
      await page.locator('.shelf-entry').click();
      await win.waitFor();
      assert.equal(await row(7).locator('.tl-cell').nth(2).textContent(), 'CZX');
    });

    // ---- Typing ahead: bursts sent with no wait between keys, each compared with the same
    // keys sent 200 ms apart.
    const five = win.locator('[data-control="Edt_Five"]');
    const settle = () => page.waitForFunction(() => document.documentElement.dataset.pending === '0');
    const storedCodes = (index) => sqlite(database,
      `select spell || '/' || fivestrokes from p_qsgx where relationcode = '${SEED_CODES[index]}'`);
    await page.evaluate(() => {
      window.seenHints = [];
      new MutationObserver((changes) => {
        for (const change of changes) {
          for (const node of change.addedNodes) {
            if (node.classList && node.classList.contains('hint')) window.seenHints.push(node.textContent);
          }
        }
      }).observe(document.getElementById('float-layer'), { childList: true });
    });
    const cdp = await context.newCDPSession(page);
    async function play(keys, gap) {
      for (const key of keys) {
        if (key.startsWith('ime:')) {
          // An input method: the pinyin being composed, then the character committed.
          const [reading, text] = key.slice(4).split('=');
          await cdp.send('Input.imeSetComposition', { text: reading, selectionStart: reading.length, selectionEnd: reading.length });
          await cdp.send('Input.insertText', { text });
        } else {
          await page.keyboard.press(key);
        }
        if (gap) await page.waitForTimeout(gap);
      }
      await settle();
    }
    // What a burst left, relative to the row it began on.
    async function outcome(index, before) {
      const [storedSpell, storedFive] = storedCodes(index).split('/');
      return {
        stored: `${storedSpell}/${storedFive === before.split('/')[1] ? '(as before)' : storedFive}`,
        fields: `${await spell.inputValue()}/${(await five.inputValue()) === before.split('/')[1] ? '(as before)' : await five.inputValue()}`,
        active: await client.getAttribute('data-active-control'),
        focusedRow: Number(await list.getAttribute('data-focused-row')) - index,
        hints: (await page.evaluate(() => window.seenHints.splice(0))).map((h) => h.split('\n').pop()),
        box: await page.locator('.msgbox').count(),
      };
    }
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const bursts = [
      {
        name: 'Alt+M, two codes and Enter through to the save',
        keys: ['Alt+M', 'E', 'F', 'Enter', 'G', 'H', 'Enter', 'Enter'],
        expected: { stored: 'EF/GH', active: 'Tlst_Relation', focusedRow: 0, hints: ['修改成功！'], box: 0 },
      },
      {
        name: 'an empty pinyin code refused, keys typed into its box, Esc, then the right code',
        keys: ['Alt+M', 'Backspace', 'Enter', 'Q', 'W', 'Escape', 'X', 'Y', 'Enter', 'Enter', 'Enter'],
        expected: { stored: 'XY/(as before)', active: 'Tlst_Relation', focusedRow: 0, hints: ['修改成功！'], box: 0 },
      },
      {
        name: 'pasted text followed at once by Enter',
        clipboard: 'PQ',
        keys: ['Alt+M', 'Control+V', 'Enter', 'Enter', 'Enter'],
        expected: { stored: 'PQ/(as before)', active: 'Tlst_Relation', focusedRow: 0, hints: ['修改成功！'], box: 0 },
      },
      {
        name: 'a character from the input method right after Enter',
        start: 'Edt_Spell',
        keys: ['A', 'Enter', 'ime:yin=音', 'Enter', 'Enter'],
        expected: { stored: 'A/音', active: 'Tlst_Relation', focusedRow: 0, hints: ['修改成功！'], box: 0 },
      },
    ];
    let burstRow = 10;
    for (const burst of bursts) {
      await step(`typed ahead: ${burst.name}, the same at full speed as slowly`, async () => {
        const results = [];
        for (const gap of [0, 200]) {
          const index = burstRow;
          burstRow += 1;
          if (burst.start === 'Edt_Spell') {
            await row(index).dblclick();
            await waitFocus('Edt_Spell');
          } else {
            await row(index).click();
          }
          await settle();
          if (burst.clipboard) await page.evaluate((t) => navigator.clipboard.writeText(t), burst.clipboard);
          const before = storedCodes(index);
          await play(burst.keys, gap);
          // The hint comes with the save's answer; give a slow run's last one its moment.
          if (burst.expected.hints.length) await page.waitForFunction(() => window.seenHints.length > 0);
          results.push(await outcome(index, before));
        }
        const [fast, slow] = results;
        if (process.env.E2E_DEBUG) console.log(JSON.stringify(results));
        for (const [key, value] of Object.entries(burst.expected)) assert.deepEqual(fast[key], value, key);
        assert.deepEqual(fast, slow);
      });
    }

    await step('after a save, with no click, ArrowDown and Alt+M go on with the next row', async () => {
      const index = burstRow - 1;
      assert.equal(await list.getAttribute('data-focused-row'), String(index));
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction((i) => document.querySelector('[data-control="Tlst_Relation"]').dataset.focusedRow === String(i), index + 1);
      await page.keyboard.press('Alt+M');
      await waitFocus('Edt_Spell');
      await page.keyboard.type('KK');
      for (const _ of [1, 2, 3]) await page.keyboard.press('Enter');
      await settle();
      await page.waitForFunction(() => window.seenHints.length > 0);
      assert.deepEqual(await page.evaluate(() => window.seenHints.splice(0)).then((h) => h.map((t) => t.split('\n').pop())), ['修改成功！']);
      assert.equal(storedCodes(index + 1).split('/')[0], 'KK');
      assert.equal(await client.getAttribute('data-active-control'), 'Tlst_Relation');
    });

    await step('the focused row shows a dotted focus rectangle only while the list has the focus', async () => {
      const rect = list.locator('.tl-row.focus-rect');
      const focusedRow = await list.getAttribute('data-focused-row');
      assert.equal(await rect.count(), 1);
      assert.equal(await rect.getAttribute('data-row'), focusedRow);
      assert.equal(await rect.evaluate((el) => getComputedStyle(el, '::after').borderTopStyle), 'dotted');
      await page.keyboard.press('Alt+M');
      await waitFocus('Edt_Spell');
      assert.equal(await rect.count(), 0);
      await page.keyboard.press('Tab');
      await waitFocus('Edt_Five');
      assert.equal(await rect.count(), 0);
      await row(Number(focusedRow)).click();
      await settle();
      assert.equal(await rect.count(), 1);
    });

    await step('a save keeps the saved row on its screen line across the reload', async () => {
      await list.hover({ position: { x: 200, y: 150 } });
      await page.mouse.wheel(0, 1000); // some 30 rows down
      await settle();
      const top = await list.getAttribute('data-top');
      assert.ok(Number(top) >= 20, `the list scrolled (top row ${top})`);
      const index = Number(top) + 10;
      const y = (await row(index).boundingBox()).y;
      await row(index).dblclick();
      await waitFocus('Edt_Spell');
      await page.keyboard.type('SC');
      for (const _ of [1, 2, 3]) await page.keyboard.press('Enter');
      await settle();
      await page.waitForFunction(() => window.seenHints.length > 0);
      await page.evaluate(() => window.seenHints.splice(0));
      assert.equal(storedCodes(index).split('/')[0], 'SC');
      assert.equal(await list.getAttribute('data-focused-row'), String(index));
      assert.equal(await list.getAttribute('data-top'), top);
      assert.equal((await row(index).boundingBox()).y, y);
    });

    // ---- Assistive technology: nothing of impact serious or critical for axe-core in the
    // list, in editing, in a message box and on the help page; the accessibility node that
    // has the focus follows the window's focus.
    const axeFinds = async (target, what) => {
      await target.evaluate(axeSource);
      const found = await target.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
        .violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
      assert.deepEqual(found, [], what);
    };
    // The focused node of the page's accessibility tree, as a screen reader is told of it.
    const focusedNode = async () => {
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const focused = nodes.filter((n) => (n.properties || []).some((p) => p.name === 'focused' && p.value.value));
      let node = focused[focused.length - 1];
      // A grid that holds the focus hands it on to its active descendant, the focused row.
      const active = node && (node.properties || []).find((p) => p.name === 'activedescendant');
      if (active) {
        const target = active.value.relatedNodes?.[0]?.backendDOMNodeId;
        node = nodes.find((n) => n.backendDOMNodeId === target) || node;
      }
      return node ? { role: node.role?.value, name: node.name?.value ?? '' } : null;
    };
    const focusIs = async (role, name, what) => {
      await settle();
      let node = null;
      for (let tries = 0; tries < 50; ++tries) {
        node = await focusedNode();
        if (node && node.role === role && (name instanceof RegExp ? name.test(node.name) : node.name === name)) return;
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.fail(`${what}: the focused node is ${JSON.stringify(node)}, not a ${role} named ${name}`);
    };
    const rowText = async (index) => (await row(index).locator('.tl-cell').allTextContents()).join(' ');
    // Rows on the screen where the list stands now.
    let first = 0;

    await step('assistive technology: the list is a grid whose focused row is announced, and axe finds nothing serious', async () => {
      first = Number(await list.getAttribute('data-top')) + 2;
      await row(first).click();
      await settle();
      assert.equal(await list.getAttribute('role'), 'grid');
      assert.equal(await list.getAttribute('aria-activedescendant'), await row(first).getAttribute('id'));
      assert.equal(await row(first).getAttribute('aria-rowindex'), String(first + 2), 'counted after the header');
      assert.equal(await list.getAttribute('aria-rowcount'), String(Number(await list.getAttribute('data-count')) + 1));
      await focusIs('row', await rowText(first), 'the clicked row');
      await axeFinds(page, 'the list');
      await page.keyboard.press('ArrowDown');
      await focusIs('row', await rowText(first + 1), 'after ArrowDown');
    });

    await step('assistive technology: Tab, Alt+M and a save move the announced focus with the window\'s', async () => {
      await page.keyboard.press('Tab');
      await settle();
      const active = await client.getAttribute('data-active-control');
      const caption = await win.locator(`[data-control="${active}"]`).getAttribute('aria-label');
      await focusIs('button', caption, `Tab onto ${active}`);
      await page.keyboard.press('Alt+M');
      await waitFocus('Edt_Spell');
      await focusIs('textbox', '拼音码', 'Alt+M into the pinyin field');
      await axeFinds(page, 'editing');
      await page.keyboard.press('Enter');
      await focusIs('textbox', '五笔码', 'Enter into the wubi field');
      await page.keyboard.press('Enter');
      await focusIs('button', '保存(S)', 'Enter onto the save button');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.seenHints.length > 0);
      await page.evaluate(() => window.seenHints.splice(0));
      await focusIs('row', await rowText(first + 1), 'after the save, the saved row');
      assert.match(await page.locator('#announcer').textContent(), /修改成功！/, 'the hint is read out');
    });

    await step('assistive technology: a message box is a dialog named by its title, and axe finds nothing serious', async () => {
      await page.keyboard.press('Alt+M');
      await waitFocus('Edt_Spell');
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Enter');
      const box = page.locator('.msgbox');
      await box.waitFor();
      assert.equal(await box.getAttribute('role'), 'alertdialog');
      await focusIs('button', '确定', 'the box\'s own button');
      await axeFinds(page, 'a message box');
      const named = await box.evaluate((el) => [document.getElementById(el.getAttribute('aria-labelledby')).textContent,
        document.getElementById(el.getAttribute('aria-describedby')).textContent]);
      assert.deepEqual(named, ['提示', '拼音码值输入无效！请重新选择']);
      await page.keyboard.press('Enter');
      await box.waitFor({ state: 'detached' });
      await waitFocus('Edt_Spell');
      await page.keyboard.press('Escape');
      await row(first + 1).click();
      await settle();
    });

    await step('assistive technology: axe finds nothing serious on the help page', async () => {
      const [help] = await Promise.all([context.waitForEvent('page'), page.keyboard.press('F1')]);
      await help.waitForLoadState();
      await axeFinds(help, 'the help page');
      await help.close();
      await page.bringToFront();
    });

    await step('a state answered while the host waits for its database shows so, until the next answer', async () => {
      // The host's answer from its last picture while a statement waits for the server,
      // as the screen gives it (WaitingAnswers), once. Nothing is out before: a request that
      // waited past a second would have the page peek beside it and take the routed answer.
      await settle();
      assert.equal(await page.evaluate(() => document.visibilityState), 'visible');
      let answered = 0;
      await page.route('**/api/state*', (route) => {
        answered += 1;
        return route.fulfill({ status: 200, contentType: 'application/json', body: '{"waiting":true}' });
      }, { times: 1 });
      const windowsBefore = await page.locator('.window').count();
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      await page.locator('#db-waiting').waitFor({ state: 'visible' });
      assert.equal(answered, 1);
      assert.match(await page.locator('#db-waiting').textContent(), /正在等待数据库/);
      assert.equal(await page.locator('.window').count(), windowsBefore, 'the windows stay as drawn');
      // The page asks again by itself; the host's own answer takes the note away.
      await page.locator('#db-waiting').waitFor({ state: 'hidden', timeout: 5000 });
      await settle();
    });

    await step('the page met no script error', async () => {
      assert.deepEqual(pageErrors, []);
    });

    await step('a second tab takes the screen over; the first shows so and takes it back with its button', async () => {
      const second = await context.newPage();
      second.on('pageerror', (error) => pageErrors.push(error.message));
      await second.goto(url);
      const secondWin = second.locator('.window[data-caption="亲属关系设置"]');
      const secondList = secondWin.locator('[data-control="Tlst_Relation"]');
      await secondList.waitFor();
      const top = Number(await secondList.getAttribute('data-top'));
      await secondList.locator(`.tl-row[data-row="${top + 1}"]`).dblclick();
      await second.waitForFunction(() => document.activeElement?.dataset?.control === 'Edt_Spell');
      await second.keyboard.type('TT');
      await second.waitForFunction(() => document.documentElement.dataset.pending === '0');
      // The first tab's click would end the second tab's modification: it reaches no window.
      // (The first tab may know already, from a poll: then its notice covers the window.)
      const notice = page.locator('#elsewhere');
      await row(top + 4).click({ force: true });
      await notice.waitFor();
      assert.equal(await notice.locator('p').textContent(), '主机的屏幕已在另一个标签页中打开，此页不再接受输入。');
      for (const _ of [1, 2, 3]) await second.keyboard.press('Enter');
      await second.waitForFunction(() => document.documentElement.dataset.pending === '0');
      assert.equal(storedCodes(top + 1).split('/')[0], 'TT');
      assert.equal(await secondList.getAttribute('data-focused-row'), String(top + 1));
      // The first tab takes the screen back; the second learns it with its next request.
      await page.locator('#take-back').click();
      await notice.waitFor({ state: 'hidden' });
      await page.waitForFunction((r) => document.querySelector('[data-control="Tlst_Relation"]').dataset.focusedRow === r, String(top + 1));
      // The rows are drawn anew with each answer while the second tab still polls, so the row
      // is clicked where it lies rather than once it has stood still for two frames.
      await row(top + 3).click({ force: true });
      await page.waitForFunction((r) => document.querySelector('[data-control="Tlst_Relation"]').dataset.focusedRow === r, String(top + 3));
      await second.locator('#elsewhere').waitFor();
      await second.close();
    });

    await step('quitting with typed, unsaved input asks first; 取消 keeps the host and the input', async () => {
      const top = Number(await list.getAttribute('data-top'));
      await row(top + 2).dblclick();
      await waitFocus('Edt_Spell');
      await page.keyboard.type('QQ');
      await settle();
      await page.locator('#shelf-quit').click();
      const box = page.locator('.msgbox');
      await box.waitFor();
      assert.equal(await box.locator('.caption-text').textContent(), '确认');
      assert.equal(await box.locator('.msgbox-text').textContent(), '有未保存的修改，确定退出主机吗？');
      assert.deepEqual(await box.locator('.button').allTextContents(), ['确定', '取消']);
      await box.locator('.button[data-caption="取消"]').click();
      await box.waitFor({ state: 'detached' });
      await settle();
      assert.equal(host.child.exitCode, null, 'the host runs on');
      assert.equal(await spell.inputValue(), 'QQ');
      await page.locator('#shelf-quit').click();
      await box.waitFor();
      await page.keyboard.press('Escape');
      await box.waitFor({ state: 'detached' });
      await settle();
      assert.equal(host.child.exitCode, null, 'the host runs on');
      await row(top + 3).click(); // the input goes with the modify mode
      await settle();
    });

    await step('the shelf\'s quit without typed input frees the window and ends the host at once', async () => {
      await page.locator('#shelf-quit').click();
      await page.locator('#banner.final').waitFor();
      const { code, signal } = await host.exited;
      assert.equal(signal, null);
      assert.equal(code, 0, host.errors());
    });

    await step('the private page the host opens on a desktop leads the browser to the shelf', async () => {
      const runtime = path.join(home, 'runtime');
      mkdirSync(runtime, { mode: 0o700 });
      const desktopHost = startHost(home, runtime);
      try {
        const address = await desktopHost.address;
        const file = path.join(runtime, 'kestrum', `screen-${desktopHost.child.pid}.html`);
        // The page is written just after the address is printed.
        for (let i = 0; i < 100 && !existsSync(file); i += 1) await new Promise((r) => setTimeout(r, 50));
        assert.ok(existsSync(file), `no page at ${file}: ${desktopHost.errors()}`);
        // A browser comes from a file: it calls the navigation cross-site.
        const opened = await context.newPage();
        await opened.goto(`file://${file}`);
        await opened.locator('.shelf-entry').first().waitFor();
        assert.equal(opened.url(), new URL('/', address).href);
        await opened.close();
      } finally {
        desktopHost.child.kill('SIGTERM');
        await desktopHost.exited;
      }
      assert.ok(!existsSync(path.join(runtime, 'kestrum', `screen-${desktopHost.child.pid}.html`)));
    });
  } finally {
    await browser.close();
    if (host.child.exitCode === null && host.child.signalCode === null) host.child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
}

main().then(() => {
  console.log(`PASS: ${passed} steps`);
  process.exit(0);
}, (error) => {
  console.error(`FAIL: ${error.stack || error}`);
  process.exit(1);
});
