// SPDX-License-Identifier: GPL-3.0-or-later
// Appends QSO records to the file named by its argument as fast as it can,
// and says after each how many it wrote: the test kills it at any moment
// and reads what is left. Records vary in length, so some fall across the
// pages of the file.
#include <cstdio>
#include <string>

#include "station/BNAdifRecord.h"
#include "station/BNAdifWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string error;
    auto writer = BNAdifWriter::open(argv[1], "test", error);
    if (!writer) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (long written = 1;; ++written) {
        BNAdifRecord record;
        record.set("CALL", "DL" + std::to_string(written) + "ABC");
        record.set("MODE", "FT8");
        record.set("COMMENT", std::string(static_cast<std::size_t>(written * 37 % 900), 'x'));
        record.set("TX_PWR", "50.0");
        if (!writer->append(record.text(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("%ld\n", written);
        std::fflush(stdout);
    }
}
