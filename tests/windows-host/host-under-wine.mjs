// kestrum-host.exe as a user on Windows runs it, under Wine: the modules it finds, the codes of
// a name given in Chinese on the command line, the database initdb creates, and the screen:
// the printed address's token traded for a tab secret, the relation window opened over that
// database and its list as the page would draw it, then the host quit from the screen.
//   node host-under-wine.mjs --wine WINE-RUN --host HOST.exe --data-home WINDOWS-PATH
//        --expect-modules WINDOWS-PATH --expect-database WINDOWS-PATH [--env NAME=VALUE]...
//        [--fresh FOLDER]
// FOLDER (a path of this machine) is removed first, so that initdb finds no database there.
// WINE-RUN runs a Windows program (the build's wine-run, or wine64 with WINEPREFIX set).
// Every line the host prints must end in CRLF, as a Windows console program's do.
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import assert from 'node:assert/strict';

const args = process.argv.slice(2);
const option = (name, many = false) => {
    const values = [];
    for (let i = 0; i < args.length; ++i) if (args[i] === name) values.push(args[++i]);
    if (!many && values.length !== 1) throw new Error(`give ${name} once`);
    return many ? values : values[0];
};
const wine = option('--wine');
const host = option('--host');
const expectedModules = option('--expect-modules');
const expectedDatabase = option('--expect-database');
const env = { ...process.env };
for (const pair of option('--env', true)) {
    const at = pair.indexOf('=');
    env[pair.slice(0, at)] = pair.slice(at + 1);
}

for (const folder of option('--fresh', true)) rmSync(folder, { recursive: true, force: true });

let failures = 0;
const check = (name, test) => {
    try {
        test();
        console.log(`ok ${name}`);
    } catch (error) {
        ++failures;
        console.log(`FAILED ${name}\n${error.message}`);
    }
};

// Runs the host to its end: its exit status and what it printed (standard output and error).
function run(hostArgs) {
    return new Promise((resolve, reject) => {
        const child = spawn(wine, [host, ...hostArgs], { env });
        const out = [];
        child.stdout.on('data', (chunk) => out.push(chunk));
        child.stderr.on('data', (chunk) => out.push(chunk));
        const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
        timer.unref();
        child.on('error', reject);
        child.on('close', (status) => {
            clearTimeout(timer);
            resolve({ status, out: Buffer.concat(out).toString('utf8') });
        });
    });
}

const modules = await run(['modules']);
check('modules lists Pelmora.dll from the modules folder beside the host', () => {
    assert.equal(modules.status, 0, modules.out);
    assert.equal(modules.out, `Modules in ${expectedModules}:\r\n` +
        '  Pelmora.dll: Pelmora,Basic(基础设置),RelSet(亲属关系设置),2(8),P1\r\n');
});

// The name reaches the host as UTF-16 and is printed back as UTF-8: the ANSI code page
// (Windows-1252 in Wine's default set-up) holds neither character.
const codes = await run(['codes', '长女']);
check('codes takes a Chinese argument and prints it with its codes', () => {
    assert.equal(codes.status, 0, codes.out);
    assert.equal(codes.out, '长女\tZN\tTV\r\n');
});

const initdb = await run(['initdb']);
check('initdb creates the SQLite database in the user\'s data folder', () => {
    assert.equal(initdb.status, 0, initdb.out);
    assert.equal(initdb.out, `Created the SQLite database ${expectedDatabase}: ` +
        'table p_qsgx with 84 standard relations.\r\n');
});

// The screen: started with any free port and no browser, it prints its address.
const serve = spawn(wine, [host, 'serve', '--port', '0', '--no-browser'], { env });
let printed = '';
serve.stderr.on('data', (chunk) => { printed += chunk.toString('utf8'); });
const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed:\n${printed}`)), 120000);
    timer.unref();
    serve.stdout.on('data', (chunk) => {
        printed += chunk.toString('utf8');
        const found = /Open (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]+)\r\n/.exec(printed);
        if (found) {
            clearTimeout(timer);
            resolve({ base: found[1], port: found[2], token: found[3] });
        }
    });
    serve.on('close', (status) => reject(new Error(`the host ended (${status}):\n${printed}`)));
});
const ended = new Promise((resolve) => serve.on('close', resolve));
const origin = `http://127.0.0.1:${address.port}`;

const opening = await fetch(`${address.base}api/tab`, {
    method: 'POST', headers: { 'Kestrum-Token': address.token, Origin: origin,
                               'Content-Type': 'application/json' }, body: '{}' });
const secret = opening.status === 200 ? (await opening.json()).secret : '';
check('the screen trades the printed token for a tab secret', () => {
    assert.equal(opening.status, 200);
    assert.match(secret, /^[0-9a-f]{16,}$/);
});
const tab = { 'Kestrum-Tab-Secret': secret, Origin: origin, 'Content-Type': 'application/json' };

const findPicture = (pictures, id) => {
    for (const picture of pictures) {
        if (picture.id === id) return picture;
        const inside = picture.children ? findPicture(picture.children, id) : null;
        if (inside) return inside;
    }
    return null;
};
const opened = await fetch(`${address.base}api/open`, {
    method: 'POST', headers: tab, body: JSON.stringify({ entry: 0, since: -1 }) });
const state = opened.status === 200 ? await opened.json() : {};
check('the relation window opens over the database with its 84 relations', () => {
    assert.equal(opened.status, 200);
    assert.equal(state.windows.length, 1);
    const list = findPicture(state.windows[0].controls, 'Tlst_Relation');
    assert.ok(list, 'no relation list in the window');
    assert.equal(list.count, 84);
    assert.equal(list.focusedRow, 0);
});
const refused = await fetch(`${address.base}api/state`, { headers: { Origin: origin } });
check('a request without the tab secret is refused', () => assert.notEqual(refused.status, 200));

const quit = await fetch(`${address.base}api/quit`, { method: 'POST', headers: tab, body: '{}' });
const status = await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 60000, 'running'))]);
check('the screen\'s quit stops the host after it freed the window', () => {
    assert.equal(quit.status, 200);
    assert.equal(status, 0, printed);
    assert.match(printed, /Stopping: freeing the windows\.\r\n/);
});
if (status === 'running') serve.kill('SIGKILL');

console.log(failures === 0 ? 'all checks passed' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
