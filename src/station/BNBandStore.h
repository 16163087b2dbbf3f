// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "station/BNBandChanges.h"
#include "station/BNBandTally.h"

struct sqlite3;
struct sqlite3_stmt;

// Each band's SWR record in an SQLite file (WAL): a row per band and hour
// with readings, a row per band and 10 kHz bin (updated in place, never
// appended) and each band's last reading. Hours older than kKeptDays and
// bins not seen for as long are dropped, so the file stays bounded by the
// bands and the hours of that span, however much is transmitted.
// Nothing waits: a locked file fails at once and is tried again later by the
// caller. The file is never deleted or replaced; a symlink, a FIFO or a file
// that is not ours is refused.
class BNBandStore {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kKeptDays = 400;
    static constexpr const char* kFileName = "bands.sqlite3";
    // The band of readings without a frequency (no radio known): kept without bins.
    static constexpr const char* kUnknownBand = "unknown";

    enum class Access { readWrite, readOnly };
    // Why an open, a write or a read failed. A lasting one (not a database,
    // corrupt, of a newer version, not a regular file) will not mend by trying
    // again; a passing one (locked, full, read-only) may.
    struct Failure {
        std::string text;
        bool lasting = false;
    };
    // A band's row of the table.
    struct Summary {
        std::string band;
        BNBandTally tally;
        double lastSwr = 0.0;
        std::optional<std::int64_t> lastFrequencyHertz;
        std::optional<double> medianSwr;  // of the hourly means
    };
    struct Bin {
        std::int64_t lowHertz = 0;
        BNBandTally tally;
    };

    // None, with `failure` set, when the file cannot be used. Read-write
    // creates the file and its tables; read-only needs the file to exist,
    // and reads it in a folder it cannot write too.
    // `maxPages` caps the file (SQLite's max_page_count).
    static std::unique_ptr<BNBandStore> open(const std::string& path, Access access, Failure& failure,
                                             std::optional<int> maxPages = std::nullopt);
    BNBandStore(const BNBandStore&) = delete;
    BNBandStore& operator=(const BNBandStore&) = delete;
    ~BNBandStore();

    // Where a pruning pass has come to: the table and the key of the last row looked at.
    struct PruneCursor {
        int table = 0;  // band_hours, band_bins, band_last; past them the pass is done
        std::optional<std::pair<std::string, std::int64_t>> after;
        bool done() const { return table >= 3; }
    };

    // One transaction: all of `changes` or nothing. Rows older than
    // `nowMs` - kKeptDays are dropped in the same transaction when `prune`,
    // however many: the whole file is read (for a small file; the run loop's
    // writer prunes with pruneSlice).
    bool write(const BNBandChanges& changes, std::int64_t nowMs, bool prune, Failure& failure);
    // One slice of a pruning pass, a transaction of its own: looks at the next
    // `rows` rows in key order from `cursor` and drops those older than
    // `nowMs` - kKeptDays, so that a slice costs the same however large the
    // file is. The rows dropped; none on failure (the cursor stays).
    std::optional<std::int64_t> pruneSlice(std::int64_t nowMs, PruneCursor& cursor, int rows, Failure& failure);

    // Every band with records, lowest frequency first ("out of band" and
    // "unknown" last); none on failure.
    std::optional<std::vector<Summary>> summaries(Failure& failure) const;
    // The band's bins, lowest first.
    std::optional<std::vector<Bin>> bins(const std::string& band, Failure& failure) const;
    // The median of the band's hourly mean SWR over the hours [fromHour, toHour);
    // none with fewer than `fewestHours` hours of records, or on failure.
    std::optional<double> medianOfHourlyMeans(const std::string& band, std::int64_t fromHour, std::int64_t toHour,
                                              int fewestHours, Failure& failure) const;

    const std::string& path() const { return path_; }

private:
    BNBandStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

    // `name` is what SQLite opens (the path, or a URI of it).
    static std::unique_ptr<BNBandStore> openConnection(const std::string& name, const std::string& path, int flags,
                                                       Failure& failure);
    // Read-only without the shared-memory file, for a file nobody can be writing.
    static std::unique_ptr<BNBandStore> openImmutable(const std::string& path, int flags);
    bool prepareSchema(Failure& failure);
    bool useWriteAheadLog(Failure& failure);
    std::optional<std::int64_t> schemaVersion(Failure& failure) const;
    std::optional<std::int64_t> tableCount(Failure& failure) const;
    bool checkIsOurs(Failure& failure) const;
    bool execute(const char* sql, Failure& failure) const;
    // The statement of `sql`, prepared at its first use and kept while the
    // store is open (a write every few seconds would otherwise parse its
    // SQL again each time), with SQLite's code for the preparing.
    std::pair<sqlite3_stmt*, int> kept(const std::string& sql) const;
    // A kept statement without rows (BEGIN, COMMIT, ROLLBACK) run once.
    bool run(const char* sql, Failure& failure) const;
    // pruneSlice's work inside its transaction: an SQLite code.
    int pruneRows(std::int64_t nowMs, PruneCursor& cursor, int rows, std::int64_t& dropped);
    Failure failureOf(int code) const;

    sqlite3* db_;
    std::string path_;
    mutable std::unordered_map<std::string, sqlite3_stmt*> kept_;
};
