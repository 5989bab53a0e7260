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
// at either side of the core's sixteen-byte steps and the slices' cuts.
function checkLineStarts(core, name, bytes) {
    const checked = core.check(readerOf(bytes), 'fixed', 'windows-1250', false, null, 1, bytes.length);
    same(`${name}: line starts`, Array.from(checked.lineStarts), lineStarts(bytes));
    same(`${name}: line starts are four bytes each`, checked.lineStarts.BYTES_PER_ELEMENT, 4);
}
const lineCases = {
    'empty': '',
    'one line feed': '\n',
    'no line end': 'alma',
    'line feeds only': '\n'.repeat(40),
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

async function main() {
    const core = await require(process.env.TARGYAK_CORE)();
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
        same(`${name}: detection`, `targyak: ${file}: ${d.line}`,
             detected.err.split('\n').find((l) => l.startsWith(`targyak: ${file}: `)));
        same(`${name}: detection decides`, d.decided, detected.status !== 2);

        for (const layout of layoutsOf(name)) {
            // JSON and workbooks are Unicode: no code page is theirs.
            const isJson = layout === 'json' || layout === 'xlsx';
            for (const encoding of isJson ? ['windows-1250'] : encodings) {
                const given = isJson ? ['-l', layout] : ['-l', layout, '-e', encoding];
                const settings = `${name} ${given.join(' ')}`;
                const checked = core.check(readerOf(bytes), layout, encoding, false, null, 1 << 30,
                                           null);
                same(`${settings}: no line starts unless asked for`, checked.lineStarts, null);
                const json = run(['check', ...given, '--format', 'json', file]).out
                    .toString('utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));
                const summary = json.pop();
                same(`${settings}: findings`, checked.findings,
                     json.map(({line, column, severity, code, message}) =>
                         ({line, column, severity, code, message})));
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
                            const c = convertWith(core, bytes, layout, encoding, target, crlf,
                                                  false, skipBad, null, 1 << 30);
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
