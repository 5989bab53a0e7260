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

    async function open(file) {
        problem('');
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
            say('Code page: none needed to read it (a workbook holds Unicode text); the one ' +
                'chosen is that of the fixed and space-separated downloads.');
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
        page.view = answer.rows || page.file;
        page.cells = Boolean(answer.rows);
        if (run !== page.run) return;
        doneWorking();
        const r = answer.result;
        if (r.outcome === 'trouble') {
            problem(`The file could not be checked: ${r.reason}`);
            return;
        }
        page.findings = r.findings;
        page.byLine = new Map();
        let last = 0;
        for (const f of r.findings) {
            if (!page.byLine.has(f.line)) page.byLine.set(f.line, []);
            page.byLine.get(f.line).push(f);
            last = Math.max(last, f.line);
        }
        page.lines = Math.max(page.lineStarts.length - 1, last);
        const summary = $('summary');
        const all = r.summary.errors + r.summary.warnings;
        summary.textContent = summaryText(r.summary) +
            (all > r.findings.length ? ` (the first ${number(r.findings.length)} are listed)` : '');
        summary.dataset.line = r.summaryLine;  // as the command line says it
        summary.dataset.milliseconds = r.milliseconds.toFixed(1);
        $('line-count').textContent = page.cells
            ? `(${counted(page.lineStarts.length - 1, 'row', 'rows')})`
            : `(${counted(page.lineStarts.length - 1, 'line', 'lines')})`;
        $('go-to').max = String(Math.max(1, page.lines));
        $('result').hidden = false;
        $('download-message').hidden = true;
        listFindings();
        page.current = 0;
        $('lines').scrollTop = 0;
        drawLines();
        count('checked');
    }

    // The summary in words, with the numbers' digits grouped.
    function summaryText(s) {
        const records = counted(s.records, 'record', 'records');
        if (s.errors + s.warnings === 0) return `${records}, no problems`;
        return `${records}, ${counted(s.errors, 'error', 'errors')}, ` +
               counted(s.warnings, 'warning', 'warnings');
    }

    // ---- the findings

    function listFindings() {
        $('findings').replaceChildren();
        page.listed = 0;
        $('no-findings').hidden = page.findings.length > 0;
        listMore();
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
        return li;
    }

    function listMore() {
        const list = $('findings');
        const until = Math.min(page.findings.length, page.listed + shownAtOnce);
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
    // its first byte, at most longestShown and its line end, or fewer).
    function lineText(n, marks, slice) {
        const [start, end] = lineBounds(n);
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

    function row(n, slice) {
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
                 page.cells ? cellsText(n, marks, slice) : lineText(n, marks, slice));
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
    let drawing = 0;
    async function drawLines() {
        const p = placement();
        const draw = ++drawing;
        const file = page.view;
        const numbers = [];
        for (let n = p.first + 1; n <= Math.min(page.lines, p.first + p.visible); ++n) numbers.push(n);
        let slices;
        try {
            slices = await Promise.all(numbers.map(async (n) => {
                const [b, e] = lineBounds(n);
                const cut = Math.min(e, b + longestShown + 2);
                return new Uint8Array(await file.slice(b, cut).arrayBuffer());
            }));
        } catch (e) {
            if (draw === drawing) problem('The file has changed since it was chosen: choose it again.');
            return;
        }
        if (draw !== drawing || file !== page.view) return;
        $('lines-spacer').style.height = `${p.spacer}px`;
        const frame = $('lines-window');
        frame.style.top = `${p.top}px`;
        frame.replaceChildren(...numbers.map((n, i) => row(n, slices[i])));
        document.body.dataset.drawn = String(Number(document.body.dataset.drawn || 0) + 1);
    }

    function goToLine(n) {
        const view = $('lines');
        n = Math.max(1, Math.min(page.lines, n));
        page.current = n;
        const height = rowHeight();
        const total = page.lines * height;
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

    function pickFinding(li) {
        for (const other of document.querySelectorAll('.findings li.current'))
            other.classList.remove('current');
        li.classList.add('current');
        goToLine(Number(li.dataset.line));
        // On a narrow screen the file's view stands below the list.
        const view = $('lines').getBoundingClientRect();
        if (view.top < 0 || view.bottom > window.innerHeight)
            $('lines').scrollIntoView({block: 'nearest'});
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
            answer = await askAboutFile({type: 'convert', layout, encoding, target: target.name,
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
    $('more').addEventListener('click', listMore);
    $('findings').addEventListener('click', (event) => {
        const li = event.target.closest('li');
        if (li) pickFinding(li);
    });
    $('lines').addEventListener('scroll', drawLines, {passive: true});
    $('lines-window').addEventListener('click', (event) => {
        const r = event.target.closest('.row');
        if (!r || !page.byLine.has(Number(r.dataset.line))) return;
        const li = document.querySelector(`.findings li[data-line="${r.dataset.line}"]`);
        if (li) {
            pickFinding(li);
            li.scrollIntoView({block: 'nearest'});
        }
    });
    window.addEventListener('resize', () => {
        if (!$('result').hidden) drawLines();
    });
    start();
})();
