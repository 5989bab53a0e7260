// What the page tests share: Debian's chromium started headless through
// puppeteer-core (no browser of its own), the page served on 127.0.0.1 or
// opened from its file, files loaded through the page's file input, what the
// page shows read back, and its downloads caught in a folder.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// The browser: CHROMIUM, or chromium on the PATH.
function chromiumPath() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    throw new Error('no chromium on the PATH (scripts/install-deps --web), nor CHROMIUM set');
}

async function launch() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync'];
    // Chromium's sandbox refuses to run as root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({executablePath: chromiumPath(), headless: false,
                                            userDataDir: profile, args});
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        fs.rmSync(profile, {recursive: true, force: true});
    };
    return browser;
}

// Serves the one file at / on 127.0.0.1; resolves to its address.
function serve(file) {
    const server = http.createServer((request, response) => {
        if (request.url !== '/' && request.url !== '/targyak.html') {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
        response.end(fs.readFileSync(file));
    });
    return new Promise((resolve) => {
        server.listen(0, '127.0.0.1', () => {
            resolve({url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()});
        });
    });
}

// A tab with the page loaded and its worker ready; its downloads go to a
// folder of their own, and downloaded() hands out each one as it completes.
async function openPage(browser, url) {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => {
        if (m.type() === 'error') problems.push(m.text());
    });
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === 'yes' ||
                                     !document.getElementById('problem').hidden,
                               {timeout: 60000});
    const startProblem = await page.$eval('#problem', (p) => p.hidden ? '' : p.textContent);
    if (startProblem) throw new Error(`the page did not start: ${startProblem}`);

    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-downloads-'));
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior',
                       {behavior: 'allowAndName', downloadPath: folder, eventsEnabled: true});
    const names = new Map();
    const done = [];
    const waiting = [];
    session.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
    session.on('Browser.downloadProgress', (e) => {
        if (e.state !== 'completed') return;
        const file = path.join(folder, e.guid);
        const item = {name: names.get(e.guid), bytes: fs.readFileSync(file)};
        fs.rmSync(file);
        if (waiting.length) waiting.shift()(item);
        else done.push(item);
    });
    page.downloaded = () => done.length ? Promise.resolve(done.shift())
                                        : new Promise((resolve) => waiting.push(resolve));
    page.problems = problems;
    const close = page.close.bind(page);
    page.close = async () => {
        await close();
        fs.rmSync(folder, {recursive: true, force: true});
    };
    return page;
}

// How often something has happened on the page (data-opened, data-checked,
// data-converted on the body), and a wait for it to happen once more.
async function counter(page, what) {
    return Number(await page.evaluate((w) => document.body.dataset[w] || 0, what));
}

async function nextTime(page, what, before, timeout = 60000) {
    await page.waitForFunction((w, b) => Number(document.body.dataset[w] || 0) > b, {timeout},
                               what, before);
}

// Loads a file through the file input; resolves once it has been opened
// (detected) and, where detection decided, checked.
async function loadFile(page, file) {
    const opened = await counter(page, 'opened');
    const checked = await counter(page, 'checked');
    const input = await page.$('#file');
    await input.uploadFile(file);
    await nextTime(page, 'opened', opened);
    const decided = await page.evaluate(() => document.getElementById('layout').value !== '' &&
                                              document.getElementById('encoding').value !== '');
    if (decided) await nextTime(page, 'checked', checked);
    return decided;
}

// Picks a layout and a code page, and waits for the check they start.
async function choose(page, layout, encoding) {
    for (const [id, value] of [['layout', layout], ['encoding', encoding]]) {
        if (await page.$eval(`#${id}`, (s) => s.value) === value) continue;
        const checked = await counter(page, 'checked');
        await page.select(`#${id}`, value);
        const other = await page.evaluate(() => document.getElementById('layout').value !== '' &&
                                                document.getElementById('encoding').value !== '');
        if (other) await nextTime(page, 'checked', checked);
    }
}

// The findings as the page lists them (all of them: "Show more" pressed
// until none is left), and its summary.
async function shown(page) {
    while (await page.$eval('#more', (b) => !b.hidden)) await page.click('#more');
    const findings = await page.$$eval('#findings li', (items) => items.map((li) => ({
        line: Number(li.dataset.line),
        column: Number(li.dataset.column),
        severity: li.dataset.severity,
        code: li.dataset.code,
        message: li.querySelector('.message').textContent,
        label: li.querySelector('.badge').textContent,
    })));
    const summary = await page.$eval('#summary', (s) => s.textContent);
    return {findings, summary};
}

// Waits until line n's row is drawn in full view in the file's view, and
// still: no draw under way (the view is aria-busy while one is) and none
// between two animation frames, since a scroll that showing the line
// started draws again in the frame after it. Then a click lands on the
// row that is there, not on one a draw is replacing.
async function rowStill(page, n, timeout = 60000) {
    await page.waitForFunction((line) => {
        const view = document.getElementById('lines');
        const r = document.querySelector(`.lines-window .row[data-line="${line}"]`);
        let mark = null;
        if (r && view.getAttribute('aria-busy') === 'false') {
            const box = r.getBoundingClientRect();
            const frame = view.getBoundingClientRect();
            if (box.top >= frame.top && box.bottom <= frame.bottom)
                mark = `${line} ${document.body.dataset.drawn}`;
        }
        const still = mark !== null && window.rowStillMark === mark;
        window.rowStillMark = mark;
        return still;
    }, {polling: 'raf', timeout}, n);
}

// Waits until fn, run in the page, gives something true; false when it has
// not within the time (for a check that reports what it found instead).
async function becomes(page, fn, ...args) {
    try {
        await page.waitForFunction(fn, {timeout: 60000}, ...args);
        return true;
    } catch (e) {
        if (e.name !== 'TimeoutError') throw e;
        return false;
    }
}

// Presses a download button with the options set; resolves to the message
// shown and the file saved, if any.
async function convert(page, target, crlf, skipBad) {
    for (const [id, on] of [['crlf', crlf], ['skip-bad', skipBad]]) {
        if (await page.$eval(`#${id}`, (c) => c.checked) !== on) await page.click(`#${id}`);
    }
    const before = await counter(page, 'converted');
    await page.click(`#targets button[data-target="${target}"]`);
    await nextTime(page, 'converted', before);
    const message = await page.$eval('#download-message', (m) => ({
        refused: m.classList.contains('refused'),
        lead: (m.querySelector('p') || m).textContent,
        items: [...m.querySelectorAll('li')].map((li) => li.textContent),
    }));
    const saved = message.refused ? null : await page.downloaded();
    return {message, saved};
}

// The native tool's run: status, standard output's bytes, standard error.
// Where a workbook goes in or out, the build that has them (TARGYAK_XLSX).
function runNative(args) {
    const xlsx = args.some((a) => a === 'xlsx' || a.endsWith('.xlsx'));
    const p = childProcess.spawnSync(xlsx ? process.env.TARGYAK_XLSX : process.env.TARGYAK, args,
                                     {maxBuffer: 1 << 30});
    return {status: p.status, out: p.stdout, err: p.stderr.toString('utf8')};
}

module.exports = {launch, serve, openPage, loadFile, choose, shown, convert, counter, nextTime,
                  rowStill, becomes, runNative};
