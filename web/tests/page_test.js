// The page in Debian's chromium, headless, where only Chromium's own
// interfaces can look (its processes' memory, its timing); engines_test.js
// compares what the page finds and writes in every engine.
//
//     node page_test.js responsive|memory|recovery|edits|screenshot
//
// responsive: a file of 1,000,000 records, the page ticking and its
// progress bar moving while the worker checks it; memory: a 500 MB file
// checked and converted to CSV, the renderer's peak memory at most 1.5 times
// the file plus a constant; recovery: a conversion that fails part-way (the
// file changed on the disk meanwhile), after which the page works again
// without a reload; edits: lines of a 1,000,000-record file edited and
// fixed, each change's findings timed, and the download of the file fixed;
// screenshot: the page with a file of several findings,
// written to OUT (screenshot.png, screenshot-phone.png, screenshot-small.png).
//
// Environment: PAGE, the built targyak.html; TARGYAK, the native tool;
// FIXTURES, the data files; OUT, a folder for what the tests leave; CHROMIUM
// (optional), the browser. Exit 0 passes, anything else fails.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {pathToFileURL} = require('node:url');
const b = require('./browser.js');

const pagePath = process.env.PAGE;
const fixtures = process.env.FIXTURES;
const out = process.env.OUT || os.tmpdir();
let failures = 0;

function same(what, got, expected) {
    try {
        assert.deepEqual(got, expected);
    } catch (e) {
        failures++;
        console.log(`FAIL: ${what}\n${e.message}\n`);
    }
}

// Records like the benchmark's: kinds from a few fruit names, random numbers;
// the one at line bad (from 1) has a cost that is not a number.
function writeRecords(file, count, bad) {
    const kinds = ['alma', 'korte', 'szilva', 'barack', 'cseresznye', 'dio', 'mogyoro'];
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 1;
    const lines = [];
    for (let i = 0; i < count; ++i)
        lines.push(`${kinds[next() % 7]} ${next() % 100} ${next() % 10000} ${next() % 1000000}\n`);
    lines[bad - 1] = 'rossz 1 2 x\n';
    fs.writeFileSync(file, lines.join(''));
}

async function caseResponsive() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-big-'));
    const file = path.join(folder, 'million.txt');
    const bad = 999000;
    writeRecords(file, 1000000, bad);
    const browser = await b.launch();
    try {
        const page = await b.openPage(browser, pathToFileURL(pagePath).href);
        // A heartbeat on the page's own thread: each tick notes the time and
        // where the progress bar stands.
        await page.evaluate(() => {
            window.beats = [];
            const tick = () => {
                const bar = document.getElementById('progress');
                window.beats.push({at: performance.now(), value: bar.value, max: bar.max,
                                   working: !document.getElementById('working').hidden});
                setTimeout(tick, 5);
            };
            tick();
        });
        const started = Date.now();
        await b.loadFile(page, file);
        const took = Date.now() - started;
        const beats = await page.evaluate(() => window.beats);
        const {summary} = await b.shown(page);
        same('the million records checked', summary, '1,000,000 records, 1 error, 0 warnings');
        const during = beats.filter((x) => x.working);
        let longest = 0;
        for (let i = 1; i < beats.length; ++i)
            longest = Math.max(longest, beats[i].at - beats[i - 1].at);
        const steps = new Set(during.filter((x) => x.value > 0 && x.value < x.max)
                                  .map((x) => x.value));
        console.log(`loaded and checked in ${took} ms; ${beats.length} ticks, ${during.length} ` +
                    `while working, the longest gap ${longest.toFixed(0)} ms; the progress bar ` +
                    `stood at ${steps.size} places between its ends`);
        same('the page ticked while the worker worked', during.length >= 10, true);
        // The check itself takes a second or more: done on the page's own
        // thread it would stop the ticks that long. A loaded machine (two
        // cores, a CI run beside) delays a tick by a tenth of a second now
        // and then, which the limit allows.
        same('no tick waited long', longest < 250, true);
        same('the progress bar advanced', steps.size >= 3, true);

        // The finding shows its line, far down a file taller than the view
        // can be in pixels: read once the line's row is drawn and still.
        await page.click('#findings li button');
        await b.rowStill(page, bad);
        const row = await page.evaluate((n) => {
            const r = document.querySelector(`.lines-window .row[data-line="${n}"]`);
            if (!r) return null;
            const box = r.getBoundingClientRect();
            const view = document.getElementById('lines').getBoundingClientRect();
            return {text: r.querySelector('.text').textContent, current: r.classList.contains('current'),
                    inView: box.top >= view.top && box.bottom <= view.bottom};
        }, bad);
        same('the finding\'s line shown', row, {text: 'rossz 1 2 x', current: true, inView: true});
    } finally {
        await browser.close();
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// Editing a file of 1,000,000 records: lines edited in place, a fix, undo
// and redo, F8; each change's findings and summary timed (from Enter, or
// the click, to the list and the summary shown again); then the download
// "this file, fixed": byte for byte the original outside the lines changed,
// and its native check the page's findings.
async function caseEdits() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-edits-'));
    const file = path.join(folder, 'million.txt');
    writeRecords(file, 1000000, 999000);
    // A blank line and a tab between fields: findings with safe fixes.
    const original = fs.readFileSync(file);
    const lines = original.toString('latin1').split('\n');
    lines[19] = '';
    lines[29] = lines[29].replace(' ', '\t');
    fs.writeFileSync(file, Buffer.from(lines.join('\n'), 'latin1'));
    const browser = await b.launch();
    try {
        const page = await b.openPage(browser, pathToFileURL(pagePath).href);
        await b.loadFile(page, file);
        await b.choose(page, 'spaced', 'windows-1250');
        const changed = () => b.counter(page, 'changed');
        const times = [];
        const timed = async (act) => {
            const before = await changed();
            await act();
            await b.nextTime(page, 'changed', before);
            times.push(Number(await page.evaluate(() => document.body.dataset.changeMilliseconds)));
        };
        // A line edited: shown, opened with a double click, its text
        // replaced, kept with Enter.
        // Shown with "Go to line", then opened by a double click, or with
        // Enter in the file's view (the line gone to is the one picked).
        const openLine = async (n, click) => {
            await page.evaluate((line) => {
                document.getElementById('go-to').value = String(line);
                document.getElementById('go').requestSubmit();
            }, n);
            await b.rowStill(page, n);
            if (click) {
                await page.click(`.lines-window .row[data-line="${n}"] .number`, {count: 2});
            } else {
                await page.focus('#lines');
                await page.keyboard.press('Enter');
            }
            await page.waitForSelector('.lines-window input.edit');
            same(`line ${n} opened`, await page.$eval('.lines-window input.edit',
                                                     (i) => i.closest('.row').dataset.line),
                 String(n));
        };
        const edit = async (n, text) => {
            await openLine(n);
            await page.$eval('.lines-window input.edit', (input, t) => {
                input.value = t;
            }, text);
            await timed(() => page.keyboard.press('Enter'));
        };
        // The run of edits a person types: the bad cost mended a digit at a
        // time, on lines far apart, one with the file's first accented kind.
        for (const [n, text] of [[999000, 'rossz 1 2 '], [999000, 'rossz 1 2 3'],
                                 [999000, 'rossz 1 2 34'], [500000, 'körte 1 2 3'],
                                 [2, 'korte 5 6 7'], [999999, 'dio 1 1 1'],
                                 [700000, 'szilva 2 2 2'], [700000, 'szilva 2 2 22']])
            await edit(n, text);
        // Escape cancels.
        await openLine(4, true);
        await page.keyboard.press('End');
        await page.keyboard.type('x');
        await page.keyboard.press('Escape');
        same('Escape closed the line',
             await b.becomes(page, () => !document.querySelector('.lines-window input.edit')), true);
        // A letter windows-1250 has no byte for is refused, and said so.
        await openLine(3, true);
        await page.$eval('.lines-window input.edit', (input) => {
            input.value = 'ж 1 2 3';
        });
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => !document.getElementById('problem').hidden);
        same('the letter refused', await page.$eval('#problem', (p) => p.textContent),
             '"ж" is not a letter of windows-1250, the file\'s code page: the line was not ' +
             'changed. Write it without that letter, or choose another code page.');
        await page.keyboard.press('Escape');
        // F8 and Shift+F8: the problems after the line picked (3), in turn,
        // picked and shown. Each key's pick waited for: the finding at the
        // line expected, or what is picked after a minute.
        const picked = async (key, line) => {
            const shift = key.startsWith('Shift+');
            if (shift) await page.keyboard.down('Shift');
            await page.keyboard.press('F8');
            if (shift) await page.keyboard.up('Shift');
            await b.becomes(page, (l) => document.querySelector(`#findings li.current[data-line="${l}"]`),
                            line);
            return page.$eval('#findings li.current', (li) => Number(li.dataset.line));
        };
        const at = (await b.shown(page)).findings.map((f) => f.line);
        same('the findings to go to', at.length >= 2 && at[0] === 20 && at[1] === 30, true);
        const keys = [['F8', at[0]], ['F8', at[1]], ['F8', at[2 % at.length]], ['Shift+F8', at[1]]];
        const got = [];
        for (const [key, line] of keys) got.push(await picked(key, line));
        same('F8, Shift+F8', got, keys.map(([, line]) => line));
        await b.rowStill(page, at[1]);
        same('the line shown', await page.$eval('.lines-window .row.current', (r) => r.dataset.line),
             String(at[1]));
        // The fixes: the tab's (its label says what it does), then every safe one.
        const labels = await page.$$eval('#findings button.fix', (list) => list.map((x) => x.textContent));
        same('the fixes offered', labels, ['Fix: remove the blank line',
                                           'Fix: replace the tab with a space']);
        await timed(() => page.click('#findings li[data-code="tab-in-kind"] button.fix'));
        await timed(() => page.click('#fix-safe'));
        // Undo and redo, by key.
        const summary = () => page.$eval('#summary', (x) => x.textContent);
        const fixed = await summary();
        await timed(() => page.keyboard.down('Control').then(() => page.keyboard.press('z'))
                              .then(() => page.keyboard.up('Control')));
        // The blank line's line feed starts the next kind: one record of two lines.
        same('undone: the blank line back', await summary(), '999,999 records, 1 error, 0 warnings');
        await timed(() => page.keyboard.down('Control').then(() => page.keyboard.press('y'))
                              .then(() => page.keyboard.up('Control')));
        same('redone', await summary(), fixed);
        // The buttons, and Ctrl+Shift+Z.
        await timed(() => page.click('#undo'));
        await timed(() => page.keyboard.down('Control').then(() => page.keyboard.down('Shift'))
                              .then(() => page.keyboard.press('Z'))
                              .then(() => page.keyboard.up('Shift'))
                              .then(() => page.keyboard.up('Control')));
        same('redone by Ctrl+Shift+Z', await summary(), fixed);
        same('the changes counted', await page.$eval('#changes', (x) => x.textContent),
             '10 changes not downloaded yet');
        same('undo and redo offered', await page.$eval('#undo', (x) => !x.disabled) &&
             await page.$eval('#redo', (x) => x.disabled), true);
        const sorted = [...times].sort((x, y) => x - y);
        const median = sorted[sorted.length >> 1];
        console.log(`${times.length} changes of a 1,000,000-record file: findings and summary ` +
                    `shown after ${times.map((t) => t.toFixed(0)).join(', ')} ms (median ` +
                    `${median.toFixed(0)}, longest ${sorted[sorted.length - 1].toFixed(0)})`);
        same('the findings followed each change within 150 ms (median)', median <= 150, true);

        // The download: the original but for the lines changed.
        const shownNow = await b.shown(page);
        await page.click('#save-fixed');
        const saved = await page.downloaded();
        same('the name', saved.name, 'million-fixed.txt');
        const want = fs.readFileSync(file).toString('latin1').split('\n');
        for (const [n, text] of [[999000, 'rossz 1 2 34'], [500000, 'körte 1 2 3'], [2, 'korte 5 6 7'],
                                 [999999, 'dio 1 1 1'], [700000, 'szilva 2 2 22']])
            want[n - 1] = text;
        want[29] = want[29].replace('\t', ' ');
        want.splice(19, 1);
        same('the download: the original outside the lines changed',
             saved.bytes.equals(Buffer.from(want.join('\n'), 'latin1')), true);
        same('nothing left to download', await page.$eval('#changes', (x) => x.textContent), '');
        const fixedFile = path.join(folder, 'fixed.txt');
        fs.writeFileSync(fixedFile, saved.bytes);
        const json = b.runNative(['check', '-l', 'spaced', '-e', 'windows-1250', '--format', 'json',
                                  fixedFile]).out.toString('utf8').split('\n').filter((l) => l)
            .map((l) => JSON.parse(l));
        json.pop();
        const text = b.runNative(['check', '-l', 'spaced', '-e', 'windows-1250', fixedFile]).out
            .toString('utf8').trimEnd().split('\n').pop();
        same('the page\'s findings: the native check of the download',
             shownNow.findings.map(({line, column, code}) => ({line, column, code})),
             json.map(({line, column, code}) => ({line, column, code})));
        same('and its summary', `${fixedFile}: ${await page.$eval('#summary', (x) => x.dataset.line)}`,
             text);
        same('no script errors', page.problems, []);
    } finally {
        await browser.close();
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

async function caseScreenshot() {
    const browser = await b.launch();
    try {
        const page = await b.openPage(browser, pathToFileURL(pagePath).href);
        // The whole page wide and on a phone; and the top of it, small, as
        // docs/web-page.png shows it.
        for (const [name, viewport, fullPage] of [
                 ['screenshot.png', {width: 1180, height: 860}, true],
                 ['screenshot-phone.png',
                  {width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true},
                  true],
                 ['screenshot-small.png', {width: 980, height: 760}, false]]) {
            await page.setViewport(viewport);
            await b.loadFile(page, path.join(fixtures, 'spaced-problems.txt'));
            await b.choose(page, 'spaced', 'windows-1250');
            await page.click('#findings li:nth-child(3) button');
            await b.rowStill(page, await page.$eval('#findings li:nth-child(3)',
                                                    (li) => Number(li.dataset.line)));
            // The small one: from the file's name to the end of the panes.
            const clip = fullPage ? undefined : await page.evaluate(() => {
                const top = document.getElementById('settings').getBoundingClientRect().top;
                const bottom = document.querySelector('.panes').getBoundingClientRect().bottom;
                return {x: 0, y: window.scrollY + top - 8,
                        width: document.documentElement.clientWidth, height: bottom - top + 16};
            });
            await page.screenshot({path: path.join(out, name), fullPage, clip,
                                   captureBeyondViewport: true});
            console.log(`wrote ${path.join(out, name)}`);
        }
        same('no script errors', page.problems, []);
    } finally {
        await browser.close();
    }
}

// The memory of the browser's renderers (the page and its worker live
// there), in bytes: their proportional set sizes summed, so that pages
// they share are counted once.
function rendererMemory(browser) {
    const root = browser.process().pid;
    let total = 0;
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
        let status;
        let command;
        try {
            status = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
            command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        } catch (e) {
            continue;
        }
        if (!command.includes('--type=renderer') || !isDescendant(Number(pid), root)) continue;
        const rss = /^Pss:\s+(\d+) kB/m.exec(status);
        if (rss) total += Number(rss[1]) * 1024;
    }
    return total;
}

function isDescendant(pid, root) {
    for (let p = pid, hops = 0; p > 1 && hops < 10; ++hops) {
        if (p === root) return true;
        try {
            p = Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))[1]);
        } catch (e) {
            return false;
        }
    }
    return false;
}

async function caseMemory() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-large-'));
    const file = path.join(folder, 'large.txt');
    // 500 MB of space-separated records, written in pieces.
    const size = 500 * 1000 * 1000;
    const out = fs.openSync(file, 'w');
    const piece = [];
    for (let i = 0; i < 50000; ++i) piece.push(`alma${i % 97} ${i % 100} ${i % 10000} ${i}\n`);
    const block = Buffer.from(piece.join(''));
    let written = 0;
    while (written < size) {
        fs.writeSync(out, block, 0, Math.min(block.length, size - written));
        written += Math.min(block.length, size - written);
    }
    fs.closeSync(out);
    const browser = await b.launch();
    let peak = 0;
    const sampler = setInterval(() => {
        peak = Math.max(peak, rendererMemory(browser));
    }, 20);
    try {
        const page = await b.openPage(browser, pathToFileURL(pagePath).href);
        const before = rendererMemory(browser);
        const started = Date.now();
        await b.loadFile(page, file);
        await b.choose(page, 'spaced', 'windows-1250');
        const checked = Date.now();
        const {message, saved} = await b.convert(page, 'csv', false, true);
        same('the large file converted', message.refused, false);
        same('all of it', saved && saved.bytes.length > size * 0.9, true);
        // The constant: what the renderers held before the file was chosen.
        const limit = 1.5 * size + before;
        console.log(`500 MB: checked in ${checked - started} ms, converted to CSV in ` +
                    `${Date.now() - checked} ms; the renderers' peak memory ${(peak / 1e6).toFixed(0)} MB ` +
                    `(${(before / 1e6).toFixed(0)} MB before the file), ${(peak / size).toFixed(2)} ` +
                    `times the file; the limit ${(limit / 1e6).toFixed(0)} MB`);
        same('peak memory at most 1.5 times the file and what the page held before it',
             peak <= limit, true);
    } finally {
        clearInterval(sampler);
        await browser.close();
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

async function caseRecovery() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-recovery-'));
    const file = path.join(folder, 'items.txt');
    fs.writeFileSync(file, 'alma 3 250 1500\nkorte 2 100 900\n');
    const browser = await b.launch();
    try {
        const page = await b.openPage(browser, pathToFileURL(pagePath).href);
        await b.loadFile(page, file);
        // The file changes on the disk: what was chosen can no longer be
        // read, and the conversion fails in the worker.
        fs.appendFileSync(file, 'szilva 1 2 3\n');
        const failed = await b.convert(page, 'csv', false, false);
        same('the conversion failed', failed.message.refused, true);
        // Chosen again, the file is read as it is now, checked and converted.
        await b.loadFile(page, file);
        const {summary} = await b.shown(page);
        same('checked after the failure', summary, '3 records, no problems');
        const {message, saved} = await b.convert(page, 'csv', false, false);
        same('converted after the failure', message.refused, false);
        same('the bytes', saved && saved.bytes.toString(),
             'faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\nkorte,2,100,900\r\nszilva,1,2,3\r\n');
        same('no script errors', page.problems, []);
    } finally {
        await browser.close();
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

const cases = {responsive: caseResponsive, memory: caseMemory, recovery: caseRecovery,
               screenshot: caseScreenshot, edits: caseEdits};

async function main() {
    const run = cases[process.argv[2]];
    if (!run) {
        console.log(`no case ${process.argv[2]}; cases: ${Object.keys(cases).join(', ')}`);
        return 2;
    }
    if (!process.env.TARGYAK || !fs.existsSync(process.env.TARGYAK)) {
        console.log(`no native targyak at ${process.env.TARGYAK}`);
        return 1;
    }
    await run();
    return failures ? 1 : 0;
}

main().then((status) => process.exit(status), (e) => {
    console.log(e);
    process.exit(1);
});
