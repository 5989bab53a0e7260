// The page's check of a file of 1,000,000 records in headless chromium, and
// the same core's in node, beside the native tool's check of the same file;
// and the sizes of what the page is made of.
//
//     node bench.js [--records=N] [--rounds=R]
//
// For each layout, R interleaved rounds of: the native targyak check (the
// whole process, as a user runs it); the page's check as a file is opened
// (the file loaded again: its reading, the check and the index of its line
// starts); the page's check again (the code page switched: no line index,
// which the page already has); and the core in node, reading the file as
// the worker does (32 MiB reads, the line index made). Each is the worker's
// or node's own time for the core's call; the ratios are the medians of the
// rounds' ratios to the native time of the same round.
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

// The worker's own time for the page's last check.
const checkTime = async (page) => Number(await page.$eval('#summary', (s) => s.dataset.milliseconds));

// The page's check as the file is opened: read, checked, its lines indexed.
async function pageOpen(page, file, layout) {
    await b.loadFile(page, file);
    const chosen = await page.$eval('#layout', (l) => l.value);
    if (chosen !== layout) throw new Error(`the page chose ${chosen} for ${file}`);
    return checkTime(page);
}

// One more check in the page: the code page switched (an ASCII file reads
// alike in both).
async function pageCheck(page, encoding) {
    const before = await b.counter(page, 'checked');
    await page.select('#encoding', encoding);
    await b.nextTime(page, 'checked', before);
    return checkTime(page);
}

// The core in node, reading the file as the worker reads a File: 32 MiB at a
// time, the core's reads served from that; with the line index.
function nodeCheck(core, layout, file) {
    const fd = fs.openSync(file, 'r');
    const size = fs.fstatSync(fd).size;
    try {
        const started = performance.now();
        let held = new Uint8Array(0);
        let heldAt = 0;
        const read = (offset, length) => {
            if (offset < heldAt || offset + length > heldAt + held.length) {
                heldAt = offset;
                held = new Uint8Array(Math.min(Math.max(length, 32 << 20), size - offset));
                fs.readSync(fd, held, 0, held.length, offset);
            }
            return held.subarray(offset - heldAt, offset - heldAt + length);
        };
        // As the page's check of these layouts: the examination it keeps for
        // its edits, with each record's start.
        const blocks = [];
        let lines = 0;
        core.examine(read, layout, 'windows-1250', 0, 'open', undefined, null, 50000,
                     (block) => blocks.push(block.slice()), (block) => {
                         lines += block.length;
                         blocks.push(new Uint32Array(block));
                     });
        if (lines !== records) throw new Error(`${lines} line starts`);
        return performance.now() - started;
    } finally {
        fs.closeSync(fd);
    }
}

// A figure of the rounds: the median time, and the median ratio to the
// native time of the same round (its lowest and highest).
function figure(name, times, native) {
    const ratios = native.map((n, i) => times[i] / n);
    return `${name} ${median(times).toFixed(1)} ms, ratio ${median(ratios).toFixed(2)} ` +
           `(${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)})`;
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
    const core = await require(process.env.CORE)();
    const browser = await b.launch();
    try {
        const page = await b.openPage(browser, pathToFileURL(process.env.PAGE).href);
        console.log(`\n${records} records, ${rounds} rounds; medians:`);
        for (const layout of ['fixed', 'spaced']) {
            const started = Date.now();
            await b.loadFile(page, files[layout]);
            const whole = Date.now() - started;
            const native = [];
            const opened = [];
            const again = [];
            const inNode = [];
            for (let r = 0; r < rounds; ++r) {
                native.push(nativeCheck(layout, files[layout]));
                opened.push(await pageOpen(page, files[layout], layout));
                again.push(await pageCheck(page, r % 2 ? 'windows-1250' : 'iso-8859-2'));
                inNode.push(nodeCheck(core, layout, files[layout]));
            }
            console.log(`  ${layout}: native check ${median(native).toFixed(1)} ms; ` +
                        `from choosing the file to the summary ${whole} ms`);
            console.log(`    ${figure('the page, opening the file', opened, native)}`);
            console.log(`    ${figure('the page, checked again', again, native)}`);
            console.log(`    ${figure('node', inNode, native)}`);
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
