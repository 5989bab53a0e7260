// The page in Debian's chromium, headless, where only Chromium's own
// interfaces can look (its processes' memory, its timing); engines_test.js
// compares what the page finds and writes in every engine.
//
//     node page_test.js responsive|memory|recovery|screenshot
//
// responsive: a file of 1,000,000 records, the page ticking and its
// progress bar moving while the worker checks it; memory: a 500 MB file
// checked and converted to CSV, the renderer's peak memory at most 1.5 times
// the file plus a constant; recovery: a conversion that fails part-way (the
// file changed on the disk meanwhile), after which the page works again
// without a reload; screenshot: the page with a file of several findings,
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
