// SPDX-License-Identifier: GPL-3.0-or-later
// Writes band records to the file named by its argument as fast as it can,
// and says after each commit how many readings are in the file: the test
// kills it at any moment and looks at what is left.
#include <cstdio>
#include <cstdint>

#include "station/BNBandChanges.h"
#include "station/BNBandStore.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    BNBandStore::Failure failure;
    auto store = BNBandStore::open(argv[1], BNBandStore::Access::readWrite, failure);
    if (!store) {
        std::fprintf(stderr, "%s\n", failure.text.c_str());
        return 1;
    }
    std::int64_t written = 0;
    for (std::int64_t round = 0;; ++round) {
        BNBandChanges changes;
        const std::int64_t ms = 1'780'272'000'000 + round * 60'000;
        for (int i = 0; i < 40; ++i) changes.add(i % 2 ? "20m" : "40m", (i % 2 ? 14'000'000 : 7'000'000) + i * 10'000, 1.5, 50.0, ms + i);
        if (!store->write(changes, ms, round % 50 == 0, failure)) {
            std::fprintf(stderr, "%s\n", failure.text.c_str());
            return 1;
        }
        written += changes.samples();
        std::printf("%lld\n", static_cast<long long>(written));
        std::fflush(stdout);
    }
}
