// The leading-zero count of numeric/bits.h: the compiler's instruction in a plain
// build, the portable search where ORVELAN_FORCE_SCALAR (or a compiler without
// the builtin) builds it; `make test-scalar` runs this against the latter.
#include <cstdint>

#include <gtest/gtest.h>

#include "numeric/bits.h"
#include "tests/extended_domain.h"

namespace {

// Every position of the highest set bit, with the bits below it all clear,
// all set, and seeded: each step of the search sees both of its outcomes at
// every position.
TEST(Bits, LeadingZerosAtEveryPosition) {
    domain::splitmix rng{29};
    for (int k = 0; k < 64; ++k) {
        SCOPED_TRACE("bit " + std::to_string(k));
        const std::uint64_t bit = std::uint64_t{1} << k;
        const std::uint64_t below = bit - 1;
        for (std::uint64_t rest : {std::uint64_t{0}, ~std::uint64_t{0}, rng.next(), rng.next()}) {
            EXPECT_EQ(bits::leading_zeros64(bit | (rest & below)), 63 - k) << std::hex << rest;
        }
    }
}

}  // namespace
