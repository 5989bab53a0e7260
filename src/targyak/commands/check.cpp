#include "check.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "console.h"
#include "detect.h"
#include "encoding.h"
#include "tables.h"

namespace targyak {

namespace {

// Any count but 1 takes the s, zero too: "0 errors", "1 error", "2 errors".
std::string plural(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// A file name or message as a JSON string, as messages show text: control
// characters as \u escapes (JSON's own for C0, and C1 and bidi controls too,
// which a terminal acts on), bytes that are not UTF-8 (a file name may hold
// any) as the text form shows them, \xC2, as a string holds characters only.
std::string jsonString(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string j = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8Length(s, i);
        // The 0 for a byte that is not UTF-8 is no real code point: the n == 0 branch below comes
        // before the control character test, so it is not taken for a NUL.
        const char32_t c = n > 0 ? utf8CodePoint(s.data() + i, n) : 0;
        if (b == '"' || b == '\\') {
            j += '\\';
            j += static_cast<char>(b);
        } else if (n == 0) {
            // JSON needs the backslash doubled. shownText gives the byte as \xC2; substr(2) drops
            // its \x, and the string becomes \\xC2, which a JSON parser reads back as \xC2.
            j += "\\\\x";
            j += shownText(s.substr(i, 1)).substr(2);
        } else if (controlCodePoint(c)) {
            j += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                j += hex[(c >> shift) & 15];
        } else {
            j.append(s, i, n);
        }
        // A bad byte advances by one, so the loop ends on any input and the byte after it is
        // judged afresh.
        i += n > 0 ? n : 1;
    }
    return j + '"';
}

namespace {

// A finding's fix as JSON: its text is ASCII (spaces, digits or nothing),
// the same bytes in every code page.
std::string fixObject(const Finding& f) {
    if (!f.fix) return "";
    // Starts with a comma because findingLine puts it straight after the message; without a fix
    // the empty string leaves the object valid.
    return ",\"fix\":{\"offset\":" + std::to_string(f.fix->offset) +
           ",\"length\":" + std::to_string(f.fix->length) + ",\"text\":" + jsonString(f.fix->text) +
           ",\"safe\":" + (f.fix->safe ? "true" : "false") + "}";
}

}  // namespace

std::string shownName(const std::string& name) {
    return name == "-" ? "(standard input)" : nameAsUtf8(name);
}

Outcome checkSource(Source& source, const ExamineSettings& settings, bool strict,
                    const FindingSink& sink, Summary& summary, std::string& reason,
                    const std::function<bool()>& stopped) {
    const std::unique_ptr<RecordReader> reader = openReader(source, settings, sink);
    adat d;
    Read r = Read::record;
    for (unsigned n = 1; (r = reader->next(d)) == Read::record; ++n) {
        if (stopped && n % 1024 == 0 && stopped()) return Outcome::trouble;
    }
    reader->finish();
    summary = reader->summary();
    if (r == Read::error) {
        reason = reader->reason();
        return Outcome::trouble;
    }
    return summary.errors > 0 || (strict && summary.warnings > 0) ? Outcome::findings
                                                                  : Outcome::clean;
}

long long regularSize(const std::string& name) {
    std::error_code ec;
    // The error_code overloads do not throw: a missing file gives -1 here, and one that vanishes
    // before file_size is caught by ec below.
    if (name == "-" || !std::filesystem::is_regular_file(name, ec)) return -1;
    const auto size = std::filesystem::file_size(name, ec);
    return ec ? -1 : static_cast<long long>(size);
}

namespace {

// check's parts: nothing to do with a record beyond examining it.
class CheckRecords : public RecordWork {
public:
    bool record(Examination& /*exam*/, const adat& /*d*/, long long /*late*/) override {
        return true;
    }
};

class CheckParts : public PartJob {
public:
    explicit CheckParts(const Output& out) : out_(out) {}
    std::unique_ptr<RecordWork> part(bool /*first*/) override {
        return std::make_unique<CheckRecords>();
    }
    bool follows(RecordWork& /*part*/) override { return true; }
    // A report that can no longer be written ends the run.
    bool take(RecordWork& /*part*/) override { return !out_.failed(); }
    std::unique_ptr<RecordWork> rest() override { return std::make_unique<CheckRecords>(); }

private:
    const Output& out_;
};

// checkSource for a large regular data file, in parts on threads.
Outcome checkInParts(const std::string& name, const Seen& opened, long long size, long long part,
                     const ExamineSettings& examine, const CheckSettings& settings,
                     const FindingSink& sink, const Output& out, Summary& summary,
                     std::string& reason) {
    CheckParts job(out);
    const PartsResult r =
        examineInParts(name, opened, size, part, settings.threads.jobs, examine, job, sink);
    if (r.sequential) return Outcome::trouble;
    summary = r.summary;
    if (r.read == Read::error) {
        reason = r.reason;
        return Outcome::trouble;
    }
    return summary.errors > 0 || (settings.strict && summary.warnings > 0) ? Outcome::findings
                                                                           : Outcome::clean;
}

// One file's examination: in parts on threads when it is a large regular
// data file.
Outcome checkOne(const std::string& name, Source& source, const ExamineSettings& examine,
                 const CheckSettings& settings, const FindingSink& print, const Output& out,
                 Summary& summary, std::string& reason) {
    // The size of the file opened, which the parts must read.
    const Seen opened = source.file() && name != "-" ? seenOf(source.file()) : Seen{};
    const long long size = isDataFile(examine.layout) && opened.known ? opened.size : -1;
    const long long part = size > 0 ? partSize(size, settings.threads) : 0;
    if (part > 0) {
        const Outcome o =
            checkInParts(name, opened, size, part, examine, settings, print, out, summary, reason);
        // Trouble without a reason: one examination reads the file.
        if (o != Outcome::trouble || !reason.empty()) return o;
    }
    return checkSource(source, examine, settings.strict, print, summary, reason,
                       [&out]() { return out.failed(); });
}

}  // namespace

std::string findingLine(const std::string& shown, const Finding& f, bool json) {
    // The severity's name and f.code go in without escaping, so a code must hold no quote,
    // backslash or control character.
    if (json)
        return "{\"file\":" + jsonString(shown) + ",\"line\":" + std::to_string(f.line) +
               ",\"column\":" + std::to_string(f.column) + ",\"severity\":\"" +
               severityName(f.severity) + "\",\"code\":\"" + f.code +
               "\",\"message\":" + jsonString(f.message) + fixObject(f) +
               (f.folded > 0 ? ",\"folded\":" + std::to_string(f.folded) +
                                   ",\"last_line\":" + std::to_string(f.lastLine)
                             : std::string()) +
               "}";
    std::string t;
    // The 32 leaves room for line, column, severity and separators; it is only a guess at the
    // size, and escapes in the name or message may make the string grow further.
    t.reserve(shown.size() + f.message.size() + 32);
    appendShown(shown, t);
    t.append(":").append(std::to_string(f.line)).append(":").append(std::to_string(f.column));
    t.append(": ").append(severityName(f.severity)).append(": ");
    appendShown(f.message, t);
    return t;
}

FindingSink printer(const std::string& shown, const CheckSettings& settings, Output& out) {
    return [&shown, &settings, &out](const Finding& f) {
        // Only the line is left out: the summary comes from the examination, not from this sink,
        // so hidden warnings can still decide the outcome under strict.
        if (settings.quiet && f.severity == Severity::warning) return;
        std::string& t = out.text();
        t += findingLine(shown, f, settings.json);
        t += '\n';
        out.written();
    };
}

std::string summaryLine(const std::string& shown, const Summary& s, bool json) {
    if (json)
        return "{\"file\":" + jsonString(shown) + ",\"records\":" + std::to_string(s.records) +
               ",\"errors\":" + std::to_string(s.errors) +
               ",\"warnings\":" + std::to_string(s.warnings) + "}";
    std::string t = shownText(shown) + ": " + plural(s.records, "record");
    // One warning in 12 records reads "12 records, 0 errors, 1 warning".
    if (s.errors + s.warnings == 0) return t + ", no problems";
    return t + ", " + plural(s.errors, "error") + ", " + plural(s.warnings, "warning");
}

// The detection line, on standard error after the files before it; a
// workbook's once it is open, with the sheet read.
void sayDetected(const std::string& shown, const std::string& detected,
                 const CheckSettings& settings, ExamineSettings& examine, Output& out,
                 std::FILE* err) {
    if (examine.layout == Layout::xlsx) {
        const std::vector<std::string> unused =
            settings.detectLayout ? unusedOnWorkbook(!settings.detectEncoding, examine.excel)
                                  : std::vector<std::string>();
        examine.sheetChosen = [&out, err, shown, detected, unused](const std::string& sheet,
                                                                   bool others) {
            if (!detected.empty() || others) {
                out.flush();
                writeText(err, "targyak: " + shown + ": " + withSheet(detected, sheet) + "\n");
            }
            for (const std::string& line : unused)
                writeText(err, ("targyak: " + shown).append(": ").append(line).append("\n"));
        };
    } else if (!detected.empty()) {
        out.flush();  // the files before come first
        writeText(err, ("targyak: " + shown).append(": ").append(detected).append("\n"));
    }
}

Outcome check(const std::vector<std::string>& files, const CheckSettings& settings, Output& out,
              std::FILE* err) {
    Outcome worst = Outcome::clean;
    for (const std::string& name : files) {
        const std::string shown = shownName(name);
        std::string reason;
        File file = openData(name, reason);
        Outcome o = Outcome::trouble;
        Summary summary;
        if (file) {
            Source source(file.get());
            ExamineSettings examine = settings.examine;
            std::string detected;
            const bool decided = (!settings.detectLayout && !settings.detectEncoding) ||
                                 detectSettings(source, settings.detectLayout,
                                                settings.detectEncoding, examine, detected);
            if (decided) sayDetected(shown, detected, settings, examine, out, err);
            const FindingSink print = printer(shown, settings, out);
            if (decided)
                o = checkOne(name, source, examine, settings, print, out, summary, reason);
            else
                reason = detected;
        }
        file.reset();
        // Standard output gone (a full disk, /dev/full): the write error is
        // the run's trouble, and the files after are not read for nothing.
        if (out.failed()) return Outcome::trouble;
        if (o == Outcome::trouble && settings.json) {
            // A script reading the objects learns of the file too.
            std::string& t = out.text();
            t += "{\"file\":" + jsonString(shown) + ",\"trouble\":" + jsonString(reason) + "}\n";
            out.written();
        }
        if (o == Outcome::trouble) {
            out.flush();  // the findings before the trouble come first
            std::string message = "targyak: ";
            message += shown;
            message += ": ";
            message += reason;
            message += '\n';
            writeText(err, message);
        } else {
            std::string& t = out.text();
            t += summaryLine(shown, summary, settings.json);
            t += '\n';
            out.written();
        }
        worst = worse(worst, o);
    }
    return worst;
}

}  // namespace targyak
