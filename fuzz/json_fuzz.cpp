// libFuzzer target: the JSON reader over arbitrary bytes.
//
// Properties, besides those every table reader keeps (tables_common.h):
// - Text that starts as an array (after an optional UTF-8 byte-order mark)
//   and that nlohmann-json does not parse has an error somewhere.
// - What it parses as an array: each element is a record, in order; a
//   record has an error exactly when its element is not an object of the
//   four keys once each, faj a string that a data file holds cleanly (not
//   empty, no control character), the others whole numbers within 32 bits; a
//   record without an error holds the element's values.
// - Text that does not start as an array (JSON Lines, pandas' table) is
//   left to the properties of every reader.
// - convert, skipping the records with an error, writes the others as CSV
//   and as JSON that read back as them, through the tool's readers and
//   through a plain RFC 4180 parser and nlohmann-json.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tables_common.h"

namespace {

using json = nlohmann::json;

// The keys of each element of the top array, as the text has them: the
// parsed value keeps only the last of a repeated key.
class ElementKeys final : public nlohmann::json_sax<json> {
public:
    const std::vector<std::vector<std::string>>& keys() const { return keys_; }

    bool null() override { return value(); }
    bool boolean(bool /*b*/) override { return value(); }
    bool number_integer(number_integer_t /*n*/) override { return value(); }
    bool number_unsigned(number_unsigned_t /*n*/) override { return value(); }
    bool number_float(number_float_t /*n*/, const string_t& /*s*/) override { return value(); }
    bool string(string_t& /*s*/) override { return value(); }
    bool binary(binary_t& /*b*/) override { return value(); }
    bool start_object(std::size_t /*elements*/) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*elements*/) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (depth_ == 2) keys_.back().push_back(k);
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                     const nlohmann::detail::exception& /*e*/) override {
        return false;
    }

private:
    bool value() {
        if (depth_ == 1) keys_.emplace_back();
        return true;
    }
    bool open() {
        value();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    std::vector<std::vector<std::string>> keys_;
    int depth_ = 0;
};

// A whole number within 32 bits; fractions (3.0 the reader takes as 3)
// are left undecided.
bool number32(const json& v, int& out, bool& undecided) {
    if (v.is_number_float()) undecided = true;
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u > INT_MAX) return false;
        out = static_cast<int>(u);
        return true;
    }
    const auto n = v.get<long long>();
    if (n < INT_MIN || n > INT_MAX) return false;
    out = static_cast<int>(n);
    return true;
}

// Whether an element plainly holds a record, and that record.
bool judge(const json& e, const std::vector<std::string>& keys, adat& d, bool& undecided) {
    if (!e.is_object() || keys.size() != 4 || e.size() != 4) return false;
    for (const char* k : {"faj", "darab", "ertek", "koltseg"})
        if (!e.contains(k)) return false;
    const json& faj = e["faj"];
    if (!faj.is_string() || !tablefuzz::cleanKind(faj.get_ref<const std::string&>())) return false;
    d.faj = faj.get<std::string>();
    const bool darab = number32(e["darab"], d.darab, undecided);
    const bool ertek = number32(e["ertek"], d.ertek, undecided);
    return number32(e["koltseg"], d.koltseg, undecided) && darab && ertek;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as chars
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    targyak::ExamineSettings settings;
    settings.layout = targyak::Layout::json;
    settings.encoding = targyak::Encoding::utf8;
    const tablefuzz::Table t = tablefuzz::readTable(in, settings);

    const std::string_view text = in.substr(in.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    // nlohmann-json skips a byte-order mark of its own, and takes a NUL
    // for the end of the text; neither is JSON.
    // Text that starts as an array: other JSON the reader may take too
    // (JSON Lines, pandas' table), or refuse.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool array = first != std::string_view::npos && text[first] == '[';
    if (!array) {
        // No claim beyond those of every reader.
    } else if (parsed.is_discarded() || text.substr(0, 3) == "\xEF\xBB\xBF" ||
               text.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(tablefuzz::anyError(t.findings));
    } else {
        ElementKeys keys;
        FUZZ_CHECK(json::sax_parse(text.begin(), text.end(), &keys));
        FUZZ_CHECK(parsed.size() == t.records.size() && keys.keys().size() == parsed.size());
        FUZZ_CHECK(!t.endError);
        for (std::size_t k = 0; k < parsed.size(); ++k) {
            adat d;
            bool undecided = false;
            const bool plain = judge(parsed[k], keys.keys()[k], d, undecided);
            if (undecided && !plain) continue;
            FUZZ_CHECK(plain == !t.records[k].error);
            if (plain) FUZZ_CHECK(tablefuzz::sameRecord(d, t.records[k].d));
        }
    }

    tablefuzz::convertBoth(in, settings, t, size);
    return 0;
}
