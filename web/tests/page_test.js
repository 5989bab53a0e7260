// The page in a real browser (Debian's chromium, headless), as a user uses
// it: a file loaded through the file input, what was detected, the findings
// listed and the downloads, each compared with the native tool's on the same
// file byte for byte.
//
//     node page_test.js served|file|responsive|screenshot
//
// served: the page from a tiny server on 127.0.0.1; file: the page opened
// from its file, as a double click opens it; responsive: a file of 1,000,000
// records, the page ticking and its progress bar moving while the worker
// checks it; screenshot: the page with a file of several findings, written
// to OUT (screenshot.png, screenshot-phone.png, screenshot-small.png).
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

// The layout and code page the native tool detects in a file, or null
// where it refuses; and the line it says.
function nativeDetection(file) {
    const r = b.runNative(['check', file]);
    const line = r.err.split('\n').find((l) => l.startsWith(`targyak: ${file}: `)) || '';
    const layout = /layout (\w+)/.exec(line);
    const page = /(?:^|, )code page ([\w-]+)/.exec(line);
    return {decided: r.status !== 2, line: line.slice(`targyak: ${file}: `.length),
            layout: layout && layout[1], encoding: page ? page[1] : 'windows-1250'};
}

// Where the native tool does not decide, the test says what the file is.
const chosen = {
    'control-bytes.txt': ['spaced', 'windows-1250'],
    'fixed-problems.txt': ['fixed', 'windows-1250'],
    'spaced-problems.txt': ['spaced', 'windows-1250'],
    // Read as what it is not, for the warning that its kinds look like UTF-8.
    'maybe-utf8.txt': ['spaced', 'windows-1250'],
};


// The command line's options for a target of the page: CSV for Excel is
// the CSV target with --excel.
const targetOptions = (target) => (target === 'csv-excel' ? ['-t', 'csv', '--excel'] : ['-t', target]);

async function compareFixtures(page) {
    const names = fs.readdirSync(fixtures).filter((n) => /\.(txt|csv|json)$/.test(n)).sort();
    const targets = await page.$$eval('#targets button', (bs) => bs.map((x) => x.dataset.target));
    for (const name of names) {
        const file = path.join(fixtures, name);
        const native = nativeDetection(file);
        const decided = await b.loadFile(page, file);
        same(`${name}: the page decides where the command line does`, decided, native.decided);
        same(`${name}: detection`, await page.$eval('#detected', (d) => d.dataset.line),
             native.line);
        if (native.decided) {
            same(`${name}: layout`, await page.$eval('#layout', (s) => s.value), native.layout);
            if (native.layout === 'fixed' || native.layout === 'spaced')
                same(`${name}: code page`, await page.$eval('#encoding', (s) => s.value),
                     native.encoding);
        } else {
            const undecided = await page.$$eval('#detected li.undecided', (l) => l.length);
            same(`${name}: says what it cannot tell`, undecided > 0, true);
        }
        const [layout, encoding] = chosen[name] || [native.layout, native.encoding];
        await b.choose(page, layout, encoding);
        // A table's code page is the data file's that it is converted to:
        // the command line's default, windows-1250.
        const given = layout === 'csv' || layout === 'json' ? ['-l', layout]
                                                            : ['-l', layout, '-e', encoding];

        // The findings and the summary.
        const {findings, summary} = await b.shown(page);
        const json = b.runNative(['check', ...given, '--format', 'json', file]).out
            .toString('utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));
        json.pop();
        same(`${name}: findings`, findings.map(({label, ...f}) => f),
             json.map(({line, column, severity, code, message}) =>
                 ({line, column, severity, code, message})));
        same(`${name}: told apart by their labels`, findings.map((f) => f.label),
             json.map((f) => f.severity === 'error' ? '✖ error' : '▲ warning'));
        const text = b.runNative(['check', ...given, file]).out.toString('utf8');
        same(`${name}: summary`, `${file}: ${summary}`, text.trimEnd().split('\n').pop());

        // Every download, or its refusal, as the command line has it.
        for (const target of targets) {
            for (const [crlf, skipBad] of [[false, false], [true, true]]) {
                const options = [...given, ...targetOptions(target), ...(crlf ? ['--crlf'] : []),
                                 ...(skipBad ? ['--skip-bad'] : [])];
                const what = `${name} ${options.join(' ')}`;
                const r = b.runNative(['convert', ...options, file]);
                const said = r.err.trimEnd().split('\n');
                const last = said[said.length - 1].startsWith('targyak: ')
                                 ? said[said.length - 1].slice('targyak: '.length) : '';
                const {message, saved} = await b.convert(page, target, crlf, skipBad);
                if (r.status === 1 && !skipBad) {
                    same(`${what}: refused`, message.refused, true);
                    same(`${what}: refusal`, message.lead, last);
                    const cannot = said.filter((l) => l.includes(': error: cannot write'))
                        .map((l) => /:(\d+):\d+: error: (.*)$/.exec(l))
                        .map((m) => `line ${m[1]}: ${m[2]}`);
                    same(`${what}: records refused`, message.items, cannot.slice(0, 20));
                } else {
                    same(`${what}: saved`, message.refused, false);
                    same(`${what}: bytes`, saved && saved.bytes, r.out);
                    same(`${what}: message`, message.lead.includes(last), true);
                }
            }
        }
        same(`${name}: no script errors`, page.problems.splice(0), []);
    }
}

async function caseServed() {
    const server = await b.serve(pagePath);
    const browser = await b.launch();
    try {
        await compareFixtures(await b.openPage(browser, server.url));
    } finally {
        await browser.close();
        server.close();
    }
}

async function caseFile() {
    const browser = await b.launch();
    try {
        await compareFixtures(await b.openPage(browser, pathToFileURL(pagePath).href));
    } finally {
        await browser.close();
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
        same('no tick waited long', longest < 120, true);
        same('the progress bar advanced', steps.size >= 3, true);

        // The finding shows its line, far down a file taller than the view
        // can be in pixels.
        await page.click('#findings li button');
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

const cases = {served: caseServed, file: caseFile, responsive: caseResponsive,
               screenshot: caseScreenshot};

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
