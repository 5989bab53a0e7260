// The page in each of three browser engines, as a user uses it: every
// fixture chosen through the file input, what the page finds and every
// download compared byte for byte with the native tool's, the same file
// chosen twice read twice, a file fixed and edited, and an accessibility pass with axe-core that
// fails on any violation.
//
//     node engines_test.js chromium|firefox|webkit served|file
//
// served: the page from a tiny server on 127.0.0.1; file: opened from its
// file, as a double click opens it. Environment: PAGE, the built
// targyak.html; TARGYAK, the native tool; TARGYAK_XLSX, one with .xlsx, for
// the workbooks in and out; FIXTURES, the data files. Exit 0 passes,
// anything else fails.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {pathToFileURL} = require('node:url');
const b = require('./browser.js');
const {engines, sleep} = require('./engines.js');
const {workbookParts} = require('./zip.js');

const fixtures = process.env.FIXTURES;
let failures = 0;

function same(what, got, expected) {
    try {
        assert.deepEqual(got, expected);
    } catch (e) {
        failures++;
        console.log(`FAIL: ${what}\n${e.message}\n`);
    }
}

// Waits until fn, run in the page, gives something true.
async function until(d, fn, ...args) {
    for (const started = Date.now(); Date.now() - started < 120000; await sleep(25)) {
        if (await d.run(fn, ...args)) return;
    }
    throw new Error(`waited two minutes for ${fn}`);
}

// Line n's row drawn in the file's view, and no draw under way there.
const drawn = (n) => document.getElementById('lines').getAttribute('aria-busy') === 'false' &&
    document.querySelector(`.lines-window .row[data-line="${n}"]`) !== null;

const counters = () => ({opened: Number(document.body.dataset.opened || 0),
                         checked: Number(document.body.dataset.checked || 0),
                         converted: Number(document.body.dataset.converted || 0)});

async function load(d, file) {
    const before = await d.run(counters);
    await d.upload('#file', file);
    await until(d, (n) => Number(document.body.dataset.opened || 0) > n, before.opened);
    const decided = await d.run(() => document.getElementById('layout').value !== '' &&
                                      document.getElementById('encoding').value !== '');
    if (decided) await until(d, (n) => Number(document.body.dataset.checked || 0) > n, before.checked);
    return decided;
}

async function choose(d, layout, encoding) {
    for (const [id, value] of [['layout', layout], ['encoding', encoding]]) {
        const before = await d.run(counters);
        const changed = await d.run((i, v) => {
            const select = document.getElementById(i);
            if (select.value === v) return false;
            select.value = v;
            select.dispatchEvent(new Event('change'));
            return document.getElementById('layout').value !== '' &&
                   document.getElementById('encoding').value !== '';
        }, id, value);
        if (changed) await until(d, (n) => Number(document.body.dataset.checked || 0) > n, before.checked);
    }
}

// Every finding the page lists ("Show more" pressed until none is left),
// and its summary.
function shown() {
    const more = document.getElementById('more');
    while (!more.hidden) more.click();
    return {
        findings: [...document.querySelectorAll('#findings li')].map((li) => ({
            line: Number(li.dataset.line), column: Number(li.dataset.column),
            severity: li.dataset.severity, code: li.dataset.code,
            message: li.querySelector('.message').textContent,
            label: li.querySelector('.badge').textContent})),
        summary: document.getElementById('summary').textContent,
    };
}

// The page's saves caught: each Blob it saves is kept, and no download
// starts (the engines' download prompts differ).
function catchSaves() {
    window.saved = [];
    const create = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => {
        window.saved.push(blob);
        return create(blob);
    };
    HTMLAnchorElement.prototype.click = function () {};
}

async function lastSaved() {
    const blob = window.saved.pop();
    if (!blob) return null;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(text);
}

async function convert(d, target, crlf, skipBad) {
    const before = await d.run(counters);
    await d.run((t, c, s) => {
        for (const [id, on] of [['crlf', c], ['skip-bad', s]]) {
            const box = document.getElementById(id);
            if (box.checked !== on) box.click();
        }
        document.querySelector(`#targets button[data-target="${t}"]`).click();
    }, target, crlf, skipBad);
    await until(d, (n) => Number(document.body.dataset.converted || 0) > n, before.converted);
    const message = await d.run(() => {
        const m = document.getElementById('download-message');
        return {refused: m.classList.contains('refused'), lead: (m.querySelector('p') || m).textContent,
                items: [...m.querySelectorAll('li')].map((li) => li.textContent)};
    });
    const saved = message.refused ? null : await d.run(lastSaved);
    return {message, saved: saved === null ? null : Buffer.from(saved, 'base64')};
}

const targetOptions = (target) => (target === 'csv-excel' ? ['-t', 'csv', '--excel'] : ['-t', target]);

async function compareFixtures(d) {
    const names = fs.readdirSync(fixtures).filter((n) => /\.(txt|csv|json|xlsx)$/.test(n)).sort();
    const targets = await d.run(() => [...document.querySelectorAll('#targets button')]
                                          .map((x) => x.dataset.target));
    for (const name of names) {
        const file = path.join(fixtures, name);
        const r = b.runNative(['check', file]);
        const line = r.err.split('\n').find((l) => l.startsWith(`targyak: ${file}: `)) || '';
        const detected = /layout (\w+)/.exec(line);
        const page = /(?:^|, )code page ([\w-]+)/.exec(line);
        const decided = await load(d, file);
        same(`${name}: the page decides where the command line does`, decided, r.status !== 2);
        // Where the layout is to be chosen, the file's first lines to judge by.
        const preview = await d.run(() => (document.getElementById('layout').value === ''
            ? document.getElementById('preview-lines').textContent : null));
        if (preview !== null) {
            const head = fs.readFileSync(file).subarray(0, 8192);
            let text;
            try {
                text = new TextDecoder('utf-8', {fatal: true}).decode(head, {stream: true});
            } catch (e) {
                text = new TextDecoder('windows-1250').decode(head);
            }
            same(`${name}: its first lines shown`, preview,
                 text.split('\n').slice(0, 12).map((l) => l.replace(/\r$/, '')).join('\n'));
        }
        let layout = detected ? detected[1] : 'spaced';
        let encoding = page ? page[1] : 'windows-1250';
        const json = layout === 'json';
        // JSON is converted to the command line's default code page.
        if (!decided || json) await choose(d, layout, encoding);
        [layout, encoding] = await d.run(() => [document.getElementById('layout').value,
                                                document.getElementById('encoding').value]);
        const given = layout === 'json' || layout === 'xlsx' ? ['-l', layout]
                                                             : ['-l', layout, '-e', encoding];
        const {findings, summary} = await d.run(shown);
        const found = b.runNative(['check', ...given, '--format', 'json', file]).out.toString('utf8')
                         .split('\n').filter((l) => l).map((l) => JSON.parse(l));
        found.pop();
        same(`${name}: findings`, findings.map(({label, ...f}) => f),
             found.map(({line: l, column, severity, code, message}) =>
                 ({line: l, column, severity, code, message})));
        same(`${name}: told apart by their labels`, findings.map((f) => f.label),
             found.map((f) => (f.severity === 'error' ? '✖ error' : '▲ warning')));
        const text = b.runNative(['check', ...given, file]).out.toString('utf8');
        same(`${name}: summary`, `${file}: ${summary}`, text.trimEnd().split('\n').pop());
        // The data files downloaded: in the file's own code page from a data
        // file, in windows-1250 from a table, as convert writes them.
        const dataEncoding = await d.run(() => document.getElementById('data-encoding').value);
        const tableIn = !['fixed', 'spaced'].includes(layout);
        same(`${name}: the code page of the data files downloaded`, dataEncoding,
             tableIn ? 'windows-1250' : encoding);
        for (const target of targets) {
            const dataOut = target === 'fixed' || target === 'spaced';
            for (const [crlf, skipBad] of [[false, false], [true, true]]) {
                const options = [...given, ...targetOptions(target), ...(crlf ? ['--crlf'] : []),
                                 ...(skipBad ? ['--skip-bad'] : []),
                                 ...(tableIn && dataOut ? ['--to-encoding', dataEncoding] : [])];
                const what = `${name} ${options.join(' ')}`;
                const n = b.runNative(['convert', ...options, file]);
                const said = n.err.trimEnd().split('\n');
                const last = said[said.length - 1].replace(/^targyak: /, '');
                const {message, saved} = await convert(d, target, crlf, skipBad);
                if (n.status === 1 && !skipBad) {
                    same(`${what}: refused`, message.refused, true);
                    same(`${what}: refusal`, message.lead, last);
                    const cannot = said.filter((l) => l.includes(': error: cannot write'))
                        .map((l) => /:(\d+):\d+: error: (.*)$/.exec(l))
                        .map((m) => `line ${m[1]}: ${m[2]}`);
                    same(`${what}: records refused`, message.items, cannot.slice(0, 20));
                } else {
                    same(`${what}: the native tool's conversion`, n.status === 2 ? n.err : 'made', 'made');
                    same(`${what}: saved`, message.refused, false);
                    // A workbook's parts, the time it was made masked.
                    if (target === 'xlsx') same(`${what}: workbook`, workbookParts(saved), workbookParts(n.out));
                    else same(`${what}: bytes`, saved, n.out);
                }
            }
        }
    }
}

// A workbook's view: its rows as rows, its cells side by side, the
// finding's cell marked (the native tool's row and cell number).
async function workbookView(d) {
    const file = path.join(fixtures, 'libreoffice.xlsx');
    await load(d, file);
    const found = b.runNative(['check', '--format', 'json', file]).out.toString('utf8')
                     .split('\n').filter((l) => l).map((l) => JSON.parse(l));
    const f = found[0];
    await d.run(() => document.querySelector('#findings li button').click());
    await until(d, drawn, f.line);
    const row = await d.run((line) => {
        const r = document.querySelector(`#lines-window .row[data-line="${line}"]`);
        const cells = [...r.querySelectorAll('.cell')];
        return {cells: cells.map((c) => c.textContent), marked: cells.findIndex((c) => c.tagName === 'MARK'),
                count: document.getElementById('line-count').textContent,
                where: document.querySelector('#findings li .where').textContent};
    }, f.line);
    same('a workbook: its row as cells', row.cells, ['szilva, kék', '1', '2', 'x']);
    same('a workbook: the finding\'s cell marked', row.marked, f.column - 1);
    same('a workbook: rows counted', row.count, '(4 rows)');
    same('a workbook: the finding at its row and cell', row.where, `row ${f.line}, cell ${f.column}`);
}

// Chosen again, the same file is read again (the input would not tell a
// change otherwise).
async function sameFileTwice(d) {
    const file = path.join(fixtures, 'spaced-problems.txt');
    await load(d, file);
    const before = await d.run(counters);
    await load(d, file);
    const after = await d.run(counters);
    same('the same file chosen twice is read twice', after.opened, before.opened + 1);
}

// A file that is no text of records is refused in one line, as the
// command line refuses it, and not checked.
async function notAData(d) {
    const file = path.join(fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'targyak-png-')),
                           'picture.png');
    fs.writeFileSync(file, Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489',
                                       'hex'));
    const before = await d.run(counters);
    await d.upload('#file', file);
    await until(d, (n) => Number(document.body.dataset.opened || 0) > n, before.opened);
    const said = await d.run(() => [...document.querySelectorAll('#detected li')].map((li) => li.textContent));
    const native = b.runNative(['check', file]);
    same('a PNG: refused in one line', said,
         [`The file is refused: ${native.err.trim().replace(`targyak: ${file}: `, '')}.`]);
    same('a PNG: the command line refuses it', native.status, 2);
    same('a PNG: not checked', await d.run(() => document.getElementById('result').hidden), true);
    fs.rmSync(path.dirname(file), {recursive: true, force: true});
}

// A file with a byte-order mark, a tab, two spaces, a blank line, CR LF
// line ends, a run-on line and a final Ctrl-Z fixed with the page's buttons
// as check --fix fixes it; then the run-on line edited by hand (a double
// click, Enter), and the download "this file, fixed" the fixed bytes with
// that line changed alone. Another file opened asks first.
async function editing(d) {
    const folder = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'targyak-edit-'));
    const file = path.join(folder, 'prices.txt');
    const bytes = Buffer.from('\xef\xbb\xbfalma 3 250 1500\r\nk\xf6rte\t2 100 900\r\n' +
                              'szilva  1 2 3\r\n\r\ndio 4 120 300\r\nmeggy 5 5\r\n\x1a', 'latin1');
    fs.writeFileSync(file, bytes);
    await load(d, file);
    await choose(d, 'spaced', 'windows-1250');
    const changes = () => d.run(() => Number(document.body.dataset.changed || 0));
    const labels = await d.run(() => [...document.querySelectorAll('#findings button.fix')]
        .map((x) => x.textContent));
    same('the fixes say what they do', labels.includes('Fix: remove the byte-order mark') &&
         labels.includes('Fix: remove the blank line'), true);
    // One fix by its button, then every safe one until none is left.
    let before = await changes();
    await d.run(() => document.querySelector('#findings li[data-code="blank-line"] button.fix').click());
    await until(d, (n) => Number(document.body.dataset.changed || 0) > n, before);
    for (let round = 0; round < 4; ++round) {
        if (await d.run(() => document.getElementById('fix-safe').disabled)) break;
        before = await changes();
        await d.run(() => document.getElementById('fix-safe').click());
        await until(d, (n) => Number(document.body.dataset.changed || 0) > n, before);
    }
    const native = path.join(folder, 'native.txt');
    fs.writeFileSync(native, bytes);
    b.runNative(['check', '-l', 'spaced', '-e', 'windows-1250', '--fix', native]);
    const nativeFixed = fs.readFileSync(native);
    const saveFixed = async () => {
        const n = await d.run(counters);
        await d.run(() => document.getElementById('save-fixed').click());
        await until(d, (c) => Number(document.body.dataset.converted || 0) > c, n.converted);
        return Buffer.from(await d.run(lastSaved), 'base64');
    };
    same('fixed with the buttons as check --fix fixes it', (await saveFixed()).toString('latin1'),
         nativeFixed.toString('latin1'));
    // The run-on line, by hand.
    const lines = nativeFixed.toString('latin1').split('\r\n');
    const n = lines.indexOf('meggy 5 5') + 1;
    before = await changes();
    await until(d, drawn, n);
    await d.run((line) => {
        const row = document.querySelector(`.lines-window .row[data-line="${line}"]`);
        row.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));
    }, n);
    await until(d, () => document.querySelector('.lines-window input.edit') !== null);
    await d.run(() => {
        const input = document.querySelector('.lines-window input.edit');
        input.value = 'meggy 5 5 5';
        input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
    });
    await until(d, (c) => Number(document.body.dataset.changed || 0) > c, before);
    const {summary} = await d.run(shown);
    lines[n - 1] = 'meggy 5 5 5';
    same('the file edited: the fixed bytes, that line changed alone',
         (await saveFixed()).toString('latin1'), lines.join('\r\n'));
    same('then no problems', summary, '5 records, no problems');
    // Undone: a change not downloaded, and another file asks before.
    await d.run(() => document.getElementById('undo').click());
    await until(d, () => document.getElementById('changes').textContent !== '');
    await d.run(() => {
        window.asked = 0;
        window.confirm = () => ++window.asked > 0;
    });
    await load(d, path.join(fixtures, 'spaced-problems.txt'));
    same('asked before dropping the change', await d.run(() => window.asked), 1);
    fs.rmSync(folder, {recursive: true, force: true});
}

// Waits until line n's row is drawn, no draw is under way, and none came
// between two looks: a click then lands on the row that stays.
async function still(d, n) {
    let before = null;
    for (const started = Date.now(); Date.now() - started < 120000; await sleep(25)) {
        const now = await d.run((line) => {
            const r = document.querySelector(`.lines-window .row[data-line="${line}"]`);
            const busy = document.getElementById('lines').getAttribute('aria-busy') !== 'false';
            return r && !busy ? document.body.dataset.drawn : null;
        }, n);
        if (now !== null && now === before) return;
        before = now;
    }
    throw new Error(`waited two minutes for line ${n} to be drawn and still`);
}

// As people use the page, in a file of 400 lines with problems on many:
// a double click at a person's speed on a marked line, in a page taller
// than the window, opens that line and moves nothing; a second file's list
// of findings starts at its top, with "skip those with errors" not ticked;
// a fix pressed with Enter leaves the focus on the next finding.
async function asPeopleUse(d) {
    const folder = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'targyak-use-'));
    const file = path.join(folder, 'many.txt');
    const lines = [];
    for (let i = 1; i <= 400; ++i)
        lines.push(i % 10 === 0 ? `korte${i} 1 2 x` : i % 10 === 5 ? `szilva${i}\t1 2 3` : `alma${i} 1 2 3`);
    fs.writeFileSync(file, `${lines.join('\n')}\n`);
    await load(d, file);
    await choose(d, 'spaced', 'windows-1250');

    // The view's top in the window's lower half: its foot below the window.
    const n = await d.run(() => {
        const view = document.getElementById('lines');
        window.scrollTo(0, window.scrollY + view.getBoundingClientRect().top - window.innerHeight / 2);
        const marked = [...document.querySelectorAll('.lines-window .row.error')].find((r) => {
            const box = r.getBoundingClientRect();
            return box.top >= view.getBoundingClientRect().top && box.bottom <= window.innerHeight;
        });
        return marked ? Number(marked.dataset.line) : 0;
    });
    const before = await d.run(() => ({y: window.scrollY, taller: document.getElementById('lines')
        .getBoundingClientRect().bottom > window.innerHeight}));
    same('a marked line in sight, the view reaching below the window', [n > 0, before.taller], [true, true]);
    await still(d, n);
    await d.doubleClick(`.lines-window .row[data-line="${n}"] .text`);
    await until(d, () => document.querySelector('.lines-window input.edit') !== null);
    const opened = await d.run(() => ({line: Number(document.querySelector('.lines-window input.edit')
                                                        .closest('.row').dataset.line),
                                       y: window.scrollY}));
    same('a double click on a marked line: that line opened, the page unmoved', opened,
         {line: n, y: before.y});
    await d.run(() => document.querySelector('.lines-window input.edit')
        .dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})));
    await until(d, () => document.querySelector('.lines-window input.edit') === null);

    // The list scrolled down, the box ticked; then another file.
    const scrolled = await d.run(() => {
        const list = document.getElementById('findings');
        list.scrollTop = list.scrollHeight;
        document.getElementById('skip-bad').checked = true;
        return list.scrollTop > 0;
    });
    same('the list of 80 findings scrolled', scrolled, true);
    await load(d, path.join(fixtures, 'spaced-problems.txt'));
    await choose(d, 'spaced', 'windows-1250');
    same('a new file: its list at the top, nothing skipped',
         await d.run(() => [document.getElementById('findings').scrollTop,
                            document.getElementById('skip-bad').checked]), [0, false]);

    // The first fix pressed with Enter: the focus on a finding after it.
    const index = await d.run(() => {
        const fix = document.querySelector('#findings button.fix');
        fix.focus();
        return Number(fix.closest('li').dataset.index);
    });
    const changed = await d.run(() => Number(document.body.dataset.changed || 0));
    await d.pressEnter();
    await until(d, (c) => Number(document.body.dataset.changed || 0) > c, changed);
    same('after a fix by Enter, the focus on the finding now in its place',
         await d.run(() => {
             const li = document.activeElement.closest('#findings li');
             return li ? Number(li.dataset.index) : document.activeElement.tagName;
         }), index);
    fs.rmSync(folder, {recursive: true, force: true});
}

// axe-core over the page with a file of findings shown: no violation, and
// nothing it would have a person review about ARIA attributes.
async function accessibility(d) {
    await load(d, path.join(fixtures, 'spaced-problems.txt'));
    await choose(d, 'spaced', 'windows-1250');
    await d.run(() => document.querySelector('#findings li button').click());
    await until(d, drawn, await d.run(() => Number(document.querySelector('#findings li').dataset.line)));
    const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    const result = await d.run(async (src) => {
        (0, eval)(src);  // eslint-disable-line no-eval
        const r = await window.axe.run(document, {resultTypes: ['violations', 'incomplete']});
        const brief = (list) => list.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        return {violations: brief(r.violations),
                aria: brief(r.incomplete.filter((v) => v.id.startsWith('aria-')))};
    }, source);
    same('axe-core: no violation', result.violations, []);
    same('axe-core: no ARIA attribute to review', result.aria, []);
}

async function main() {
    const [engine, how] = process.argv.slice(2);
    if (!engines[engine] || !['served', 'file'].includes(how)) {
        console.log('usage: engines_test.js chromium|firefox|webkit served|file');
        return 2;
    }
    for (const tool of [process.env.TARGYAK, process.env.TARGYAK_XLSX]) {
        if (!tool || !fs.existsSync(tool)) {
            console.log(`no native targyak at ${tool}`);
            return 1;
        }
    }
    const server = how === 'served' ? await b.serve(process.env.PAGE) : null;
    const d = await engines[engine]();
    try {
        await d.goto(server ? server.url : pathToFileURL(process.env.PAGE).href);
        await until(d, () => document.body.dataset.ready === 'yes' ||
                             !document.getElementById('problem').hidden);
        const problem = await d.run(() => document.getElementById('problem').textContent);
        if (problem) throw new Error(`the page did not start: ${problem}`);
        await d.run(catchSaves);
        await compareFixtures(d);
        await workbookView(d);
        await sameFileTwice(d);
        await notAData(d);
        await editing(d);
        await asPeopleUse(d);
        await accessibility(d);
        same('no script errors', d.problems, []);
        const problemShown = await d.run(() => {
            const p = document.getElementById('problem');
            return p.hidden ? '' : p.textContent;
        });
        same('no problem shown', problemShown, '');
    } finally {
        await d.close();
        if (server) server.close();
    }
    console.log(`${engine}, ${how}: ${failures} failed`);
    return failures ? 1 : 0;
}

main().then((status) => process.exit(status), (e) => {
    console.log(e);
    process.exit(1);
});
