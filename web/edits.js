// Edits of a data file that the page never holds whole: the original's
// lines, each either as the file has it or replaced (Overlay), and the
// examination of the edited file kept up to date by examining again only
// the records an edit changes (Examined). The worker has both; the page has
// an Overlay of its own, for showing the edited lines and saving the file.
// Also loaded by the tests in node.
'use strict';

// The original's lines (starts: the offset of each line's first byte, the
// file's size last), some replaced by other bytes: one line with its line
// end, or none (the line removed, by a fix). Lines are counted from 0 here;
// the edited file's lines (from 1, as the findings count them) leave out the
// removed ones.
class Overlay {
    constructor(starts) {
        this.starts = starts;
        this.lines = starts.length - 1;  // of the original
        this.changed = new Map();  // line -> its bytes
        this.order = [];  // the changed lines, in order
        this.before = [0];  // before[k]: how many bytes longer the lines order[0..k) are
        this.gone = [];  // the removed lines, in order
    }

    // The bytes of line i as the original has them: [start, end).
    originalBounds(i) {
        return [this.starts[i], this.starts[i + 1]];
    }

    // Replaces line i's bytes (null: the original's again). Returns what it
    // was (null: the original's).
    set(i, bytes) {
        const was = this.changed.has(i) ? this.changed.get(i) : null;
        if (bytes === null) this.changed.delete(i);
        else this.changed.set(i, bytes);
        this.reindex();
        return was;
    }

    reindex() {
        this.order = [...this.changed.keys()].sort((a, b) => a - b);
        this.before = new Array(this.order.length + 1);
        this.before[0] = 0;
        this.gone = [];
        for (let k = 0; k < this.order.length; ++k) {
            const i = this.order[k];
            const bytes = this.changed.get(i);
            this.before[k + 1] = this.before[k] + bytes.length - (this.starts[i + 1] - this.starts[i]);
            if (bytes.length === 0) this.gone.push(i);
        }
    }

    // Replaces lines ({line, bytes}: one line's bytes with its line end, or
    // none; null: the original's), bytes(i) being a line's bytes now.
    // Returns the change as Examined.update takes it, or null when the
    // lines are far apart (more than near lines from the first to the last).
    change(lines, bytes, near = 64) {
        const first = Math.min(...lines.map((l) => l.line));
        const last = Math.max(...lines.map((l) => l.line));
        let change = null;
        if (last - first <= near) {
            const was = [];
            let n = 0;
            for (let i = first; i <= last; ++i) {
                was.push(bytes(i));
                n += was[was.length - 1].length;
            }
            const all = new Uint8Array(n);
            n = 0;
            for (const b of was) {
                all.set(b, n);
                n += b.length;
            }
            change = {first, last, bytes: all, oldEnd: this.start(last + 1),
                      lines: this.numberOf(last + 1) - this.numberOf(first)};
        }
        for (const {line, bytes: b} of lines) {
            if (b === null) this.changed.delete(line);
            else this.changed.set(line, b);
        }
        this.reindex();
        return change;
    }

    // How many of the sorted numbers are below x.
    static below(list, x) {
        let lo = 0;
        let hi = list.length;
        while (lo < hi) {
            const mid = (lo + hi) >> 1;
            if (list[mid] < x) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

    // Where original line i starts in the edited file (i = lines: its size).
    start(i) {
        return this.starts[i] + this.before[Overlay.below(this.order, i)];
    }

    get size() {
        return this.start(this.lines);
    }

    // The original line that the edited file's byte at offset is in.
    lineOf(offset) {
        let lo = 0;
        let hi = this.lines - 1;
        while (lo < hi) {
            const mid = (lo + hi + 1) >> 1;
            if (this.start(mid) <= offset) lo = mid;
            else hi = mid - 1;
        }
        return lo;
    }

    // The edited file's line number (from 1) of original line i, and back.
    numberOf(i) {
        return i + 1 - Overlay.below(this.gone, i);
    }

    lineNumbered(n) {
        let i = n - 1;
        for (let k = 0; ; ) {
            const seen = Overlay.below(this.gone, i + 1);
            if (seen === k) return i;
            k = seen;
            i = n - 1 + k;
        }
    }

    get lineCount() {
        return this.lines - this.gone.length;
    }

    // The edited file's bytes [offset, offset + length), or fewer (none only
    // at its end), from original(offset, length), which reads the original.
    read(original, offset, length) {
        if (this.changed.size === 0) return original(offset, length);
        if (offset >= this.size) return new Uint8Array(0);
        let i = this.lineOf(offset);
        // A removed line has no bytes: the next one has them.
        while (this.changed.has(i) && this.changed.get(i).length === 0) ++i;
        const at = offset - this.start(i);
        if (this.changed.has(i)) return this.changed.get(i).subarray(at, at + length);
        // The original's lines up to the next changed one are one slice.
        const k = Overlay.below(this.order, i);
        const until = k < this.order.length ? this.starts[this.order[k]] : this.starts[this.lines];
        const from = this.starts[i] + at;
        return original(from, Math.min(length, until - from));
    }

    // The edited file as pieces: [begin, end) of the original, or bytes.
    pieces() {
        const list = [];
        let from = 0;
        for (const i of this.order) {
            if (this.starts[i] > from) list.push([from, this.starts[i]]);
            const bytes = this.changed.get(i);
            if (bytes.length) list.push(bytes);
            from = this.starts[i + 1];
        }
        if (this.starts[this.lines] > from) list.push([from, this.starts[this.lines]]);
        return list;
    }
}

// Numbers in increasing order (a file's record starts), in blocks of 65,536:
// never one array of them all, which a file of many records would make
// large to grow or copy.
class Starts {
    static size = 65536;

    constructor(Type) {
        this.Type = Type;
        this.blocks = [];
        this.length = 0;
    }

    // Appends the numbers of a typed array, each moved by shift.
    push(values, shift = 0) {
        for (let i = 0; i < values.length;) {
            const at = this.length % Starts.size;
            if (at === 0) this.blocks.push(new this.Type(Starts.size));
            const n = Math.min(Starts.size - at, values.length - i);
            const block = this.blocks[this.blocks.length - 1];
            block.set(values.subarray(i, i + n), at);
            if (shift)
                for (let j = at; j < at + n; ++j) block[j] += shift;
            this.length += n;
            i += n;
        }
    }

    at(i) {
        return this.blocks[Math.floor(i / Starts.size)][i % Starts.size];
    }

    // How many are below x.
    below(x) {
        let lo = 0;
        let hi = this.length;
        while (lo < hi) {
            const mid = (lo + hi) >> 1;
            if (this.at(mid) < x) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

    // The numbers [from, to) as a typed array.
    slice(from, to) {
        to = Math.min(to, this.length);
        const list = new this.Type(Math.max(0, to - from));
        for (let i = from; i < to;) {
            const block = this.blocks[Math.floor(i / Starts.size)];
            const at = i % Starts.size;
            const n = Math.min(Starts.size - at, to - i);
            list.set(block.subarray(at, at + n), i - from);
            i += n;
        }
        return list;
    }

    // These with [from, to) replaced by those of inserted (Starts), the
    // ones after moved by shift.
    spliced(from, to, inserted, shift) {
        const next = new Starts(this.Type);
        const copy = (list, a, b, by) => {
            for (let i = a; i < b;) {
                const n = Math.min(Starts.size - (i % Starts.size), b - i);
                const block = list.blocks[Math.floor(i / Starts.size)];
                next.push(block.subarray(i % Starts.size, i % Starts.size + n), by);
                i += n;
            }
        };
        copy(this, 0, from, 0);
        copy(inserted, 0, inserted.length, 0);
        copy(this, to, this.length, shift);
        return next;
    }
}

// The findings, the summary and the records of a data file's examination
// (fixed or spaced), and their update after each change of the edited file:
// the records from a line start before the change are examined again until
// they meet the old ones (a record that starts where one started before, the
// bytes after it the same), and the findings and counts of those between
// are replaced. The file's own findings stay right: the byte-order mark is
// the first record's, examined again with it; a final Ctrl-Z is the last
// record's, which no later record meets; the UTF-8 guess of a single-byte
// code page is examined again whole when a changed byte or one of the
// records examined again is above 0x7F and the guess was still open there.
class Examined {
    // core: the module; read(offset, length): the edited file's bytes; wide:
    // its offsets may not fit in 32 bits.
    constructor(core, read, layout, encoding, most, wide = false) {
        this.core = core;
        this.wide = wide;
        this.read = read;
        this.layout = layout;
        this.encoding = encoding;
        this.most = most;
    }

    // The core's examination from offset from, with the records' starts
    // gathered (into 32-bit numbers where they fit); lines: null, or a
    // function that takes the line starts of the bytes read, a block at a
    // time.
    examine(from, guess, meet, progress, lines = null) {
        const starts = new Starts(this.wide ? Float64Array : Uint32Array);
        const r = this.core.examine(this.read, this.layout, this.encoding, from, guess, meet,
                                    progress || null, this.most, (block) => starts.push(block),
                                    lines);
        r.starts = starts;
        return r;
    }

    // The whole file examined; returns the core's answer (lines: as for
    // examine).
    whole(progress, lines = null) {
        const r = this.examine(0, 'open', undefined, progress, lines);
        if (r.outcome === 'trouble') return r;
        this.starts = r.starts;
        this.counted = r.counted;  // the records with findings (their numbers, from 0)
        this.errors = r.errors;  // ... and how many
        this.warnings = r.warnings;
        this.findings = r.findings;
        this.summary = r.summary;
        this.atEnd = r.atEnd;
        this.finished = r.finished;
        this.guess = {state: r.guess, holdingAt: r.holdingAt, decidedAt: r.decidedAt};
        this.annotate(this.findings);
        return r;
    }

    // Each fix gets the bytes it replaces (was), for saying what it does;
    // a thousands separator's also the digits before it (before), so that
    // the label can quote the whole number ("1 500" as 1500).
    annotate(findings) {
        for (const f of findings) {
            if (!f.fix) continue;
            f.fix.was = this.bytesAt(f.fix.offset, Math.min(f.fix.length, 64));
            if (f.code !== 'thousands-separator') continue;
            const from = Math.max(0, f.fix.offset - 10);
            const before = this.bytesAt(from, f.fix.offset - from);
            let k = before.length;
            while (k > 0 && before[k - 1] >= 0x30 && before[k - 1] <= 0x39) --k;
            f.fix.before = before.subarray(k);
        }
    }

    // The n bytes from offset (fewer at the file's end).
    bytesAt(offset, n) {
        const bytes = new Uint8Array(n);
        let at = 0;
        while (at < n) {
            const slice = this.read(offset + at, n - at);
            if (!slice.length) break;
            bytes.set(slice, at);
            at += slice.length;
        }
        return bytes.subarray(0, at);
    }

    // How many errors and warnings the records [from, to) have.
    counts(from, to) {
        const a = Overlay.below(this.counted, from);
        const b = Overlay.below(this.counted, to);
        let errors = 0;
        let warnings = 0;
        for (let i = a; i < b; ++i) {
            errors += this.errors[i];
            warnings += this.warnings[i];
        }
        return {a, b, errors, warnings};
    }

    // The place of a finding, as one number that orders them.
    static place(line, column) {
        return line * 2 ** 24 + Math.min(column, 2 ** 24 - 1);
    }

    // The first finding at or after a place.
    firstFrom(place) {
        let lo = 0;
        let hi = this.findings.length;
        while (lo < hi) {
            const mid = (lo + hi) >> 1;
            const f = this.findings[mid];
            if (Examined.place(f.line, f.column) < place) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

    // The guess as the whole file's examination had it where offset starts.
    guessAt(offset) {
        const g = this.guess;
        if (g.decidedAt >= 0 && g.decidedAt < offset) return g.state;
        if (g.holdingAt >= 0 && g.holdingAt < offset) return 'holding';
        return 'open';
    }

    // After the edited file changed (overlay: the edited file now;
    // change: {first, last: the original lines changed, bytes: the edited
    // file's bytes there before, oldEnd: where they ended, lines: how many
    // lines they were}), the findings, counts and records brought up to
    // date. Returns what the list of findings became, as a splice of it
    // ({at, removed, inserted, lineShift}: the findings after those removed
    // moved by lineShift lines), or {whole: true} when it was examined whole.
    update(overlay, change) {
        const begin = overlay.start(change.first);  // the same before and after
        const end = overlay.start(change.last + 1);
        const delta = (end - begin) - (change.oldEnd - begin);
        const lineShift = (overlay.numberOf(change.last + 1) - overlay.numberOf(change.first)) -
                          change.lines;
        const whole = () => {
            this.whole();
            return {whole: true};
        };
        // Two records before the change, from a line's start.
        let k = this.starts.below(begin);
        k = Math.max(0, k - 2);
        while (k > 0 && overlay.start(overlay.lineOf(this.starts.at(k))) !== this.starts.at(k)) --k;
        const from = k > 0 ? this.starts.at(k) : 0;
        const guess = from > 0 ? this.guessAt(from) : 'open';
        const singleByte = this.encoding !== 'utf-8';
        const high = (bytes) => bytes.some((b) => b >= 0x80);
        // No accented kind in the file before the change: the first ones
        // are in the records examined again, and the guess stays open or is
        // decided no there as in the whole file (the records after have no
        // accented kind for it to matter to). Going on holding or deciding
        // yes depends on the rest of the file.
        const g = this.guess;
        const unseen = singleByte && g.state === 'open' && g.holdingAt < 0 && g.decidedAt < 0;
        const undecided = singleByte && !unseen && (guess === 'open' || guess === 'holding');
        if (undecided && high(change.bytes)) return whole();
        // The old records that started after the change, where they would
        // start now: the first the records examined again meet.
        const kEnd = this.starts.below(change.oldEnd);
        const meet = Array.from(this.starts.slice(kEnd, kEnd + 1024), (s) => s + delta);
        const r = this.examine(from, guess, meet, null);
        if (r.outcome === 'trouble') return whole();
        if (unseen && r.guess !== 'open' && r.guess !== 'no') return whole();
        if (undecided) {
            for (let at = from; at < r.end;) {
                const slice = this.read(at, Math.min(1 << 20, r.end - at));
                if (high(slice)) return whole();
                at += slice.length;
            }
        }
        const kMet = r.met ? kEnd + meet.indexOf(r.end) : this.starts.length;
        // The lines: from that of from, now as before.
        const firstLine = from > 0 ? overlay.numberOf(overlay.lineOf(from)) : 1;
        for (const f of r.findings) f.line += firstLine - 1;
        this.annotate(r.findings);
        // The findings replaced: from the first record's line to where the
        // records met (its place then: now lineShift lines on), or the end.
        const at = this.firstFrom(Examined.place(firstLine, 1));
        let until = this.findings.length;
        if (r.met) {
            const metLine = overlay.numberOf(overlay.lineOf(r.end));
            const column = r.end - overlay.start(overlay.lineOf(r.end)) + 1;
            until = this.firstFrom(Examined.place(metLine - lineShift, column));
        }
        const listed = this.summary.errors + this.summary.warnings > this.findings.length;
        // A list cut short has no findings past its end to take the place
        // of those removed.
        if (listed && (until === this.findings.length || r.findings.length < until - at))
            return whole();
        // The counts.
        const s = this.summary;
        s.records += r.starts.length - (kMet - k);
        const old = this.counts(k, kMet);
        s.errors -= old.errors;
        s.warnings -= old.warnings;
        for (let i = 0; i < r.counted.length; ++i) {
            s.errors += r.errors[i];
            s.warnings += r.warnings[i];
        }
        // What the end of the input found (a Ctrl-Z's), and the guess's
        // warning from the end (decided there), belong to no record: the
        // first is found again by records examined again to the end, the
        // second only when that is the whole file.
        const replace = (counts, now) => {
            s.errors += now.errors - counts.errors;
            s.warnings += now.warnings - counts.warnings;
            return now;
        };
        if (!r.met) this.atEnd = replace(this.atEnd, r.atEnd);
        if (!r.met && from === 0) {
            this.finished = replace(this.finished, r.finished);
            this.guess = {state: r.guess, holdingAt: r.holdingAt, decidedAt: r.decidedAt};
        } else if (unseen) {
            this.guess = {state: r.guess, holdingAt: -1, decidedAt: r.decidedAt};
        } else {
            if (g.holdingAt >= change.oldEnd) g.holdingAt += delta;
            if (g.decidedAt >= change.oldEnd) g.decidedAt += delta;
        }
        // The records.
        this.starts = this.starts.spliced(k, kMet, r.starts, delta);
        // The records with findings: those before, those examined again,
        // and those after, numbered on.
        const join = (Type, list, inserted, shift, add) => {
            const next = new Type(old.a + inserted.length + list.length - old.b);
            next.set(list.subarray(0, old.a));
            for (let i = 0; i < inserted.length; ++i) next[old.a + i] = inserted[i] + add;
            const rest = list.subarray(old.b);
            next.set(rest, old.a + inserted.length);
            if (shift)
                for (let i = old.a + inserted.length; i < next.length; ++i) next[i] += shift;
            return next;
        };
        this.counted = join(Float64Array, this.counted, r.counted, r.starts.length - (kMet - k), k);
        this.errors = join(Uint32Array, this.errors, r.errors, 0, 0);
        this.warnings = join(Uint32Array, this.warnings, r.warnings, 0, 0);
        // The findings.
        for (let i = until; i < this.findings.length; ++i) {
            const f = this.findings[i];
            f.line += lineShift;
            if (f.fix) f.fix.offset += delta;
        }
        const removed = until - at;
        this.findings = this.findings.slice(0, at).concat(r.findings, this.findings.slice(until));
        if (this.findings.length > this.most) this.findings.length = this.most;
        return {at, removed, inserted: r.findings, lineShift, delta};
    }
}

if (typeof module !== 'undefined') module.exports = {Overlay, Starts, Examined};
