// Fixes: the repairs the findings carry, applied to a file (check --fix) or
// shown as the unified diff of what they would change (check --diff).

#ifndef TARGYAK_FIXES_H
#define TARGYAK_FIXES_H

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "findings.h"
#include "formats.h"
#include "output.h"

namespace targyak {

// The fixes of one examination that are applied together: in file order, a
// fix that overlaps one before it left out (the next run finds it again).
class FixList {
public:
    explicit FixList(bool unsafe) : unsafe_(unsafe) {}
    // Takes f's fix when it has one of the kinds asked for.
    void take(const Finding& f);
    // The fixes to apply, ordered; unsafeCount() of them are unsafe.
    // Removals that meet are one fix.
    const std::vector<Fix>& ordered();
    long long unsafeCount() const { return unsafeCount_; }

private:
    bool unsafe_;
    bool sorted_ = true;
    std::vector<Fix> fixes_;
    long long unsafeCount_ = 0;
};

// Copies in, from its current place, to out with the fixes (ordered, not
// overlapping, offsets counted from where in starts) applied, a block at a
// time. False, with reason set, when a read or write fails.
bool applyFixes(std::FILE* in, const std::vector<Fix>& fixes, std::FILE* out, std::string& reason);

// The bytes with the fixes applied (tests, the fuzz target).
std::string appliedTo(std::string_view bytes, const std::vector<Fix>& fixes);

// A line of the file as the diff shows it: the code page's letters in
// UTF-8, a tab as \t, other bytes that are not printable as \xNN.
std::string shownBytes(std::string_view line, Encoding encoding);

// The unified diff (3 lines of context) of what the fixes change in in,
// read from its current place; name heads it. False, with reason set, when
// in cannot be read.
bool diffFixes(std::FILE* in, const std::vector<Fix>& fixes, const std::string& name,
               Encoding encoding, Output& out, std::string& reason);

// check --fix and --diff over the files: fixes each file in place ("-":
// from standard input to standard output) and reports what is left, as
// check does; or prints the diff and writes nothing.
Outcome fixFiles(const std::vector<std::string>& files, const CheckSettings& settings, Output& out,
                 std::FILE* err);

}  // namespace targyak

#endif
