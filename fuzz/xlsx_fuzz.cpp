// libFuzzer target: the .xlsx reader over workbooks whose parts the fuzzer
// writes. The input is not the ZIP itself but its parts, split at NUL bytes
// (which XML never holds): the worksheet, the shared strings, the styles
// and, when given, the workbook part. They are zipped here with minizip's
// writer beside fixed content types and relationships, so that every input
// gets past the ZIP layer to the XML.
//
// Properties:
// - findings in row order, inside the sheet (row and column from 1), each
//   a one-line message;
// - a record has an error exactly when one of the findings sent with it is
//   one, and the summary counts the records and findings;
// - a workbook that cannot be read says why;
// - convert, skipping the records with an error, writes the others as CSV
//   and JSON that read back as them through the tool's readers and the
//   plain parsers (tables_common.h).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>
#include <zip.h>

#include "tables_common.h"

namespace {

using tablefuzz::Placed;
using tablefuzz::TableRecord;

const char* const contentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

const char* const packageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

const char* const workbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// The workbook part when the input gives none: one sheet, rId1.
const char* const workbookPart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";

// The workbook's bytes: the parts zipped into a temporary file, read back.
std::string zipParts(const std::vector<std::string_view>& parts) {
    char path[] = "/tmp/fuzz_xlsx_XXXXXX";
    const int fd = mkstemp(path);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    zipFile zip = zipOpen64(path, APPEND_STATUS_CREATE);
    FUZZ_CHECK(zip != nullptr);
    const auto add = [&](const char* name, std::string_view bytes) {
        zip_fileinfo info{};
        FUZZ_CHECK(zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK);
        FUZZ_CHECK(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                   ZIP_OK);
        FUZZ_CHECK(zipCloseFileInZip(zip) == ZIP_OK);
    };
    const auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : ""; };
    add("[Content_Types].xml", contentTypes);
    add("_rels/.rels", packageRels);
    add("xl/_rels/workbook.xml.rels", workbookRels);
    add("xl/workbook.xml", part(3).empty() ? std::string_view(workbookPart) : part(3));
    add("xl/worksheets/sheet1.xml", part(0));
    // An empty part is left out: a workbook of inline strings has none.
    if (!part(1).empty()) add("xl/sharedStrings.xml", part(1));
    if (!part(2).empty()) add("xl/styles.xml", part(2));
    FUZZ_CHECK(zipClose(zip, nullptr) == ZIP_OK);
    std::ifstream f(path, std::ios::binary);
    FUZZ_CHECK(f.good());
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(path);
    return bytes;
}

// Reads the workbook through the tool's reader, checking the findings'
// places and order and each record's error against its findings.
tablefuzz::Table readWorkbook(std::string_view in, const targyak::ExamineSettings& settings,
                              bool& unreadable) {
    tablefuzz::Table t;
    targyak::Source source(in);
    long long lastRow = 0;
    const auto reader = targyak::openReader(source, settings, [&](const targyak::Finding& f) {
        FUZZ_CHECK(f.line >= 1 && f.column >= 1 && f.line >= lastRow);
        lastRow = f.line;
        FUZZ_CHECK(targyak::validUtf8(f.message));
        tablefuzz::checkMessageLine(f.message);
        t.findings.push_back({f, static_cast<std::size_t>(f.line)});
    });
    for (;;) {
        adat d;
        const std::size_t before = t.findings.size();
        const targyak::Read r = reader->next(d);
        // A workbook the reader cannot read (broken XML, a part missing):
        // said why.
        if (r == targyak::Read::error) {
            FUZZ_CHECK(!reader->reason().empty() && targyak::validUtf8(reader->reason()));
            unreadable = true;
            return t;
        }
        FUZZ_CHECK(r == targyak::Read::record || r == targyak::Read::end);
        const std::vector<Placed> sent(t.findings.begin() + static_cast<std::ptrdiff_t>(before),
                                       t.findings.end());
        FUZZ_CHECK(reader->hasError() == tablefuzz::anyError(sent));
        if (r == targyak::Read::end) {
            t.outside = sent;
            t.endError = reader->hasError();
            break;
        }
        TableRecord rec{};
        rec.error = reader->hasError();
        rec.warning = reader->hasWarning();
        rec.findings = sent;
        if (!rec.error) FUZZ_CHECK(tablefuzz::cleanKind(d.faj));
        rec.d = d;
        t.records.push_back(rec);
    }
    reader->finish();
    tablefuzz::checkSummary(reader->summary(), t);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as chars
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t nul = in.find('\0', from);
        parts.push_back(in.substr(from, nul == std::string_view::npos ? nul : nul - from));
        if (nul == std::string_view::npos || parts.size() == 4) break;
        from = nul + 1;
    }
    const std::string book = zipParts(parts);
    targyak::ExamineSettings settings;
    settings.layout = targyak::Layout::xlsx;
    settings.encoding = targyak::Encoding::utf8;
    bool unreadable = false;
    const tablefuzz::Table t = readWorkbook(book, settings, unreadable);
    if (!unreadable) tablefuzz::convertBoth(book, settings, t, size / 16);
    return 0;
}
