// The page's worker: it runs the tool's core (createTargyak, the WebAssembly
// module inlined before this script) on the chosen file, so that the page
// stays responsive however large the file. The file is never copied whole:
// the core reads it in slices (FileReaderSync), and what a conversion writes
// goes to the page block by block, to be saved as a Blob of those blocks.
// Where a worker cannot read the page's files (WebKit, for a page opened
// from its file), the page reads the file and moves its bytes here instead:
// 'targets' answers whether this worker can read them (canRead).
// Every message carries the request's id; the answer carries it back.
//
//     {type: 'open', id, file | bytes}          -> {type: 'detected', id, size, detected}
//     {type: 'check', id, layout, encoding}     -> progress..., {type: 'checked', id, result, lineStarts, rows}
//     {type: 'convert', id, layout, encoding, target, crlf, skipBad}
//                                               -> progress..., part..., {type: 'converted', id, result}
//     {type: 'targets', id}                     -> {type: 'targets', id, targets, codePages}
// and {type: 'failed', id, message} when something could not be done; after
// that the page starts a new worker, with a new module. A workbook's bytes
// are a ZIP, no lines: its check brings the worksheet's rows as text (rows,
// a Blob: line n is row n, its cells between tabs), and lineStarts are the
// lines' in that text.
'use strict';

const ready = createTargyak();
const mostFindings = 50000;
let file = null;  // the File, or its bytes (an ArrayBuffer's view)
let size = 0;
let linesSent = false;  // the page has the file's line starts

// The offsets where the lines start, and the text's size last: for showing
// any row of a workbook's text (the core gathers a file's own).
class LineStarts {
    // wide: for a text whose size is not known yet.
    constructor(wide = false) {
        // Four bytes a line where the offsets fit.
        this.Array = size < 2 ** 32 && !wide ? Uint32Array : Float64Array;
        this.starts = new this.Array(1024);
        this.n = 0;
        this.add(0);
    }

    add(offset) {
        if (this.n === this.starts.length) {
            const grown = new this.Array(this.starts.length * 2);
            grown.set(this.starts);
            this.starts = grown;
        }
        this.starts[this.n++] = offset;
    }

    scan(slice, at) {
        for (let i = slice.indexOf(10); i !== -1; i = slice.indexOf(10, i + 1)) this.add(at + i + 1);
    }

    done(end = size) {
        if (this.starts[this.n - 1] !== end) this.add(end);
        return this.starts.slice(0, this.n);
    }
}

// read(offset, length) for the core: that slice of the file. A File is
// read 32 MiB at a time, and the core's smaller reads are served from that:
// each read of a File waits for the browser, several milliseconds however
// small (Chromium read 23 MB in 1 MiB reads in three times the time of one
// read, in 8 MiB reads in one and a half times).
// ahead: how much to read at once; detection wants only the file's head.
const readAhead = 32 << 20;
function slices(ahead = readAhead) {
    const reader = file instanceof Uint8Array ? null : new FileReaderSync();
    let held = new Uint8Array(0);
    let heldAt = 0;
    return (offset, length) => {
        let slice;
        if (!reader) {
            slice = file.subarray(offset, offset + length);
        } else {
            if (offset < heldAt || offset + length > heldAt + held.length) {
                heldAt = offset;
                held = new Uint8Array(reader.readAsArrayBuffer(
                    file.slice(offset, offset + Math.max(length, ahead))));
            }
            slice = held.subarray(offset - heldAt, offset - heldAt + length);
        }
        return slice;
    };
}

function canRead(blob) {
    try {
        return new FileReaderSync().readAsArrayBuffer(blob).byteLength === blob.size;
    } catch (e) {
        return false;
    }
}

function progressOf(id) {
    return (offset) => postMessage({type: 'progress', id, done: offset, total: size});
}

onmessage = async (event) => {
    const m = event.data;
    try {
        const core = await ready;
        if (m.type === 'targets') {
            const codePages = {};
            for (const name of ['windows-1250', 'iso-8859-2', 'cp852'])
                codePages[name] = core.codePage(name);
            postMessage({type: 'targets', id: m.id, targets: core.targets(), codePages,
                         canRead: canRead(m.probe)});
        } else if (m.type === 'open') {
            file = m.bytes ? new Uint8Array(m.bytes) : m.file;
            size = m.bytes ? file.length : file.size;
            linesSent = false;
            const n = core.detectionBytes();
            const head = slices(n)(0, n);
            const detected = core.detect(head, size <= n);
            postMessage({type: 'detected', id: m.id, size, detected});
        } else if (m.type === 'check' && m.layout === 'xlsx') {
            const started = performance.now();
            const result = core.check(slices(), m.layout, m.encoding, false, progressOf(m.id),
                                      mostFindings, null);
            result.milliseconds = performance.now() - started;
            const parts = [];
            const lines = new LineStarts(true);
            let at = 0;
            core.workbookRows(slices(), (view) => {
                const part = view.slice();
                lines.scan(part, at);
                at += part.length;
                parts.push(part);
            });
            const starts = lines.done(at);
            // The file's own line starts go over again for another layout.
            linesSent = false;
            postMessage({type: 'checked', id: m.id, result, lineStarts: starts, rows: new Blob(parts)},
                        [starts.buffer]);
        } else if (m.type === 'check') {
            const started = performance.now();
            // The line starts go over once a file; the page keeps them. The
            // core gathers them from the bytes it reads.
            const result = core.check(slices(), m.layout, m.encoding, false, progressOf(m.id),
                                      mostFindings, linesSent ? null : size);
            result.milliseconds = performance.now() - started;
            const starts = result.lineStarts;
            delete result.lineStarts;
            linesSent = true;
            postMessage({type: 'checked', id: m.id, result, lineStarts: starts},
                        starts ? [starts.buffer] : []);
        } else if (m.type === 'convert') {
            // Each block goes to the page at once (moved, not copied); the
            // page drops them if the conversion refuses.
            const write = (view) => {
                const part = view.slice();
                postMessage({type: 'part', id: m.id, part}, [part.buffer]);
            };
            const result = core.convert(slices(), m.layout, m.encoding, m.target, m.crlf, false,
                                        m.skipBad, progressOf(m.id), mostFindings, write);
            postMessage({type: 'converted', id: m.id, result});
        }
    } catch (e) {
        // A C++ exception that no one caught reaches here as a number: in
        // the core, only running out of memory throws one.
        const message = typeof e === 'number' ? 'the file is too large for this page\'s memory'
                                              : String(e && e.message || e);
        postMessage({type: 'failed', id: m.id, message});
    }
};
