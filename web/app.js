// The page: a file chosen or dropped goes to the worker, which detects its
// layout and code page, checks it and converts it with the tool's core; the
// page shows what was detected, the findings, and the file's own lines with
// each finding marked where it is (a workbook's rows, each finding at its
// cell), and saves the conversions.
'use strict';

(() => {
    const $ = (id) => document.getElementById(id);
    const shownAtOnce = 500;  // findings listed before "Show more"
    const longestShown = 4000;  // bytes of a line shown

    const page = {
        name: '',
        file: null,  // the File chosen: its lines are read from it as they are shown
        size: 0,
        opened: false,  // the worker has the file (a new worker has not)
        workerReads: true,  // the worker can read the page's files itself
        // What the view shows: the file, or a workbook's rows as text
        // (the worker's, a line a row, a tab between cells).
        view: null,
        cells: false,  // the view is a workbook's rows
        lineStarts: new Float64Array([0]),
        lines: 0,
        findings: [],
        listed: 0,
        byLine: new Map(),  // line -> its findings
        targets: [],
        codePages: {},
        current: 0,  // the line picked
        run: 0,  // the latest check's number; older answers are dropped
        // Edits (fixed and spaced layouts): the original's lines with the
        // changed ones over them, as the worker has them (edits.js).
        editable: false,
        overlay: null,
        history: [],  // each change: [{line, before, after}] (null: the original's line)
        position: 0,  // the changes in history before it are made
        savedAt: 0,  // the position when last downloaded (or opened)
        unsaved: 0,  // changes undone past savedAt, then others made
        editing: 0,  // the line being edited
        finding: -1,  // the finding picked (next and previous problem)
        dataEncodingChosen: false,  // the downloads' code page chosen by the user
    };

    // ---- the worker

    let worker;
    let nextId = 1;
    const pending = new Map();

    function startWorker() {
        const source = $('worker-source').textContent;
        worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
        page.opened = false;
        worker.onmessage = (event) => {
            const m = event.data;
            const request = pending.get(m.id);
            if (!request) return;
            if (m.type === 'progress') {
                if (request.progress) request.progress(m.done, m.total);
                return;
            }
            if (m.type === 'part') {
                // Into a Blob every few megabytes: the browser keeps a
                // Blob's bytes out of the page's memory.
                request.parts.push(m.part);
                if (request.parts.length >= 64) {
                    request.blob = new Blob([request.blob, ...request.parts]);
                    request.parts = [];
                }
                return;
            }
            pending.delete(m.id);
            if (m.type === 'failed') {
                // What failed (memory, most likely) may have left the module
                // unusable: the next request goes to a new worker and module.
                restartWorker();
                request.reject(new Error(m.message));
            } else {
                m.blob = new Blob([request.blob, ...request.parts]);
                request.resolve(m);
            }
        };
        worker.onerror = (event) => {
            problem(`The page could not start its worker: ${event.message || 'unknown error'}.`);
        };
    }

    function restartWorker() {
        worker.terminate();
        for (const [, request] of pending) request.reject(new Error('the page\'s worker was restarted'));
        pending.clear();
        startWorker();
    }

    function ask(message, progress) {
        return new Promise((resolve, reject) => {
            const id = nextId++;
            pending.set(id, {resolve, reject, progress, parts: [], blob: new Blob([])});
            worker.postMessage({...message, id});
        });
    }

    // A request about the file, to a worker that has it (a new one is given
    // it first).
    async function askAboutFile(message, progress) {
        if (!page.opened) {
            await openInWorker(page.file);
            page.opened = true;
        }
        return ask(message, progress);
    }

    // The file to the worker: as a File it reads in slices, or, where it
    // cannot read the page's files, its bytes moved there.
    async function openInWorker(file) {
        if (page.workerReads) return ask({type: 'open', file});
        const bytes = await file.arrayBuffer();
        return new Promise((resolve, reject) => {
            const id = nextId++;
            pending.set(id, {resolve, reject, parts: [], blob: new Blob([])});
            worker.postMessage({type: 'open', id, bytes}, [bytes]);
        });
    }

    // ---- small helpers

    function problem(text) {
        const p = $('problem');
        p.textContent = text;
        p.hidden = !text;
    }

    function element(tag, className, text) {
        const e = document.createElement(tag);
        if (className) e.className = className;
        if (text !== undefined) e.textContent = text;
        return e;
    }

    const number = (n) => n.toLocaleString('en');
    const counted = (n, one, many) => `${number(n)} ${n === 1 ? one : many}`;

    // How many files have been opened, checked and converted, on the body
    // (data-opened and so on): for whoever waits for the page, tests too.
    function count(what) {
        document.body.dataset[what] = String(Number(document.body.dataset[what] || 0) + 1);
    }

    function working(text, done, total) {
        $('working').hidden = false;
        const bar = $('progress');
        if (total > 0) {
            bar.max = total;
            bar.value = done;
            $('progress-text').textContent = `${text} ${Math.floor(100 * done / total)}%`;
        } else {
            bar.removeAttribute('value');
            $('progress-text').textContent = text;
        }
    }

    function doneWorking() {
        const bar = $('progress');
        bar.value = bar.max;
        $('working').hidden = true;
    }

    // ---- opening a file

    // Changes made and not downloaded.
    function unsavedChanges() {
        return page.unsaved + Math.abs(page.position - page.savedAt);
    }

    async function open(file) {
        const n = unsavedChanges();
        if (n > 0 && !window.confirm(`${counted(n, 'change', 'changes')} to ${page.name} not ` +
                                     'downloaded: open the other file and drop them?'))
            return;
        problem('');
        page.overlay = null;
        page.history = [];
        page.position = page.savedAt = page.unsaved = 0;
        page.editing = 0;
        // Skipping the records with errors, and a data file's code page, are
        // choices made for one file.
        $('skip-bad').checked = false;
        page.dataEncodingChosen = false;
        $('preview').hidden = true;
        page.name = file.name;
        page.file = file;
        page.size = file.size;
        page.run++;
        $('file-name').textContent = file.name;
        $('settings').hidden = false;
        $('result').hidden = true;
        $('detected').replaceChildren();
        working('Reading the file…', 0, 0);
        try {
            page.opened = false;
            const opened = await openInWorker(file);
            page.opened = true;
            page.lineStarts = null;
            page.view = file;
            page.cells = false;
            showDetected(opened.detected);
            if (!$('layout').value) await showPreview(file);
            doneWorking();
            count('opened');
            await check();
        } catch (e) {
            doneWorking();
            problem(`The file could not be read: ${e.message}`);
        }
    }

    // The file chosen again, as it is now on the disk. A browser keeps what
    // was chosen as a snapshot: a file changed since cannot be read through
    // it, and must be chosen again.
    async function checkAgain() {
        if (!page.file) return;
        try {
            await page.file.slice(0, 1).arrayBuffer();
        } catch (e) {
            problem('The file has changed since it was chosen: choose it again.');
            $('file').click();
            return;
        }
        open(page.file);
    }

    const layoutNames = {fixed: 'fixed columns', spaced: 'space-separated', csv: 'CSV', json: 'JSON',
                         xlsx: 'an .xlsx workbook'};

    // What detection said, in the choices and in words.
    function showDetected(d) {
        const list = $('detected');
        list.dataset.line = d.line;  // as the command line would say it
        const layout = $('layout');
        const encoding = $('encoding');
        const l = d.layout;
        const e = d.encoding;
        const say = (text, undecided, select) => {
            const li = element('li', undecided ? 'undecided' : '', text);
            if (select) li.dataset.choice = select;
            list.append(li);
        };
        if (d.refused) {
            layout.value = '';
            say(`The file is refused: ${d.refused}.`, true);
            layout.classList.add('undecided');
            return;
        }
        if (l.sureness === 'undecided') {
            layout.value = '';
            say(`Layout: the bytes do not decide (${l.reason}). Choose one above.`, true, 'layout');
        } else if (!l.readable) {
            layout.value = '';
            say(`The file is ${layoutNames[l.name] || l.name} (${l.reason}); this page cannot read ` +
                'it. Choose a layout above to read it as one.', true, 'layout');
        } else {
            layout.value = l.name;
            say(`Layout: ${layoutNames[l.name]}, detected${l.sureness === 'likely' ? ' (likely)' : ''}: ` +
                `${l.reason}.`);
        }
        if (l.name === 'xlsx' && l.readable) {
            // A workbook's bytes are a ZIP: their "code page" means nothing.
            encoding.value = 'windows-1250';
            say('Code page: none needed to read it (a workbook holds Unicode text).');
        } else if (!e.needed) {
            encoding.value = 'windows-1250';
            say(`Code page: not needed (${e.reason}).`);
        } else if (e.sureness === 'undecided') {
            encoding.value = '';
            say(`Code page: the bytes do not decide (${e.reason}). Choose one above.`, true,
                'encoding');
        } else {
            encoding.value = e.name;
            say(`Code page: ${e.name}, detected${e.sureness === 'likely' ? ' (likely)' : ''}: ` +
                `${e.reason}.`);
        }
        layout.classList.toggle('undecided', layout.value === '');
        encoding.classList.toggle('undecided', encoding.value === '');
    }

    // The file's first lines, where the layout is to be chosen: read as
    // UTF-8 where they are that, else as windows-1250.
    async function showPreview(file) {
        const head = new Uint8Array(await file.slice(0, 8192).arrayBuffer());
        let text;
        try {
            text = new TextDecoder('utf-8', {fatal: true}).decode(head, {stream: true});
        } catch (e) {
            text = new TextDecoder('windows-1250').decode(head);
        }
        const lines = text.split('\n').slice(0, 12).map((l) => l.replace(/\r$/, ''));
        $('preview-lines').textContent = lines.join('\n');
        $('preview').hidden = false;
    }

    // The code page of the fixed and space-separated files downloaded: the
    // user's choice, or where convert starts: a data file's own code page,
    // windows-1250 from a table.
    function showDataEncoding() {
        const layout = $('layout').value;
        const dataIn = layout === 'fixed' || layout === 'spaced';
        const select = $('data-encoding');
        if (!page.dataEncodingChosen) select.value = dataIn ? $('encoding').value : 'windows-1250';
        const name = select.value;
        $('data-encoding-note').textContent = page.dataEncodingChosen ? `Written in ${name}, as chosen.`
            : dataIn ? `Written in ${name}, the file's own code page.`
                     : `Written in ${name}, as targyak convert writes them from ${layoutNames[layout]}.`;
    }

    // ---- checking

    async function check() {
        const layout = $('layout').value;
        const encoding = $('encoding').value;
        $('layout').classList.toggle('undecided', layout === '');
        $('encoding').classList.toggle('undecided', encoding === '');
        if (!layout || !encoding) {
            $('result').hidden = true;
            return;
        }
        $('preview').hidden = true;
        const run = ++page.run;
        working('Checking…', 0, page.size);
        let answer;
        try {
            answer = await askAboutFile({type: 'check', layout, encoding}, (done, total) => {
                if (run === page.run) working('Checking…', done, total);
            });
        } catch (e) {
            doneWorking();
            problem(`The file could not be checked: ${e.message}`);
            return;
        }
        if (answer.lineStarts) page.lineStarts = answer.lineStarts;
        if (answer.lineStarts && !answer.rows) {
            // The worker's edits start again with its line starts (a new
            // file, or one read as a workbook in between).
            page.overlay = new Overlay(answer.lineStarts);
            page.history = [];
            page.position = page.savedAt = page.unsaved = 0;
        }
        page.view = answer.rows || page.file;
        page.cells = Boolean(answer.rows);
        page.editable = Boolean(answer.editable);
        if (run !== page.run) return;
        doneWorking();
        const r = answer.result;
        if (r.outcome === 'trouble') {
            problem(`The file could not be checked: ${r.reason}`);
            return;
        }
        showFindings(r);
        $('result').hidden = false;
        $('download-message').hidden = true;
        page.current = 0;
        $('lines').scrollTop = 0;
        $('findings').scrollTop = 0;
        showDataEncoding();
        drawLines();
        count('checked');
    }

    // The findings and the summary of a check, or of the file examined
    // again after a change.
    function showFindings(r) {
        page.findings = r.findings;
        byLine();
        if (r.milliseconds !== undefined) $('summary').dataset.milliseconds = r.milliseconds.toFixed(1);
        showSummary(r.summary, r.summaryLine);
        listFindings();
        page.finding = -1;
        showEditTools();
    }

    function showSummary(counts, line) {
        const lines = page.cells ? page.lineStarts.length - 1 : page.overlay.lineCount;
        const last = page.findings.length ? page.findings[page.findings.length - 1].line : 0;
        page.lines = Math.max(lines, last);
        const summary = $('summary');
        const all = counts.errors + counts.warnings;
        summary.textContent = summaryText(counts) +
            (all > page.findings.length ? ` (the first ${number(page.findings.length)} are listed)`
                                        : '');
        summary.dataset.line = line;  // as the command line says it
        $('line-count').textContent = page.cells ? `(${counted(lines, 'row', 'rows')})`
                                                 : `(${counted(lines, 'line', 'lines')})`;
        $('go-to').max = String(Math.max(1, page.lines));
    }

    function byLine() {
        page.byLine = new Map();
        for (const f of page.findings) {
            if (!page.byLine.has(f.line)) page.byLine.set(f.line, []);
            page.byLine.get(f.line).push(f);
        }
    }

    // The summary in words, with the numbers' digits grouped.
    function summaryText(s) {
        const records = counted(s.records, 'record', 'records');
        if (s.errors + s.warnings === 0) return `${records}, no problems`;
        return `${records}, ${counted(s.errors, 'error', 'errors')}, ` +
               counted(s.warnings, 'warning', 'warnings');
    }

    // ---- the findings

    // The list anew: the first shownAtOnce findings, or as many as were
    // listed (at least).
    function listFindings(most = shownAtOnce) {
        $('findings').replaceChildren();
        page.listed = 0;
        $('no-findings').hidden = page.findings.length > 0;
        listMore(most);
    }

    function findingItem(f, i) {
        const li = element('li');
        li.dataset.line = f.line;
        li.dataset.column = f.column;
        li.dataset.severity = f.severity;
        li.dataset.code = f.code;
        li.dataset.index = i;
        const button = element('button');
        button.type = 'button';
        const error = f.severity === 'error';
        button.append(element('span', `badge ${f.severity}`, error ? '✖ error' : '▲ warning'), ' ',
                      element('span', 'where', page.cells ? `row ${f.line}, cell ${f.column}`
                                                          : `line ${f.line}, column ${f.column}`),
                      element('span', 'message', f.message));
        li.append(button);
        if (f.fix && page.editable) {
            const fix = element('button', `fix${f.fix.safe ? '' : ' unsafe'}`, fixLabel(f));
            fix.type = 'button';
            if (!f.fix.safe) fix.title = 'Not a safe fix: it changes what the record says; check the line after it.';
            li.append(fix);
        }
        return li;
    }

    // A fix's bytes as the code page's letters.
    function lettersOf(bytes) {
        const table = page.codePages[$('encoding').value];
        if (!table) return utf8.decode(bytes);
        return Array.from(bytes, (c) => (c < 0x80 ? String.fromCharCode(c)
            : table[c - 0x80] === 0xFFFF ? '\uFFFD' : String.fromCharCode(table[c - 0x80]))).join('');
    }

    // What a fix does, in words: "Fix: replace the tab with a space".
    function fixLabel(f) {
        const {was, text, length} = f.fix;
        const all = (test) => was.length === length && Array.from(was).every(test);
        const count = (c) => Array.from(was).filter((b) => b === c).length;
        const blank = (b) => b === 32 || b === 9;
        let what;
        if (f.code === 'byte-order-mark') {
            what = 'remove the byte-order mark';
        } else if (f.code === 'ctrl-z') {
            what = `remove the ${counted(length, 'byte', 'bytes')} after the Ctrl-Z`;
        } else if (text === '' && count(10) > 0 && all((b) => blank(b) || b === 10 || b === 13)) {
            const n = count(10);
            what = n === 1 ? 'remove the blank line' : `remove the ${number(n)} blank lines`;
        } else if (text === ' ' && all((b) => b === 9)) {
            what = length === 1 ? 'replace the tab with a space'
                                : `replace the ${number(length)} tabs with a space`;
        } else if (text === ' ' && all(blank)) {
            what = `make the ${number(length)} blanks one space`;
        } else if (text === '' && all((b) => b === 32)) {
            what = length === 1 ? 'remove the extra space' : `remove the ${number(length)} extra spaces`;
        } else if (text === '' && all(blank)) {
            what = 'remove the blanks';
        } else if (f.code === 'thousands-separator') {
            const before = lettersOf(f.fix.before || new Uint8Array(0));
            what = `write "${before}${lettersOf(was)}" as ${before}${text}`;
        } else if (text === '') {
            what = `remove "${lettersOf(was)}${was.length < length ? '…' : ''}"`;
        } else {
            what = `write "${lettersOf(was)}" as "${text}"`;
        }
        return `Fix: ${what}${f.fix.safe ? '' : ' (not safe)'}`;
    }

    function listMore(most = shownAtOnce) {
        const list = $('findings');
        const until = Math.min(page.findings.length, page.listed + (Number(most) || shownAtOnce));
        const items = [];
        for (let i = page.listed; i < until; ++i) items.push(findingItem(page.findings[i], i));
        list.append(...items);
        page.listed = until;
        const more = $('more');
        more.hidden = page.listed >= page.findings.length;
        more.textContent = `Show more (${number(page.findings.length - page.listed)} left)`;
    }

    // ---- the file's lines, drawn as they scroll into view

    const tallest = 8000000;  // px: browsers cap the height of an element

    // A row is 1.5 of the root font's size high (style.css, --row).
    function rowHeight() {
        return 1.5 * parseFloat(getComputedStyle(document.documentElement).fontSize);
    }

    // Bytes [b, e) of line n (from 1), line end included, in the view.
    function lineBounds(n) {
        const starts = page.lineStarts;
        const size = page.view.size;
        const b = n - 1 < starts.length ? starts[n - 1] : size;
        const e = n < starts.length ? starts[n] : size;
        return [b, e];
    }

    const utf8 = new TextDecoder();

    // A workbook's row from its line of text (UTF-8, a tab between cells):
    // the cells side by side, each finding's cell marked.
    function cellsText(n, marks, slice) {
        const [start, end] = lineBounds(n);
        const whole = slice.length === end - start;
        let line = utf8.decode(slice);
        if (whole) line = line.replace(/\r?\n$/, '');
        else line += ` … (${number(end - start - slice.length)} more bytes)`;
        const cells = line.split('\t');
        const at = new Map();
        for (const f of marks) if (!at.has(f.column - 1)) at.set(f.column - 1, f);
        const last = Math.max(cells.length, ...[...at.keys()].map((i) => i + 1));
        const text = element('span', 'text');
        for (let i = 0; i < last; ++i) {
            const f = at.get(i);
            const cell = element(f ? 'mark' : 'span', f ? `cell ${f.severity}` : 'cell', cells[i] || '');
            if (f) cell.title = `${f.severity}: ${f.message}`;
            text.append(cell);
        }
        return text;
    }

    // The line's text from its bytes as read (slice: what the file holds from
    // its first byte, at most longestShown and its line end, or fewer; size:
    // the line's, its line end included).
    function lineText(size, marks, slice) {
        const [start, end] = [0, size];
        const bytes = slice;
        const b = 0;
        let e = slice.length;
        const whole = e === end - start;
        if (whole && e > b && bytes[e - 1] === 10) --e;
        if (whole && e > b && bytes[e - 1] === 13) --e;
        const length = whole ? e : end - start;  // of the line, without its end
        const text = element('span', 'text');
        const encoding = $('encoding').value;
        const table = page.codePages[encoding];
        const at = new Map();
        for (const f of marks) if (!at.has(f.column - 1)) at.set(f.column - 1, f);
        let plain = '';
        const flush = () => {
            if (plain) text.append(plain);
            plain = '';
        };
        const cut = Math.min(e, b + longestShown);
        for (let i = b; i < cut;) {
            const c = bytes[i];
            let shown;
            let length = 1;
            let control = false;
            if (c < 0x20 || c === 0x7F) {
                shown = controlNames[c] || (c === 0x7F ? 'DEL' : `^${String.fromCharCode(0x40 + c)}`);
                control = true;
            } else if (c < 0x80) {
                shown = String.fromCharCode(c);
            } else if (table) {
                shown = table[c - 0x80] === 0xFFFF ? '\uFFFD' : String.fromCharCode(table[c - 0x80]);
            } else {
                [shown, length] = utf8At(bytes, i, cut);
            }
            const f = at.get(i - b);
            if (f || control) {
                flush();
                const token = control ? element('span', 'control', shown) : shown;
                if (f) {
                    const mark = element('mark', f.severity);
                    mark.title = `${f.severity}: ${f.message}`;
                    mark.append(token);
                    text.append(mark);
                } else {
                    text.append(token);
                }
            } else {
                plain += shown;
            }
            i += length;
        }
        if (cut < length) plain += ` … (${number(length - cut)} more bytes)`;
        flush();
        for (const [offset, f] of at) {
            if (offset < e - b) continue;
            const end = element('mark', f.severity, ' ');
            end.title = `${f.severity}: ${f.message}`;
            text.append(end);
            break;
        }
        return text;
    }

    // Control bytes, shown by name in a box of their own (one byte each).
    const controlNames = {0: 'NUL', 9: 'TAB', 13: 'CR', 0x1A: '^Z', 0x1B: 'ESC'};

    // The character of the UTF-8 sequence at bytes[i], and its length.
    function utf8At(bytes, i, end) {
        const c = bytes[i];
        const n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n === 0 || i + n > end) return ['\uFFFD', 1];
        let code = c & (0x7F >> n);
        for (let k = 1; k < n; ++k) {
            const d = bytes[i + k];
            if ((d & 0xC0) !== 0x80) return ['\uFFFD', 1];
            code = code * 64 + (d & 0x3F);
        }
        return [String.fromCodePoint(code), n];
    }

    function row(n, slice, size) {
        const marks = page.byLine.get(n) || [];
        const error = marks.some((f) => f.severity === 'error');
        const r = element('div', `row${marks.length ? (error ? ' error' : ' warning') : ''}`);
        if (n === page.current) r.classList.add('current');
        r.dataset.line = n;
        const icon = element('span', 'icon', marks.length ? (error ? '✖' : '▲') : '');
        if (marks.length) {
            icon.title = marks.map((f) => `${f.severity}: ${f.message}`).join('\n');
            icon.setAttribute('role', 'img');
            icon.setAttribute('aria-label', error ? 'error' : 'warning');
        }
        r.append(icon, element('span', 'number', String(n)),
                 page.cells ? cellsText(n, marks, slice) : lineText(size, marks, slice));
        if (!page.cells && page.overlay.changed.has(page.overlay.lineNumbered(n)))
            r.classList.add('changed');
        return r;
    }

    // Which line the view starts at, and where that line's row goes.
    function placement() {
        const view = $('lines');
        const height = rowHeight();
        const visible = Math.ceil(view.clientHeight / height) + 1;
        const total = page.lines * height;
        if (total <= tallest) {
            const first = Math.floor(view.scrollTop / height);
            return {first, visible, top: first * height, height, spacer: total};
        }
        // Taller than an element can be: the scroll bar stands for the
        // lines in proportion, and at its end the last line is at the
        // view's foot.
        const room = Math.max(1, tallest - view.clientHeight);
        const fits = Math.max(1, Math.floor(view.clientHeight / height));
        const first = Math.round(view.scrollTop / room * Math.max(0, page.lines - fits));
        return {first, visible, top: view.scrollTop, height, spacer: tallest};
    }

    // The lines in view, read from the file (each at most longestShown
    // bytes and its line end); a later draw makes an earlier one's late.
    // The view is aria-busy from a draw's start until the last one asked
    // for has ended, drawn or not.
    let drawing = 0;
    async function drawLines() {
        const p = placement();
        const draw = ++drawing;
        const view = $('lines');
        view.setAttribute('aria-busy', 'true');
        const ended = () => {
            if (draw === drawing) view.setAttribute('aria-busy', 'false');
        };
        const file = page.view;
        const numbers = [];
        for (let n = p.first + 1; n <= Math.min(page.lines, p.first + p.visible); ++n) numbers.push(n);
        let slices;
        try {
            slices = await Promise.all(numbers.map((n) => lineSlice(n, file)));
        } catch (e) {
            if (draw === drawing) problem('The file has changed since it was chosen: choose it again.');
            ended();
            return;
        }
        if (draw !== drawing || file !== page.view || page.editing) {
            ended();
            return;
        }
        $('lines-spacer').style.height = `${p.spacer}px`;
        const frame = $('lines-window');
        frame.style.top = `${p.top}px`;
        frame.replaceChildren(...numbers.map((n, i) => row(n, slices[i].slice, slices[i].size)));
        document.body.dataset.drawn = String(Number(document.body.dataset.drawn || 0) + 1);
        ended();
    }

    // Line n's first bytes (at most longestShown and its line end) and its
    // size: the edited line, or the file's.
    async function lineSlice(n, file) {
        let b;
        let e;
        if (page.cells) {
            [b, e] = lineBounds(n);
        } else {
            const i = page.overlay.lineNumbered(n);
            if (i >= page.overlay.lines) return {slice: new Uint8Array(0), size: 0};
            if (page.overlay.changed.has(i)) {
                const bytes = page.overlay.changed.get(i);
                return {slice: bytes.subarray(0, longestShown + 2), size: bytes.length};
            }
            [b, e] = page.overlay.originalBounds(i);
        }
        const cut = Math.min(e, b + longestShown + 2);
        return {slice: new Uint8Array(await file.slice(b, cut).arrayBuffer()), size: e - b};
    }

    // The rows drawn marked for the line picked, as they are: not drawn
    // again, so that a double click's second click finds the row its first
    // one clicked.
    function markCurrent() {
        for (const r of document.querySelectorAll('.lines-window .row'))
            r.classList.toggle('current', Number(r.dataset.line) === page.current);
    }

    // Scrolls box, and nothing around it, so that item is in view.
    function showWithin(box, item) {
        const b = box.getBoundingClientRect();
        const i = item.getBoundingClientRect();
        if (i.top < b.top) box.scrollTop -= b.top - i.top;
        else if (i.bottom > b.bottom) box.scrollTop += Math.min(i.bottom - b.bottom, i.top - b.top);
    }

    // Line n picked and shown: a line in full view stays where it is
    // (under the pointer, say); another is scrolled to.
    async function goToLine(n) {
        const view = $('lines');
        n = Math.max(1, Math.min(page.lines, n));
        page.current = n;
        const height = rowHeight();
        const total = page.lines * height;
        const shown = document.querySelector(`.lines-window .row[data-line="${n}"]`);
        if (shown) {
            const box = shown.getBoundingClientRect();
            const frame = view.getBoundingClientRect();
            if (box.top >= frame.top && box.bottom <= frame.bottom) {
                markCurrent();
                return;
            }
        }
        const above = Math.floor(view.clientHeight / height / 3);
        if (total <= tallest) {
            view.scrollTop = Math.max(0, (n - 1 - above) * height);
        } else {
            const fits = Math.max(1, Math.floor(view.clientHeight / height));
            const room = Math.max(1, tallest - view.clientHeight);
            view.scrollTop = Math.max(0, (n - 1 - above) / Math.max(1, page.lines - fits) * room);
        }
        return drawLines();
    }

    // A finding picked: in the list, and its line in the file's view. A
    // pick in the view itself (a click on a marked line) moves neither the
    // page nor the view, only the list to show the finding; a pick from
    // elsewhere (the list, F8) shows its line, and on a narrow screen,
    // where the view stands below the list, the view.
    function pickFinding(li, inView = false) {
        for (const other of document.querySelectorAll('.findings li.current'))
            other.classList.remove('current');
        li.classList.add('current');
        page.finding = Number(li.dataset.index);
        showWithin($('findings'), li);
        if (inView) {
            page.current = Number(li.dataset.line);
            markCurrent();
            return;
        }
        goToLine(Number(li.dataset.line));
        const view = $('lines').getBoundingClientRect();
        if (view.top < 0 || view.bottom > window.innerHeight)
            $('lines').scrollIntoView({block: 'nearest'});
    }

    // ---- editing (fixed and spaced layouts)

    function showEditTools() {
        $('edit-tools').hidden = !page.editable;
        $('edit-hint').hidden = !page.editable;
        const safe = page.findings.filter((f) => f.fix && f.fix.safe).length;
        const unsafe = page.findings.filter((f) => f.fix && !f.fix.safe).length;
        $('fix-safe').disabled = safe === 0;
        $('fix-safe').textContent = safe ? `Fix every safe one (${number(safe)})` : 'Fix every safe one';
        // Why the button is off, where there are problems.
        const note = $('fix-note');
        note.textContent = safe ? ''
            : unsafe ? `No safe fix: ${unsafe === 1 ? 'the fix offered changes' : 'every fix offered changes'} ` +
                       'what a record says, so it is made by its own button, after a look at the line.'
            : page.findings.length ? 'None of these problems has a fix to make for you: edit the lines.'
                                   : '';
        note.hidden = note.textContent === '';
        // The download of the file with its changes leads once there are some.
        $('save-fixed').classList.toggle('primary', unsavedChanges() > 0);
        $('undo').disabled = page.position === 0;
        $('redo').disabled = page.position === page.history.length;
        const n = unsavedChanges();
        $('changes').textContent = n ? `${counted(n, 'change', 'changes')} not downloaded yet` : '';
        const problems = page.findings.length > 0;
        $('next-problem').disabled = !problems;
        $('previous-problem').disabled = !problems;
    }

    // A change to the worker ({edit}, {fixes} or {lines}); its answer shown.
    // record: a new change, for undo (not an undo or redo itself).
    async function change(message, record, focusAt = 0) {
        const started = performance.now();
        let answer;
        try {
            answer = await askAboutFile({type: 'change', ...message});
        } catch (e) {
            problem(`The change could not be made: ${e.message}`);
            return false;
        }
        if (answer.refused) {
            problem(`"${answer.refused}" is not a letter of ${answer.encoding}, the file's code ` +
                    'page: the line was not changed. Write it without that letter, or choose ' +
                    'another code page.');
            return false;
        }
        problem('');
        if (!answer.changes.length) return true;
        for (const c of answer.changes) {
            if (c.after === null) page.overlay.changed.delete(c.line);
            else page.overlay.changed.set(c.line, c.after);
        }
        page.overlay.reindex();
        if (record) {
            // Changes undone and not made again go; if the download was
            // among them, that many more differ from it.
            if (page.savedAt > page.position) {
                page.unsaved += page.savedAt - page.position;
                page.savedAt = page.position;
            }
            page.history.length = page.position;
            page.history.push(answer.changes);
            page.position++;
        }
        if (answer.result) {
            showFindings(answer.result);
        } else {
            const {at, removed, inserted, lineShift, delta} = answer.splice;
            const after = page.findings.slice(at + removed);
            for (const f of after) {
                f.line += lineShift;
                if (f.fix) f.fix.offset += delta;
            }
            page.findings = page.findings.slice(0, at).concat(inserted, after);
            byLine();
            showSummary(answer.summary, answer.summaryLine);
            const listed = page.listed;
            listFindings(Math.max(listed, shownAtOnce));
            showEditTools();
        }
        await drawLines();
        keepFocus(focusAt);
        document.body.dataset.changeMilliseconds = (performance.now() - started).toFixed(1);
        count('changed');
        return true;
    }

    // After a change, the focus stays where it is, unless the change took
    // it away (the fix's button gone with its finding, a button disabled):
    // then it goes to the finding at index i, the one after those fixed
    // (the last, when it was the last), or to the list when none is left,
    // so that a keyboard or a screen reader goes on from there.
    function keepFocus(i) {
        const at = document.activeElement;
        if (at && at !== document.body && at.isConnected && !at.disabled) return;
        const items = $('findings').children;
        const li = items[Math.min(i, items.length - 1)];
        if (li) li.querySelector('button').focus({preventScroll: true});
        else $('no-findings').focus({preventScroll: true});
    }

    function undo() {
        if (page.position === 0 || page.editing) return;
        const changes = page.history[--page.position];
        change({lines: changes.map((c) => ({line: c.line, bytes: c.before}))}, false);
    }

    function redo() {
        if (page.position === page.history.length || page.editing) return;
        const changes = page.history[page.position++];
        change({lines: changes.map((c) => ({line: c.line, bytes: c.after}))}, false);
    }

    // Line n opened for editing in its row: its text in the code page's
    // letters; Enter keeps it, Escape cancels.
    async function openEditor(n) {
        if (!page.editable || page.editing || n < 1 || n > page.overlay.lineCount) return;
        const i = page.overlay.lineNumbered(n);
        await goToLine(n);
        page.editing = n;
        let answer;
        try {
            answer = await askAboutFile({type: 'line', line: i});
        } catch (e) {
            page.editing = 0;
            problem(`The line could not be read: ${e.message}`);
            return;
        }
        const r = document.querySelector(`.lines-window .row[data-line="${n}"]`);
        if (!r) {
            page.editing = 0;
            return;
        }
        const input = element('input', 'edit');
        input.type = 'text';
        input.value = answer.text;
        input.spellcheck = false;
        input.setAttribute('aria-label', `Line ${n}: Enter keeps the change, Escape cancels it`);
        r.querySelector('.text').replaceWith(input);
        input.focus();
        const close = () => {
            page.editing = 0;
            input.replaceWith(element('span', 'text', answer.text));
            $('lines').focus({preventScroll: true});
            drawLines();
        };
        input.addEventListener('keydown', async (event) => {
            if (event.key === 'Escape') {
                event.preventDefault();
                close();
            } else if (event.key === 'Enter') {
                event.preventDefault();
                if (input.value === answer.text) {
                    close();
                    return;
                }
                input.readOnly = true;
                const kept = await change({edit: {line: i, text: input.value}}, true);
                if (kept) {
                    close();
                } else {
                    input.readOnly = false;
                    input.focus();
                }
            }
        });
        input.addEventListener('blur', () => {
            if (page.editing === n && !input.readOnly) close();
        });
    }

    function fixAllSafe() {
        const fixes = page.findings.filter((f) => f.fix && f.fix.safe).map((f) => f.fix);
        if (fixes.length) change({fixes}, true);
    }

    // The next or the previous finding (from the line picked, when none
    // is), its line shown and the finding picked.
    function nextProblem(step) {
        if (!page.findings.length) return;
        let i = page.finding;
        if (i < 0) {
            const line = page.current || 0;
            i = step > 0 ? page.findings.findIndex((f) => f.line > line) : -1;
            if (step < 0)
                for (let k = page.findings.length - 1; k >= 0 && i < 0; --k)
                    if (page.findings[k].line < (line || Infinity)) i = k;
            if (i < 0) i = step > 0 ? 0 : page.findings.length - 1;
        } else {
            i = (i + step + page.findings.length) % page.findings.length;
        }
        while (i >= page.listed) listMore();
        const li = document.querySelector(`.findings li[data-index="${i}"]`);
        if (li) {
            pickFinding(li);
            li.querySelector('button').focus({preventScroll: true});
        }
    }

    // The file with its changes, as a Blob of the original's slices that
    // no change touched and the changed lines' bytes: its layout, code
    // page, line ends and final Ctrl-Z are the original's.
    function saveFixed() {
        const parts = page.overlay.pieces().map((p) => (p instanceof Uint8Array ? p
                                                        : page.file.slice(p[0], p[1])));
        const dot = page.name.lastIndexOf('.');
        const name = dot > 0 ? `${page.name.slice(0, dot)}-fixed${page.name.slice(dot)}`
                             : `${page.name || 'items'}-fixed`;
        save(new Blob(parts), name, 'application/octet-stream');
        page.savedAt = page.position;
        page.unsaved = 0;
        showEditTools();
        const message = $('download-message');
        message.className = 'download-message';
        message.textContent = `Saved ${name}: this file with its changes.`;
        message.dataset.target = 'fixed-file';
        message.hidden = false;
        count('converted');
    }

    // ---- downloads

    function outputName(target) {
        const base = page.name.replace(/\.[^.]*$/, '') || 'items';
        if (target.extension === 'txt') return `${base}-${target.name}.txt`;
        if (target.name === target.extension) return `${base}.${target.extension}`;
        return `${base}-${target.name}.${target.extension}`;
    }

    const types = {txt: 'text/plain', csv: 'text/csv', json: 'application/json',
                   xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'};

    // What the worker wrote, saved as a file.
    function save(blob, name, type) {
        const url = URL.createObjectURL(new Blob([blob], {type}));
        const a = element('a');
        a.href = url;
        a.download = name;
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    async function download(target) {
        const layout = $('layout').value;
        const encoding = $('encoding').value;
        if (!layout || !encoding) return;
        const message = $('download-message');
        message.hidden = true;
        const run = page.run;
        working(`Converting to ${target.label}…`, 0, page.size);
        let answer;
        try {
            answer = await askAboutFile({type: 'convert', layout, encoding,
                                         dataEncoding: $('data-encoding').value, target: target.name,
                                crlf: $('crlf').checked, skipBad: $('skip-bad').checked},
                               (done, total) => working(`Converting to ${target.label}…`, done, total));
        } catch (e) {
            answer = {result: {outcome: 'trouble', reason: e.message}};
        }
        doneWorking();
        if (run !== page.run) return;
        const r = answer.result;
        message.replaceChildren();
        message.className = 'download-message';
        if (r.outcome === 'trouble') {
            message.classList.add('refused');
            message.textContent = `The file could not be converted: ${r.reason}`;
        } else if (!r.saved) {
            // As the command line refuses: nothing written.
            message.classList.add('refused');
            message.append(element('p', '', r.message || 'the input has errors; nothing written'));
            const skip = element('p', 'hint');
            const box = element('a', '', 'Write the good records, skip those with errors');
            box.href = '#skip-bad';
            box.addEventListener('click', (event) => {
                event.preventDefault();
                $('skip-bad').focus();
            });
            skip.append('To download the other records, tick "', box, '" above and choose the ' +
                        'download again.');
            message.append(skip);
            const cannot = r.findings.filter((f) => f.code === 'cannot-write');
            if (cannot.length) {
                const list = element('ul');
                for (const f of cannot.slice(0, 20))
                    list.append(element('li', '', `line ${f.line}: ${f.message}`));
                if (cannot.length > 20) list.append(element('li', '', `and ${number(cannot.length - 20)} more`));
                message.append(list);
            }
        } else {
            const name = outputName(target);
            save(answer.blob, name, types[target.extension] || 'application/octet-stream');
            message.textContent = `Saved ${name}: ${counted(r.written, 'record', 'records')}` +
                (r.message ? `; ${r.message}` : '') + '.';
        }
        message.dataset.target = target.name;
        message.hidden = false;
        count('converted');
    }

    function showTargets() {
        const box = $('targets');
        box.replaceChildren();
        for (const t of page.targets) {
            const b = element('button', 'button', t.label);
            b.type = 'button';
            b.dataset.target = t.name;
            b.addEventListener('click', () => download(t));
            box.append(b);
        }
    }

    // ---- wiring

    async function start() {
        try {
            startWorker();
            const answer = await ask({type: 'targets', probe: new Blob(['x'])});
            page.workerReads = answer.canRead;
            page.targets = answer.targets;
            page.codePages = answer.codePages;
            showTargets();
            document.body.dataset.ready = 'yes';
        } catch (e) {
            problem(`The page could not start: ${e.message}`);
        }
    }

    $('file').addEventListener('change', (event) => {
        const file = event.target.files[0];
        // Cleared, so that choosing the same file again (mended meanwhile)
        // is a change too, and reads it again.
        event.target.value = '';
        if (file) open(file);
    });
    $('again').addEventListener('click', checkAgain);
    $('go').addEventListener('submit', (event) => {
        event.preventDefault();
        const n = Number($('go-to').value);
        if (n >= 1) goToLine(n);
    });
    const drop = $('open');
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        drop.classList.add('over');
    });
    document.addEventListener('dragleave', () => drop.classList.remove('over'));
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        drop.classList.remove('over');
        const file = event.dataTransfer.files[0];
        if (file) open(file);
    });
    // A choice made where detection asked for one.
    function chosen(event) {
        const select = event.target;
        const note = document.querySelector(`#detected li[data-choice="${select.id}"]`);
        if (note) {
            note.classList.remove('undecided');
            note.textContent = note.textContent.replace(/ Choose one above.*$/, '') +
                ` Chosen: ${select.selectedOptions[0].textContent}.`;
        }
        check();
    }
    $('layout').addEventListener('change', chosen);
    $('encoding').addEventListener('change', chosen);
    $('more').addEventListener('click', () => listMore());
    $('findings').addEventListener('click', (event) => {
        const li = event.target.closest('li');
        if (!li) return;
        if (event.target.closest('button.fix')) {
            const f = page.findings[Number(li.dataset.index)];
            if (f && f.fix) change({fixes: [f.fix]}, true, Number(li.dataset.index));
            return;
        }
        pickFinding(li);
    });
    $('fix-safe').addEventListener('click', fixAllSafe);
    $('data-encoding').addEventListener('change', () => {
        page.dataEncodingChosen = true;
        showDataEncoding();
    });
    $('undo').addEventListener('click', undo);
    $('redo').addEventListener('click', redo);
    $('next-problem').addEventListener('click', () => nextProblem(1));
    $('previous-problem').addEventListener('click', () => nextProblem(-1));
    $('save-fixed').addEventListener('click', saveFixed);
    $('lines-window').addEventListener('dblclick', (event) => {
        const r = event.target.closest('.row');
        if (r && !event.target.closest('input')) openEditor(Number(r.dataset.line));
    });
    // In the file's view: the arrow keys pick a line, Enter edits it.
    $('lines').addEventListener('keydown', (event) => {
        if (page.editing || page.cells || event.target !== $('lines')) return;
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            const first = Math.floor($('lines').scrollTop / rowHeight()) + 1;
            const from = page.current || (event.key === 'ArrowDown' ? first - 1 : first + 1);
            goToLine(from + (event.key === 'ArrowDown' ? 1 : -1));
        } else if (event.key === 'Enter' && page.editable) {
            event.preventDefault();
            openEditor(page.current || Math.floor($('lines').scrollTop / rowHeight()) + 1);
        }
    });
    document.addEventListener('keydown', (event) => {
        if ($('result').hidden || page.editing) return;
        const key = event.key.toLowerCase();
        const ctrl = event.ctrlKey || event.metaKey;
        if (event.key === 'F8') {
            event.preventDefault();
            nextProblem(event.shiftKey ? -1 : 1);
        } else if (!page.editable || !ctrl || event.altKey) {
            return;
        } else if (/^(input|select|textarea)$/i.test(event.target.tagName)) {
            // Their own undo.
        } else if (key === 'z' && !event.shiftKey) {
            event.preventDefault();
            undo();
        } else if (key === 'y' || (key === 'z' && event.shiftKey)) {
            event.preventDefault();
            redo();
        }
    });
    window.addEventListener('beforeunload', (event) => {
        if (unsavedChanges() === 0) return;
        event.preventDefault();
        event.returnValue = '';
    });
    $('lines').addEventListener('scroll', drawLines, {passive: true});
    $('lines-window').addEventListener('click', (event) => {
        const r = event.target.closest('.row');
        if (!r || !page.byLine.has(Number(r.dataset.line))) return;
        const li = document.querySelector(`.findings li[data-line="${r.dataset.line}"]`);
        if (li) pickFinding(li, true);
    });
    window.addEventListener('resize', () => {
        if (!$('result').hidden) drawLines();
    });
    start();
})();
