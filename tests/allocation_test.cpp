// The readers' memory does not grow with the input: a call allocates nothing,
// however long a line or a field, beyond what the kind itself needs (a kind
// longer than the string's own few bytes is gathered in a string of the call
// before it is stored, and costs an allocation). When memory runs out for a
// kind, the call fails as std::getline does.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <ios>
#include <new>
#include <sstream>
#include <string>

#include <hello/records.h>

// Counts every allocation of the test program, and refuses those above
// largestAllocation, as a machine out of memory does. The replaced global
// operators can reach only global state, and must take memory from malloc, as
// the library's own operators do.
//
// They are kept out of line, as the standard library's are. Inlined, a delete
// would show its free to the optimiser at a call site whose pointer came from
// operator new, and g++ (-O2 and up) would warn of a mismatched pair there
// (-Wmismatched-new-delete); out of line, every caller sees operator new
// matched by operator delete.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// NOLINTBEGIN(cppcoreguidelines-no-malloc)
// NOLINTBEGIN(cppcoreguidelines-owning-memory)
namespace {
std::atomic<long> allocations{0};
std::atomic<std::size_t> largestAllocation{~std::size_t{0}};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
    ++allocations;
    if (n > largestAllocation) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t /*size*/) noexcept {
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

// An input with no space and no line feed makes the kind grow until memory
// runs out: the call reports abnorm with the record untouched and badbit set,
// and std::bad_alloc passes on only when the exception mask asks for badbit.
TEST(AllocationTest, KindBeyondTheMemoryIsAReadError) {
    const std::string endless(std::size_t{1} << 21, 'k');
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "mask badbit" : "no mask");
        std::istringstream in(endless);
        if (masked) in.exceptions(std::ios::badbit);
        adat d;
        d.faj = "elozo";
        Statusz s = norm;
        bool outOfMemory = false;
        largestAllocation = std::size_t{1} << 20;
        try {
            xread(in, s, d);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        largestAllocation = ~std::size_t{0};
        EXPECT_EQ(outOfMemory, masked);
        EXPECT_EQ(s, abnorm);
        EXPECT_EQ(d.faj, "elozo");
        EXPECT_EQ(in.rdstate(), std::ios::badbit);
    }
}

// A common record, which the fast path reads, whose kind is too long for the
// string's own bytes: with no memory left, the call fails as for any kind,
// and a kind that fits in those bytes needs none. Memory is refused only
// once the stream holds the record and room after it.
TEST(AllocationTest, CommonRecordWhoseKindNeedsMemory) {
    const std::size_t inPlace = std::string().capacity();
    for (std::size_t length : {inPlace - 1, inPlace, inPlace + 1, inPlace + 2, std::size_t{40}}) {
        SCOPED_TRACE("a kind of " + std::to_string(length) + " bytes");
        const std::string kind(length, 'k');
        std::istringstream in(kind + " 3 250 1500\n" + std::string(64, '\n'));
        adat d;
        d.faj = "elozo";
        d.darab = 7;
        Statusz s = abnorm;
        bool outOfMemory = false;
        const long before = allocations;
        largestAllocation = 0;
        try {
            xread(in, s, d);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        largestAllocation = ~std::size_t{0};
        const long allocated = allocations - before;
        EXPECT_FALSE(outOfMemory);
        if (length <= inPlace) {
            EXPECT_EQ(allocated, 0);
            EXPECT_EQ(s, norm);
            EXPECT_EQ(d.faj, kind);
            EXPECT_EQ(d.koltseg, 1500);
            EXPECT_TRUE(in.good());
        } else {
            EXPECT_EQ(s, abnorm);
            EXPECT_EQ(d.faj, "elozo");
            EXPECT_EQ(d.darab, 7);
            EXPECT_EQ(in.rdstate(), std::ios::badbit);
        }
    }
}

}  // namespace
