// The C libraries of .xlsx as a cross build has them (cmake/c_libraries.cmake):
// libxlsxwriter writes a workbook in constant-memory mode (its rows through a
// temporary file), then minizip finds the worksheet in the ZIP and expat reads
// its cells back. Run under the build's emulator (wine, node).
//
//     c_libraries_roundtrip FILE
#include <iostream>
#include <string>
#include <vector>

#include <expat.h>
#include <unzip.h>
#include <xlsxwriter.h>

namespace {

// The text of each <t> (an inline string) and <v> (a number) of a worksheet.
struct Cells {
    std::vector<std::string> values;
    bool inside = false;
};

void XMLCALL start(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto* cells = static_cast<Cells*>(data);
    const std::string element = name;
    if (element == "t" || element == "v") {
        cells->inside = true;
        cells->values.emplace_back();
    }
}

void XMLCALL end(void* data, const XML_Char* /*name*/) {
    static_cast<Cells*>(data)->inside = false;
}

void XMLCALL text(void* data, const XML_Char* bytes, int length) {
    auto* cells = static_cast<Cells*>(data);
    if (cells->inside) cells->values.back().append(bytes, static_cast<std::size_t>(length));
}

bool write(const char* file) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file, &options);
    if (workbook == nullptr) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "0012", nullptr);
    worksheet_write_number(sheet, 0, 1, 250, nullptr);
    worksheet_write_string(sheet, 1, 0, "k\xc3\xb6rte", nullptr);
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Appends the worksheet's bytes to xml; false when the ZIP or the member cannot be read.
bool readSheet(const char* file, std::string& xml) {
    unzFile zip = unzOpen64(file);
    if (zip == nullptr) return false;
    bool ok = unzLocateFile(zip, "xl/worksheets/sheet1.xml", 0) == UNZ_OK &&
              unzOpenCurrentFile(zip) == UNZ_OK;
    if (ok) {
        char buffer[4096];
        int got = 0;
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            xml.append(buffer, static_cast<std::size_t>(got));
        ok = got == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: c_libraries_roundtrip FILE\n";
        return 2;
    }
    if (!write(argv[1])) {
        std::cerr << "libxlsxwriter could not write the workbook\n";
        return 1;
    }
    std::string xml;
    if (!readSheet(argv[1], xml)) {
        std::cerr << "minizip could not read xl/worksheets/sheet1.xml\n";
        return 1;
    }
    Cells cells;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &cells);
    XML_SetElementHandler(parser, start, end);
    XML_SetCharacterDataHandler(parser, text);
    const bool parsed =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    const std::vector<std::string> expected = {"0012", "250", "k\xc3\xb6rte"};
    if (!parsed || cells.values != expected) {
        std::cerr << "expat read " << cells.values.size() << " cells, not the 3 written\n";
        return 1;
    }
    std::cout << "zlib " << zlibVersion() << ", libxlsxwriter " << LXW_VERSION << ", "
              << XML_ExpatVersion() << ": 3 cells written and read back\n";
    return 0;
}
