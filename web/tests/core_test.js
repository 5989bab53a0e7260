// The page's WebAssembly module alone, in node, against the native tool on
// the same files: every finding, every summary, what detection says, and the
// bytes of every conversion (or the refusal), in each layout and code page.
//
//     node core_test.js
//
// Environment: TARGYAK_CORE, the module (targyak-core.js); TARGYAK, the
// native targyak; TARGYAK_XLSX, a native targyak that reads and writes
// .xlsx (the same one, unless named), for the workbooks in and out; FIXTURES,
// the folder of data files. Exit 0 passes, anything else fails (a missing
// native tool too).
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const {workbookParts} = require('./zip.js');

const native = process.env.TARGYAK;
const nativeXlsx = process.env.TARGYAK_XLSX;
const fixtures = process.env.FIXTURES;
for (const [tool, how] of [[native, 'cmake --preset release, or set HELLO_NATIVE_TARGYAK'],
                           [nativeXlsx, 'cmake --preset release, or set HELLO_NATIVE_TARGYAK_XLSX']]) {
    if (!tool || !fs.existsSync(tool)) {
        console.log(`no native targyak at ${tool}: build it first (${how})`);
        process.exit(1);
    }
}

// The native tool's run: status, standard output's bytes, standard error.
// Where a workbook goes in or out, the build that has them.
function run(args) {
    const xlsx = args.some((a) => a === 'xlsx' || a.endsWith('.xlsx'));
    const p = childProcess.spawnSync(xlsx ? nativeXlsx : native, args, {maxBuffer: 1 << 30});
    return {status: p.status, out: p.stdout, err: p.stderr.toString('utf8')};
}

// A conversion's bytes as compared: a workbook's parts, the time it was made
// masked; any other output as it is.
const comparable = (target, bytes) => (target === 'xlsx' && bytes.length > 0 ? workbookParts(bytes)
                                                                              : Buffer.from(bytes));

// The layouts each file is read in: a data file in both of its layouts,
// a table as what it is.
const layoutsOf = (name) => name.endsWith('.csv') ? ['csv'] : name.endsWith('.json') ? ['json']
                             : name.endsWith('.xlsx') ? ['xlsx'] : ['fixed', 'spaced'];
const encodings = ['windows-1250', 'iso-8859-2', 'cp852', 'utf-8'];
let failures = 0;
let compared = 0;

function same(what, got, expected) {
    compared++;
    try {
        assert.deepEqual(got, expected);
    } catch (e) {
        failures++;
        console.log(`FAIL: ${what}\n${e.message}\n`);
    }
}

const findingLine = (name, f) => `${name}:${f.line}:${f.column}: ${f.severity}: ${f.message}`;

// The file as the worker hands it to the core: read(offset, length) gives
// a slice. Slices of a few odd sizes at most, so that records, line ends and
// characters are cut across them.
function readerOf(bytes) {
    const sizes = [1, 7, 4093, 65536];
    let call = 0;
    return (offset, length) => {
        const n = Math.min(length, sizes[call++ % sizes.length]);
        return bytes.subarray(offset, offset + n);
    };
}

// The line starts the page shows lines by: 0, the offset after each line
// feed, and the size last unless a line starts there.
function lineStarts(bytes) {
    const starts = [0];
    for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) starts.push(i + 1);
    if (starts[starts.length - 1] !== bytes.length) starts.push(bytes.length);
    return starts;
}

// The core's line starts against those, on each fixture and on line feeds
// at either side of the core's sixteen-byte steps and the slices' cuts; from
// check and from the examination the page keeps for its edits. They come a
// block at a time; the worker puts 0 first and the size last.
function checkLineStarts(core, name, bytes) {
    const gathered = (run) => {
        const starts = [0];
        run((block) => starts.push(...block));
        if (starts[starts.length - 1] !== bytes.length) starts.push(bytes.length);
        return starts;
    };
    same(`${name}: check's line starts`,
         gathered((lines) => core.check(readerOf(bytes), 'fixed', 'windows-1250', false, null, 1,
                                        lines)),
         lineStarts(bytes));
    same(`${name}: the examination's line starts`,
         gathered((lines) => core.examine(readerOf(bytes), 'spaced', 'windows-1250', 0, 'open',
                                          undefined, null, 1, () => {}, lines)),
         lineStarts(bytes));
}
const lineCases = {
    'empty': '',
    'one line feed': '\n',
    'no line end': 'alma',
    'line feeds only': '\n'.repeat(40),
    'more line feeds than a block of them': '\n'.repeat(70000),
    'a line feed at 15, 16, 31': 'x'.repeat(15) + '\n' + '\n' + 'y'.repeat(14) + '\n' + 'tail',
    'CR LF and a last line without one': 'alma 1 2 3\r\nkorte 4 5 6\r\n' + 'z'.repeat(33),
};

// A conversion's blocks, copied as the worker copies them, put together.
function convertWith(core, bytes, ...args) {
    const parts = [];
    const c = core.convert(readerOf(bytes), ...args, (view) => parts.push(Buffer.from(view)));
    c.bytes = c.saved ? Buffer.concat(parts) : Buffer.alloc(0);
    return c;
}


// The command line's options for a target of the page: CSV for Excel is
// the CSV target with --excel.
const targetOptions = (target) => (target === 'csv-excel' ? ['-t', 'csv', '--excel'] : ['-t', target]);

// The page's edits (edits.js): after each of many random changes of a line
// or two, the findings, counts and records brought up to date by examining
// again only where the records changed equal those of the edited bytes
// examined whole; and the edited file read through the overlay in odd
// slices is the edited bytes.
function editsTest(core) {
    const {Overlay, Starts, Examined} = require(path.join(__dirname, '..', 'edits.js'));
    // Blocks of a few record starts, so that the changes cross their bounds.
    Starts.size = 8;
    const pieces = ['alma 3 250 1500\n', '\n', 'korte\t2 100 900\n', 'dio  4 120 300 Ft\n',
                    'szilva 1 2\n', 'k\xf6rte 2 100 900\n', 'alma       3 250  1500\n', 'x\n',
                    '\x1a\n', '\xef\xbb\xbfalma 3 250 1500\n', 'meggy 1 1 1 500\r\n', ' 3 4\n',
                    'k\xc3\xb6rte 2 100 900\n', 'szilva      1   2   3\n', '   \n'];
    let seed = 7;
    const random = (n) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) % n;
    const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
    for (const layout of ['fixed', 'spaced']) {
        for (const encoding of ['windows-1250', 'utf-8']) {
            for (let round = 0; round < 6; ++round) {
                const lines = [];
                for (let i = 0; i < 40; ++i) lines.push(pieces[random(round < 3 ? 8 : pieces.length)]);
                if (round % 2) lines.push('\x1a');
                const original = latin1(lines.join(''));
                const starts = [0];
                for (let i = 0; i < original.length; ++i) if (original[i] === 10) starts.push(i + 1);
                if (starts[starts.length - 1] !== original.length) starts.push(original.length);
                const overlay = new Overlay(Float64Array.from(starts));
                const fromOriginal = (offset, length) => original.subarray(offset, offset + length);
                const read = (offset, length) => overlay.read(fromOriginal, offset, length);
                const kept = new Examined(core, read, layout, encoding, 1 << 30);
                kept.whole();
                const lineBytes = (i) => overlay.changed.get(i) ||
                    original.subarray(overlay.starts[i], overlay.starts[i + 1]);
                let wholes = 0;
                for (let step = 0; step < 60; ++step) {
                    const changes = [];
                    const at = random(overlay.lines);
                    for (let n = 1 + random(2), i = at; n > 0 && i < overlay.lines; --n, ++i) {
                        const k = random(pieces.length + 2);
                        const bytes = k === pieces.length ? null : k > pieces.length ? new Uint8Array(0)
                                                                                     : latin1(pieces[k]);
                        changes.push({line: i, bytes});
                    }
                    const what = `edits, ${layout} ${encoding}, round ${round} step ${step}`;
                    const change = overlay.change(changes, lineBytes);
                    if (kept.update(overlay, change).whole) wholes++;
                    const edited = new Uint8Array(Buffer.concat(overlay.pieces().map((p) =>
                        (p instanceof Uint8Array ? p : original.subarray(p[0], p[1])))));
                    const through = [];
                    for (let o = 0, n = 1; o < overlay.size; n = n % 97 + 13) {
                        const slice = read(o, n);
                        through.push(Buffer.from(slice));
                        o += slice.length;
                    }
                    same(`${what}: read through the overlay`, new Uint8Array(Buffer.concat(through)), edited);
                    const whole = new Examined(core, (o, n) => edited.subarray(o, o + n), layout,
                                               encoding, 1 << 30);
                    whole.whole();
                    same(`${what}: findings`, kept.findings, whole.findings);
                    same(`${what}: summary`, kept.summary, whole.summary);
                    const records = (e) => [e.starts.slice(0, e.starts.length), e.counted, e.errors,
                                            e.warnings].map((a) => Array.from(a));
                    same(`${what}: records`, records(kept), records(whole));
                    if (failures) return;
                }
                if (round === 0) console.log(`edits ${layout} ${encoding}: ${wholes} of 60 examined whole`);
            }
        }
    }
}

async function main() {
    const core = await require(process.env.TARGYAK_CORE)();
    editsTest(core);
    const names = fs.readdirSync(fixtures).filter((n) => /\.(txt|csv|json|xlsx)$/.test(n)).sort();
    const targets = core.targets().map((t) => t.name);
    for (const [name, text] of Object.entries(lineCases))
        checkLineStarts(core, name, new Uint8Array(Buffer.from(text, 'latin1')));
    for (const name of names) {
        const file = path.join(fixtures, name);
        const bytes = new Uint8Array(fs.readFileSync(file));
        if (!name.endsWith('.xlsx')) checkLineStarts(core, name, bytes);

        // Detection: the line the command line writes, or its refusal.
        const n = core.detectionBytes();
        const d = core.detect(bytes.subarray(0, n), bytes.length <= n);
        const detected = run(['check', file]);
        // The command line names the workbook's sheet it read, known once
        // the workbook is open; the page's detection sees its first bytes.
        const said = detected.err.split('\n').find((l) => l.startsWith(`targyak: ${file}: `));
        same(`${name}: detection`, `targyak: ${file}: ${d.line}`,
             said && said.replace(/^(.*: layout xlsx), sheet .*? (\(detected: )/, '$1 $2'));
        same(`${name}: detection decides`, d.decided, detected.status !== 2);

        for (const layout of layoutsOf(name)) {
            // JSON and workbooks are Unicode: no code page is theirs.
            const isJson = layout === 'json' || layout === 'xlsx';
            for (const encoding of isJson ? ['windows-1250'] : encodings) {
                const given = isJson ? ['-l', layout] : ['-l', layout, '-e', encoding];
                const settings = `${name} ${given.join(' ')}`;
                const checked = core.check(readerOf(bytes), layout, encoding, false, null, 1 << 30,
                                           null);
                const json = run(['check', ...given, '--format', 'json', file]).out
                    .toString('utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));
                const summary = json.pop();
                // Each fix as check --format json carries it.
                same(`${settings}: findings`, checked.findings,
                     json.map(({line, column, severity, code, message, fix}) =>
                         ({line, column, severity, code, message, ...(fix ? {fix} : {})})));
                // The examination the page keeps for its edits: the same.
                const examined = core.examine(readerOf(bytes), layout, encoding, 0, 'open', undefined,
                                              null, 1 << 30, () => {}, null);
                if (!isJson && layout !== 'csv')
                    same(`${settings}: the page's examination`,
                         [examined.findings, examined.summary, examined.summaryLine],
                         [checked.findings, checked.summary, checked.summaryLine]);
                same(`${settings}: summary`, checked.summary,
                     {records: summary.records, errors: summary.errors, warnings: summary.warnings});
                const text = run(['check', ...given, file]);
                same(`${settings}: summary line`, `${file}: ${checked.summaryLine}`,
                     text.out.toString('utf8').trimEnd().split('\n').pop());
                same(`${settings}: check outcome`, checked.outcome,
                     ['clean', 'findings', 'trouble'][text.status]);

                for (const target of targets) {
                    for (const crlf of [false, true]) {
                        for (const skipBad of [false, true]) {
                            const options = [...given, ...targetOptions(target), ...(crlf ? ['--crlf'] : []),
                                             ...(skipBad ? ['--skip-bad'] : [])];
                            const what = `${name} ${options.join(' ')}`;
                            const c = convertWith(core, bytes, layout, encoding, encoding, target,
                                                  crlf, false, skipBad, null, 1 << 30);
                            const r = run(['convert', ...options, file]);
                            same(`${what}: bytes`, comparable(target, c.bytes), comparable(target, r.out));
                            same(`${what}: outcome`, c.outcome,
                                 ['clean', 'findings', 'trouble'][r.status]);
                            // What convert says: each finding, then the refusal.
                            const said = c.findings.map((f) => findingLine(file, f));
                            if (c.message) said.push(`targyak: ${c.message}`);
                            same(`${what}: messages`, said.join('\n'), r.err.trimEnd());
                        }
                    }
                }
                // From CSV, a data file in a code page of its own, as
                // --to-encoding writes it (the page's choice beside the
                // downloads): a UTF-8 CSV's kinds into windows-1250 bytes.
                if (layout !== 'csv') continue;
                for (const target of ['fixed', 'spaced']) {
                    const options = [...given, '-t', target, '--to-encoding', 'windows-1250'];
                    const c = convertWith(core, bytes, layout, encoding, 'windows-1250', target, false,
                                          false, false, null, 1 << 30);
                    const r = run(['convert', ...options, file]);
                    same(`${name} ${options.join(' ')}: bytes`, c.bytes, r.out);
                    same(`${name} ${options.join(' ')}: outcome`, c.outcome,
                         ['clean', 'findings', 'trouble'][r.status]);
                }
            }
        }
    }
    console.log(`${compared} comparisons over ${names.length} files, ${failures} failed`);
    process.exit(failures ? 1 : 0);
}

main().catch((e) => {
    console.log(e);
    process.exit(1);
});
