// A build without the .xlsx libraries: the command line refuses -t xlsx and
// -l xlsx, and a workbook that detection finds is trouble.

#include "xlsx.h"

namespace targyak {

bool xlsxSupported() {
    return false;
}

namespace {

class NoXlsxReader final : public RecordReader {
public:
    Read next(adat& /*d*/) override { return Read::error; }
    bool hasError() const override { return false; }
    bool hasWarning() const override { return false; }
    void add(std::size_t /*offset*/, Severity /*severity*/, const char* /*code*/,
             std::string /*message*/) override {}
    void finish() override {}
    const Summary& summary() const override { return summary_; }
    const std::string& reason() const override { return reason_; }
    std::string_view record() const override { return {}; }
    std::string_view kind(const adat& d) const override { return d.faj; }
    bool endMark() const override { return false; }

private:
    Summary summary_;
    std::string reason_ = noXlsxSupport;
};

}  // namespace

// The readers' common signature, the sink taken by value.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::unique_ptr<RecordReader> openXlsxReader(Source& /*source*/,
                                             const ExamineSettings& /*settings*/,
                                             FindingSink /*sink*/) {
    return std::make_unique<NoXlsxReader>();
}
// NOLINTEND(performance-unnecessary-value-param)

struct Workbook::Book {};

Workbook::Workbook(const std::string& /*path*/) {}
Workbook::~Workbook() = default;

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): the Workbook's
bool Workbook::add(const WriteSettings& /*w*/, std::string_view /*faj*/, const adat& /*d*/,
                   bool /*write*/, std::string& why) {
    why = noXlsxSupport;
    return false;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): the Workbook's
bool Workbook::close(std::string& reason) {
    reason = noXlsxSupport;
    return false;
}

}  // namespace targyak
