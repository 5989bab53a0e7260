// The page's worker: it holds the file's bytes and runs the tool's core
// (createTargyak, the WebAssembly module inlined before this script) on
// them, so that the page stays responsive however large the file. Every
// message carries the request's id; the answer carries it back.
//
//     {type: 'open', id, file}                  -> {type: 'detected', id, size, detected}
//     {type: 'check', id, layout, encoding}     -> progress..., {type: 'checked', id, result, lineStarts}
//     {type: 'convert', id, layout, encoding, target, crlf, skipBad}
//                                               -> progress..., {type: 'converted', id, result}
//     {type: 'targets', id}                     -> {type: 'targets', id, targets, codePages}
// and {type: 'failed', id, message} when something could not be done.
'use strict';

const ready = createTargyak();
const mostFindings = 50000;
let bytes = new Uint8Array(0);
let linesSent = false;  // the page has the file's line starts

// The offsets where the lines start, and the file's size last: for showing
// any line of the file.
function findLineStarts(b) {
    let starts = new Uint32Array(1024);
    let n = 0;
    const add = (offset) => {
        if (n === starts.length) {
            const grown = new Uint32Array(starts.length * 2);
            grown.set(starts);
            starts = grown;
        }
        starts[n++] = offset;
    };
    add(0);
    for (let i = b.indexOf(10); i !== -1; i = b.indexOf(10, i + 1)) add(i + 1);
    if (starts[n - 1] !== b.length) add(b.length);
    return starts.slice(0, n);
}

function progressOf(id) {
    return (offset) => postMessage({type: 'progress', id, done: offset, total: bytes.length});
}

onmessage = async (event) => {
    const m = event.data;
    try {
        const core = await ready;
        if (m.type === 'targets') {
            const codePages = {};
            for (const name of ['windows-1250', 'iso-8859-2', 'cp852'])
                codePages[name] = core.codePage(name);
            postMessage({type: 'targets', id: m.id, targets: core.targets(), codePages});
        } else if (m.type === 'open') {
            bytes = new Uint8Array(await m.file.arrayBuffer());
            linesSent = false;
            const n = core.detectionBytes();
            const detected = core.detect(bytes.subarray(0, n), bytes.length <= n);
            postMessage({type: 'detected', id: m.id, size: bytes.length, detected});
        } else if (m.type === 'check') {
            const started = performance.now();
            const result = core.check(bytes, m.layout, m.encoding, false, progressOf(m.id),
                                      mostFindings);
            result.milliseconds = performance.now() - started;
            // The line starts go over once a file; the page keeps them.
            const starts = linesSent ? null : findLineStarts(bytes);
            linesSent = true;
            postMessage({type: 'checked', id: m.id, result, lineStarts: starts},
                        starts ? [starts.buffer] : []);
        } else if (m.type === 'convert') {
            const result = core.convert(bytes, m.layout, m.encoding, m.target, m.crlf, false,
                                        m.skipBad, progressOf(m.id), mostFindings);
            postMessage({type: 'converted', id: m.id, result}, [result.bytes.buffer]);
        }
    } catch (e) {
        // A C++ exception that no one caught reaches here as a number: in
        // the core, only running out of memory throws one.
        const message = typeof e === 'number' ? 'the file is too large for this page\'s memory'
                                              : String(e && e.message || e);
        postMessage({type: 'failed', id: m.id, message});
    }
};
