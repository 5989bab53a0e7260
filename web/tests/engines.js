// The three browser engines the page is tested in, behind one small
// driver: Chromium and Firefox ESR through puppeteer-core (Chromium over
// CDP, Firefox over WebDriver BiDi), WebKit through WebKitWebDriver over
// classic WebDriver, under xvfb-run when there is no display. Each driver
// has the same few calls: goto, run (a function evaluated in the page, its
// promise awaited, its value back as JSON), upload (a file into the file
// input), and close. Only Debian's browsers are used; none is downloaded.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

function onPath(names) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    return null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Milliseconds between the two clicks of a person's double click.
const personsClickGap = 120;

// The process groups this test started (xvfb-run with its X server, the
// driver and the browser under it): ended with the test on every way out,
// a failure, an exception or a signal, not only by close().
const groups = new Set();

function signalGroup(pid, signal) {
    try {
        process.kill(-pid, signal);
        return true;
    } catch (e) {
        return false;  // none of the group is left
    }
}

function startGroup(command, args) {
    const child = childProcess.spawn(command, args, {stdio: 'ignore', detached: true});
    groups.add(child.pid);
    return child;
}

// SIGTERM to the group, then waits until none of it is left; what is left
// after a while gets SIGKILL.
async function endGroup(pid) {
    signalGroup(pid, 'SIGTERM');
    for (const started = Date.now(); Date.now() - started < 20000; await sleep(50)) {
        if (!signalGroup(pid, 0)) break;
    }
    signalGroup(pid, 'SIGKILL');
    groups.delete(pid);
}

process.on('exit', () => {
    for (const pid of groups) signalGroup(pid, 'SIGKILL');
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.on(signal, () => process.exit(128 + os.constants.signals[signal]));
}

class PuppeteerDriver {
    constructor(browser, page, profile) {
        this.browser = browser;
        this.page = page;
        this.profile = profile;
        this.problems = [];
        page.on('pageerror', (e) => this.problems.push(String(e)));
    }

    async goto(url) {
        await this.page.goto(url);
    }

    async run(fn, ...args) {
        return this.page.evaluate(fn, ...args);
    }

    async upload(selector, file) {
        const input = await this.page.$(selector);
        await input.uploadFile(file);
    }

    // Two clicks at the middle of the element, as a person's double click
    // comes: the second a little after the first.
    async doubleClick(selector) {
        const box = await (await this.page.$(selector)).boundingBox();
        const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
        // Firefox counts clicks within one list of actions only (WebDriver
        // BiDi): the two clicks and the gap go in one.
        const bidi = this.page.mainFrame().browsingContext;
        if (bidi) {
            const [down, up] = [{type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}];
            await bidi.performActions([{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'},
                                        actions: [{type: 'pointerMove', x: Math.round(x), y: Math.round(y)},
                                                  down, up, {type: 'pause', duration: personsClickGap},
                                                  down, up]}]);
            return;
        }
        await this.page.mouse.move(x, y);
        await this.page.mouse.down({clickCount: 1});
        await this.page.mouse.up({clickCount: 1});
        await sleep(personsClickGap);
        await this.page.mouse.down({clickCount: 2});
        await this.page.mouse.up({clickCount: 2});
    }

    // Enter pressed on the element that has the focus.
    async pressEnter() {
        await this.page.keyboard.press('Enter');
    }

    async close() {
        await this.browser.close();
        fs.rmSync(this.profile, {recursive: true, force: true});
    }
}

async function chromium() {
    const executablePath = process.env.CHROMIUM || onPath(['chromium', 'chromium-browser']);
    if (!executablePath) throw new Error('no chromium on the PATH (scripts/install-deps --web)');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync'];
    // Chromium's sandbox refuses to run as root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({executablePath, headless: false, userDataDir: profile,
                                            args});
    return new PuppeteerDriver(browser, await browser.newPage(), profile);
}

async function firefox() {
    const executablePath = process.env.FIREFOX || onPath(['firefox-esr', 'firefox']);
    if (!executablePath) throw new Error('no firefox-esr on the PATH (scripts/install-deps --web)');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-firefox-'));
    const browser = await puppeteer.launch({
        browser: 'firefox', executablePath, headless: true, userDataDir: profile,
        // No update checks, telemetry or other calls home: the machine may
        // have no network, and the test must not depend on one.
        extraPrefsFirefox: {'app.update.enabled': false, 'datareporting.policy.dataSubmissionEnabled': false,
                            'toolkit.telemetry.enabled': false, 'network.captive-portal-service.enabled': false,
                            'browser.safebrowsing.malware.enabled': false,
                            'browser.safebrowsing.phishing.enabled': false}});
    return new PuppeteerDriver(browser, await browser.newPage(), profile);
}

// A free port on 127.0.0.1.
function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const {port} = server.address();
            server.close(() => resolve(port));
        });
    });
}

class WebDriverDriver {
    constructor(base, session, child) {
        this.base = base;
        this.session = session;
        this.child = child;
        this.problems = [];
        this.calls = 0;
    }

    async command(method, what, body) {
        const response = await fetch(`${this.base}/session/${this.session}${what}`, {
            method, headers: {'Content-Type': 'application/json'},
            body: body === undefined ? undefined : JSON.stringify(body)});
        const answer = await response.json();
        if (!response.ok) throw new Error(`WebDriver ${what}: ${JSON.stringify(answer.value)}`);
        return answer.value;
    }

    async goto(url) {
        await this.command('POST', '/url', {url});
    }

    // The function runs once: its answer is also kept in the page (the last
    // one only), since WebKitWebDriver now and then fails to parse an answer
    // it was given ("Could not parse script result", about one call in a few
    // thousand on a loaded machine); that answer is then asked for again,
    // and the function is not run twice.
    async run(fn, ...args) {
        const id = ++this.calls;
        const script = `const done = arguments[arguments.length - 1];
            Promise.resolve().then(() => (${fn}).apply(null, ${JSON.stringify(args)}))
                .then((value) => ({value}), (e) => ({error: String(e && e.stack || e)}))
                .then((answer) => {
                    window.lastRun = {id: ${id}, answer};
                    done(answer);
                });`;
        let answer;
        try {
            answer = await this.command('POST', '/execute/async', {script, args: []});
        } catch (e) {
            if (!/Could not parse script result/.test(e.message)) throw e;
            const kept = await this.command('POST', '/execute/sync', {
                script: 'return window.lastRun || null;', args: []});
            if (!kept || kept.id !== id) throw e;
            answer = kept.answer;
        }
        if (answer.error) throw new Error(answer.error);
        return answer.value;
    }

    async upload(selector, file) {
        const element = await this.command('POST', '/element', {using: 'css selector', value: selector});
        const id = Object.values(element)[0];
        await this.command('POST', `/element/${id}/value`, {text: file});
    }

    async actions(source) {
        await this.command('POST', '/actions', {actions: [source]});
        await this.command('DELETE', '/actions');
    }

    async doubleClick(selector) {
        const element = await this.command('POST', '/element', {using: 'css selector', value: selector});
        const origin = {'element-6066-11e4-a52e-4f735466cecf': Object.values(element)[0]};
        await this.actions({type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'}, actions: [
            {type: 'pointerMove', origin, x: 0, y: 0, duration: 0},
            {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0},
            {type: 'pause', duration: personsClickGap},
            {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]});
    }

    async pressEnter() {
        await this.actions({type: 'key', id: 'keyboard', actions: [{type: 'keyDown', value: '\uE007'},
                                                                   {type: 'keyUp', value: '\uE007'}]});
    }

    async close() {
        try {
            await fetch(`${this.base}/session/${this.session}`, {method: 'DELETE'});
        } finally {
            await endGroup(this.child.pid);
        }
    }
}

// MiniBrowser, WebKitGTK's own browser, which WebKitWebDriver drives.
function miniBrowser() {
    if (process.env.MINIBROWSER) return process.env.MINIBROWSER;
    for (const dir of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
        for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
            const candidate = path.join(dir, version, 'MiniBrowser');
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    return null;
}

async function webkit() {
    const driver = process.env.WEBKIT_DRIVER || onPath(['WebKitWebDriver']);
    const binary = miniBrowser();
    if (!driver || !binary)
        throw new Error('no WebKitWebDriver and MiniBrowser (scripts/install-deps --web)');
    const port = await freePort();
    // A display of its own where there is none.
    const command = process.env.DISPLAY ? [driver, `--port=${port}`]
                                        : ['xvfb-run', '-a', driver, `--port=${port}`];
    const child = startGroup(command[0], command.slice(1));
    const base = `http://127.0.0.1:${port}`;
    let session;
    for (let tries = 0; !session; ++tries) {
        try {
            const response = await fetch(`${base}/session`, {
                method: 'POST', headers: {'Content-Type': 'application/json'},
                body: JSON.stringify({capabilities: {alwaysMatch: {
                    'webkitgtk:browserOptions': {binary, args: ['--automation']}}}})});
            const answer = await response.json();
            if (!response.ok) throw new Error(JSON.stringify(answer.value));
            session = answer.value.sessionId;
        } catch (e) {
            if (tries > 100) {
                await endGroup(child.pid);
                throw new Error(`WebKitWebDriver did not start a session: ${e.message}`);
            }
            await sleep(100);
        }
    }
    return new WebDriverDriver(base, session, child);
}

const engines = {chromium, firefox, webkit};

module.exports = {engines, sleep};
