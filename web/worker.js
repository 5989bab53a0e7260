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
//     {type: 'convert', id, layout, encoding, dataEncoding, target, crlf, skipBad}
//                                               -> progress..., part..., {type: 'converted', id, result}
//     {type: 'targets', id}                     -> {type: 'targets', id, targets, codePages}
//     {type: 'line', id, line}                  -> {type: 'line', id, text}
//     {type: 'change', id, edit: {line, text} | fixes: [fix...] | lines: [{line, bytes}]}
//                                               -> {type: 'changed', id, changes, splice | result,
//                                                   summary, summaryLine} or {refused}
// Edits (fixed and spaced layouts): the edited file is the original's lines
// with some replaced (Overlay, edits.js); the core reads it through the
// overlay, and a change is examined again only where it changes records
// (Examined). A line is counted from 0 here (the original's), from 1 in the
// findings (the edited file's).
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
let overlay = null;  // the edits, once the file's line starts are known
let examined = null;  // the last check of a fixed or spaced layout, kept up to date
let original = null;  // read(offset, length) of the original file

// The offsets where the lines start, and the file's size last, gathered as
// the core reads the file (push: the core's blocks of them; scan: of a
// workbook's text, which the core writes): for showing any line of the file.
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
        if (this.n === this.starts.length) this.grow(this.n + 1);
        this.starts[this.n++] = offset;
    }

    push(block) {
        if (this.n + block.length > this.starts.length) this.grow(this.n + block.length);
        this.starts.set(block, this.n);
        this.n += block.length;
    }

    grow(need) {
        const grown = new this.Array(Math.max(this.starts.length * 2, need));
        grown.set(this.starts.subarray(0, this.n));
        this.starts = grown;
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

// read(offset, length) of the edited file.
function edited(offset, length) {
    return overlay ? overlay.read(original, offset, length) : original(offset, length);
}

function concat(list) {
    const all = new Uint8Array(list.reduce((n, b) => n + b.length, 0));
    let at = 0;
    for (const b of list) {
        all.set(b, at);
        at += b.length;
    }
    return all;
}

// Line i's bytes in the edited file.
function lineBytes(i) {
    if (overlay.changed.has(i)) return overlay.changed.get(i);
    const [b, e] = overlay.originalBounds(i);
    return original(b, e - b).slice();
}

// The end of a line's bytes that an edit keeps: its line end, and the
// final Ctrl-Z of the file's last line.
function lineEnd(bytes, last) {
    let n = bytes.length;
    if (last && n > 0 && bytes[n - 1] === 0x1A) --n;
    if (n > 0 && bytes[n - 1] === 10) --n;
    if (n > 0 && bytes[n - 1] === 13) --n;
    return n;
}

// The lines' new bytes of a fix or several (in file order; one that
// overlaps one before it is left out): the lines each touches, with its
// bytes replaced, then the lines of the result one to each of them.
function fixedLines(fixes) {
    const blocks = [];
    let end = -1;
    for (const fix of fixes) {
        if (fix.offset < end) continue;
        end = fix.offset + fix.length;
        const first = overlay.lineOf(fix.offset);
        const last = overlay.lineOf(fix.offset + Math.max(fix.length, 1) - 1);
        const block = blocks[blocks.length - 1];
        if (block && first <= block.last) {
            block.last = Math.max(block.last, last);
            block.fixes.push(fix);
        } else {
            blocks.push({first, last, fixes: [fix]});
        }
    }
    const lines = [];
    for (const block of blocks) {
        const lineList = [];
        for (let i = block.first; i <= block.last; ++i) lineList.push(lineBytes(i));
        let bytes = concat(lineList);
        const base = overlay.start(block.first);
        for (const fix of block.fixes.reverse()) {
            const text = Uint8Array.from(fix.text, (c) => c.charCodeAt(0));
            const at = fix.offset - base;
            bytes = concat([bytes.subarray(0, at), text, bytes.subarray(at + fix.length)]);
        }
        let from = 0;
        for (let i = block.first; i <= block.last; ++i) {
            let to = i === block.last ? bytes.length : bytes.indexOf(10, from) + 1;
            if (to === 0) to = bytes.length;
            lines.push({line: i, bytes: bytes.slice(from, to)});
            from = to;
        }
    }
    return lines;
}

// The result of a check as the page takes it.
function checked(r, started) {
    return {outcome: r.outcome, findings: r.findings, summary: r.summary, summaryLine: r.summaryLine,
            reason: r.reason, milliseconds: performance.now() - started};
}

// A change of lines ({line, bytes}, null: the original's) made, and the
// findings brought up to date.
function change(id, lines) {
    lines = lines.filter(({line, bytes}) => {
        const now = overlay.changed.has(line) ? overlay.changed.get(line) : null;
        if (now === null && bytes === null) return false;
        if (now === null || bytes === null) {
            const [b, e] = overlay.originalBounds(line);
            const other = now || bytes;
            return other.length !== e - b || !original(b, e - b).every((x, k) => x === other[k]);
        }
        return now.length !== bytes.length || !now.every((x, k) => x === bytes[k]);
    });
    if (!lines.length) return {type: 'changed', id, changes: []};
    const changes = lines.map(({line, bytes}) => ({line, before: overlay.changed.get(line) || null,
                                                     after: bytes}));
    // Far apart (every safe fix at once, say), the file is examined whole.
    const before = overlay.change(lines, lineBytes);
    const started = performance.now();
    const m = {type: 'changed', id, changes};
    if (!examined) return m;
    const splice = before ? examined.update(overlay, before) : (examined.whole(), {whole: true});
    m.summary = examined.summary;
    m.summaryLine = examined.core.summaryLine(examined.summary);
    if (splice.whole) {
        m.result = checked({outcome: m.summary.errors > 0 ? 'findings' : 'clean',
                            findings: examined.findings, summary: m.summary,
                            summaryLine: m.summaryLine, reason: ''}, started);
    } else {
        m.splice = splice;
    }
    m.milliseconds = performance.now() - started;
    return m;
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
            overlay = null;
            examined = null;
            original = slices();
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
        } else if (m.type === 'check' && (m.layout === 'fixed' || m.layout === 'spaced')) {
            // Kept, to be brought up to date after each change.
            const started = performance.now();
            // The core hands over the file's line starts as it reads it.
            const lines = linesSent ? null : new LineStarts();
            const read = lines ? slices() : edited;
            examined = new Examined(core, read, m.layout, m.encoding, mostFindings, size >= 2 ** 31);
            const result = checked(examined.whole(progressOf(m.id),
                                                  lines ? (block) => lines.push(block) : null),
                                   started);
            examined.read = edited;
            const starts = lines ? lines.done() : null;
            if (starts) overlay = new Overlay(starts);
            linesSent = true;
            const copy = starts ? starts.slice() : null;
            postMessage({type: 'checked', id: m.id, result, lineStarts: copy, editable: true},
                        copy ? [copy.buffer] : []);
        } else if (m.type === 'check') {
            const started = performance.now();
            examined = null;
            // The line starts go over once a file; the page keeps them.
            const lines = linesSent ? null : new LineStarts();
            const result = core.check(lines ? slices() : edited, m.layout, m.encoding, false,
                                      progressOf(m.id), mostFindings,
                                      lines ? (block) => lines.push(block) : null);
            result.milliseconds = performance.now() - started;
            const starts = lines ? lines.done() : null;
            if (starts) overlay = new Overlay(starts);
            linesSent = true;
            const copy = starts ? starts.slice() : null;
            postMessage({type: 'checked', id: m.id, result, lineStarts: copy},
                        copy ? [copy.buffer] : []);
        } else if ((m.type === 'line' || m.type === 'change') && !examined) {
            // A new worker (the old one failed) has the file, not its edits.
            throw new Error('the file is not checked as fixed columns or space-separated: check it again');
        } else if (m.type === 'line') {
            const bytes = lineBytes(m.line);
            const n = lineEnd(bytes, m.line === overlay.lines - 1);
            postMessage({type: 'line', id: m.id,
                         text: core.decodeLine(bytes.subarray(0, n), examined.encoding)});
        } else if (m.type === 'change') {
            let lines = m.lines;
            if (m.edit) {
                const bytes = lineBytes(m.edit.line);
                const n = lineEnd(bytes, m.edit.line === overlay.lines - 1);
                const encoded = core.encodeLine(m.edit.text, examined.encoding);
                if (encoded.refused) {
                    postMessage({type: 'changed', id: m.id, refused: encoded.refused,
                                 encoding: examined.encoding});
                    return;
                }
                lines = [{line: m.edit.line, bytes: concat([encoded.bytes, bytes.subarray(n)])}];
            } else if (m.fixes) {
                lines = fixedLines(m.fixes);
            }
            postMessage(change(m.id, lines));
        } else if (m.type === 'convert') {
            // Each block goes to the page at once (moved, not copied); the
            // page drops them if the conversion refuses.
            const write = (view) => {
                const part = view.slice();
                postMessage({type: 'part', id: m.id, part}, [part.buffer]);
            };
            const result = core.convert(edited, m.layout, m.encoding, m.dataEncoding, m.target, m.crlf,
                                        false, m.skipBad, progressOf(m.id), mostFindings, write);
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
