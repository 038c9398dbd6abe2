// A plain program, buildable by any C++17 compiler: hashes the extended type's
// results over the fixed domain and compares with the digest the x87 unit gave.
#include <cinttypes>
#include <cstdio>

#include "tests/extended_domain.h"

int main() {
    const auto sink = domain::digest<domain::soft_ops>();
    const bool match = sink.h == domain::kRecordedDigest;
    std::printf("extended digest %016" PRIx64 " over %" PRIu64 " results: %s (x87 %016" PRIx64 ")\n",
                sink.h, sink.operations, match ? "match" : "MISMATCH", domain::kRecordedDigest);
    return match ? 0 : 1;
}
