// The readers' memory does not grow with the input: a call allocates nothing,
// however long a line or a field, beyond what the kind itself needs.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include <hello/records.h>

// Counts every allocation of the test program. The replaced global operators
// can reach only a global counter, and must take memory from malloc, as the
// library's own operators do.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// NOLINTBEGIN(cppcoreguidelines-no-malloc)
// NOLINTBEGIN(cppcoreguidelines-owning-memory)
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}
// NOLINTEND(cppcoreguidelines-owning-memory)
// NOLINTEND(cppcoreguidelines-no-malloc)
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

const std::string longNumber = "12" + std::string(1 << 20, '0');

TEST(AllocationTest, FreadAllocatesNothingForALongLine) {
    std::istringstream in("alma       3 250" + longNumber + " Ft\n");
    adat d;
    Statusz s = abnorm;
    long before = allocations;
    fread(in, s, d);
    EXPECT_EQ(allocations - before, 0);
    EXPECT_EQ(s, norm);
    EXPECT_EQ(d.koltseg, INT_MAX);
}

TEST(AllocationTest, XreadAllocatesNothingForLongNumberFields) {
    std::istringstream in("alma " + longNumber + " " + longNumber + " " + longNumber + "\n");
    adat d;
    Statusz s = abnorm;
    long before = allocations;
    xread(in, s, d);
    EXPECT_EQ(allocations - before, 0);
    EXPECT_EQ(s, norm);
    EXPECT_EQ(d.faj, "alma");
    EXPECT_EQ(d.darab, INT_MAX);
    EXPECT_EQ(d.koltseg, INT_MAX);
}

}  // namespace
