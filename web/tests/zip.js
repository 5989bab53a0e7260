// The tests' look inside a workbook: a ZIP's entries by name, inflated, and
// two workbooks compared part by part. libxlsxwriter writes the same bytes
// for the same rows but for the time it was made (docProps/core.xml), so
// that time is masked before the parts are compared.
'use strict';

const zlib = require('node:zlib');

// name -> Buffer of each entry, in the order of the central directory.
function entries(zip) {
    const z = Buffer.from(zip);
    let end = z.length - 22;
    while (end >= 0 && z.readUInt32LE(end) !== 0x06054b50) end--;
    if (end < 0) throw new Error('not a ZIP: no end of central directory');
    const count = z.readUInt16LE(end + 10);
    let at = z.readUInt32LE(end + 16);
    const found = new Map();
    for (let i = 0; i < count; i++) {
        if (z.readUInt32LE(at) !== 0x02014b50) throw new Error('a broken central directory');
        const method = z.readUInt16LE(at + 10);
        const packed = z.readUInt32LE(at + 20);
        const nameLength = z.readUInt16LE(at + 28);
        const extraLength = z.readUInt16LE(at + 30);
        const commentLength = z.readUInt16LE(at + 32);
        const local = z.readUInt32LE(at + 42);
        const name = z.toString('utf8', at + 46, at + 46 + nameLength);
        const data = local + 30 + z.readUInt16LE(local + 26) + z.readUInt16LE(local + 28);
        const bytes = z.subarray(data, data + packed);
        found.set(name, method === 0 ? Buffer.from(bytes) : zlib.inflateRawSync(bytes));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return found;
}

// The parts of a workbook as text, the times it was made masked: equal for
// two workbooks of the same cells, columns and settings.
function workbookParts(zip) {
    const parts = {};
    for (const [name, bytes] of entries(zip))
        parts[name] = bytes.toString('utf8').replace(/\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ/g, 'TIME');
    return parts;
}

module.exports = {entries, workbookParts};
