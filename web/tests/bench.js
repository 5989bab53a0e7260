// The page's check of a file of 1,000,000 records in headless chromium,
// beside the native tool's check of the same file, and the sizes of what the
// page is made of.
//
//     node bench.js [--records=N] [--rounds=R]
//
// For each layout, R paired rounds: the native targyak check (the whole
// process, as a user runs it), then the check in the page's worker (the
// core's call on the file's bytes, which it copies into its memory first).
// The ratio is the median of the rounds' ratios. The page's whole way from
// choosing the file to the summary shown (reading it, detection, the check,
// the line index) is timed once per layout.
//
// Environment as for page_test.js: PAGE, TARGYAK, CORE (targyak-core.js).
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {pathToFileURL} = require('node:url');
const b = require('./browser.js');

const option = (name, value) => {
    const given = process.argv.find((a) => a.startsWith(`--${name}=`));
    return given ? Number(given.split('=')[1]) : value;
};
const records = option('records', 1000000);
const rounds = option('rounds', 9);

function median(values) {
    const v = [...values].sort((x, y) => x - y);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

// The benchmark's records: kinds from a few fruit names, pieces below 100,
// value below 10,000, cost below 1,000,000.
function writeFiles(folder) {
    const kinds = ['alma', 'korte', 'szilva', 'barack', 'cseresznye', 'dio', 'mogyoro'];
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 1;
    const fixed = [];
    const spaced = [];
    for (let i = 0; i < records; ++i) {
        const k = kinds[next() % 7];
        const d = next() % 100;
        const e = next() % 10000;
        const c = next() % 1000000;
        fixed.push(`${k.padEnd(10)}${String(d).padStart(2)}${String(e).padStart(4)}${c}\n`);
        spaced.push(`${k} ${d} ${e} ${c}\n`);
    }
    const files = {fixed: path.join(folder, 'fixed.txt'), spaced: path.join(folder, 'spaced.txt')};
    fs.writeFileSync(files.fixed, fixed.join(''));
    fs.writeFileSync(files.spaced, spaced.join(''));
    return files;
}

function nativeCheck(layout, file) {
    const started = process.hrtime.bigint();
    const p = childProcess.spawnSync(process.env.TARGYAK,
                                     ['check', '-l', layout, '-e', 'windows-1250', file]);
    if (p.status !== 0) throw new Error(`native check failed: ${p.stderr}`);
    return Number(process.hrtime.bigint() - started) / 1e6;
}

// One more check in the page: the code page switched (an ASCII file reads
// alike in both); the worker's own time for the call.
async function pageCheck(page, encoding) {
    const before = await b.counter(page, 'checked');
    await page.select('#encoding', encoding);
    await b.nextTime(page, 'checked', before);
    return Number(await page.$eval('#summary', (s) => s.dataset.milliseconds));
}

function sizes() {
    const gz = (bytes) => zlib.gzipSync(bytes, {level: 9}).length;
    const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
    const core = fs.readFileSync(process.env.CORE);
    const inlined = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(core.toString());
    const wasm = inlined ? Buffer.from(inlined[1], 'base64') : Buffer.alloc(0);
    const html = fs.readFileSync(process.env.PAGE);
    console.log('sizes (gzipped -9):');
    console.log(`  the WebAssembly module  ${kb(wasm.length)} (${kb(gz(wasm))})`);
    console.log(`  targyak-core.js         ${kb(core.length)} (${kb(gz(core))}), the module inlined`);
    console.log(`  targyak.html            ${kb(html.length)} (${kb(gz(html))}), everything in it`);
}

async function main() {
    sizes();
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'targyak-web-bench-'));
    const files = writeFiles(folder);
    const browser = await b.launch();
    try {
        const page = await b.openPage(browser, pathToFileURL(process.env.PAGE).href);
        console.log(`\n${records} records, ${rounds} rounds; medians:`);
        for (const layout of ['fixed', 'spaced']) {
            const started = Date.now();
            await b.loadFile(page, files[layout]);
            const whole = Date.now() - started;
            await b.choose(page, layout, 'windows-1250');
            const native = [];
            const inPage = [];
            for (let r = 0; r < rounds; ++r) {
                native.push(nativeCheck(layout, files[layout]));
                inPage.push(await pageCheck(page, r % 2 ? 'windows-1250' : 'iso-8859-2'));
            }
            const ratios = native.map((n, i) => inPage[i] / n);
            console.log(`  ${layout}: native check ${median(native).toFixed(1)} ms, in the page ` +
                        `${median(inPage).toFixed(1)} ms, ratio ${median(ratios).toFixed(2)} ` +
                        `(rounds ${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)}); ` +
                        `from choosing the file to the summary ${whole} ms`);
        }
    } finally {
        await browser.close();
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

main().catch((e) => {
    console.log(e);
    process.exit(1);
});
