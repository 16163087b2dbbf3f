// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNBandStore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/Utf8.h"

namespace {

// Keeps SWR tallies per band in an SQLite file and answers questions about them. open() refuses
// entries that are not plain files and checks whose file it is before it changes anything; then it
// turns on the write-ahead log and makes the tables. write() and pruneSlice() each work in one
// transaction and roll it back on failure. The reading methods return none and fill in a Failure
// when a query fails. Statement wraps the SQL calls, mostly on statements cached in kept_ by their
// text.
constexpr const char* kSchema = R"(
CREATE TABLE band_hours(band TEXT NOT NULL, hour INTEGER NOT NULL, samples INTEGER NOT NULL,
  swr_sum REAL NOT NULL, swr_lowest REAL NOT NULL, swr_highest REAL NOT NULL,
  forward_highest_w REAL NOT NULL, last_seen_ms INTEGER NOT NULL, PRIMARY KEY(band, hour)) WITHOUT ROWID;
CREATE TABLE band_bins(band TEXT NOT NULL, bin_hz INTEGER NOT NULL, samples INTEGER NOT NULL,
  swr_sum REAL NOT NULL, swr_lowest REAL NOT NULL, swr_highest REAL NOT NULL,
  forward_highest_w REAL NOT NULL, last_seen_ms INTEGER NOT NULL, PRIMARY KEY(band, bin_hz)) WITHOUT ROWID;
CREATE TABLE band_last(band TEXT NOT NULL PRIMARY KEY, swr REAL NOT NULL, frequency_hz INTEGER,
  seen_ms INTEGER NOT NULL) WITHOUT ROWID;
)";

// Adds a tally to the row of its key: sums add up, extremes widen.
std::string upsertTally(const char* table, const char* keyColumn) {
    // SQL cannot bind the names of tables and columns, so they are put into the text; pass fixed
    // names only. Storing sums lets tallies be joined exactly: 10 samples with a sum of 15.0 and 2
    // with 4.0 make 12 with 19.0, a mean of about 1.58.
    return std::string("INSERT INTO ") + table + "(band, " + keyColumn +
           ", samples, swr_sum, swr_lowest, swr_highest, forward_highest_w, last_seen_ms) VALUES(?,?,?,?,?,?,?,?) "
           "ON CONFLICT(band, " + keyColumn + ") DO UPDATE SET samples = samples + excluded.samples, "
           "swr_sum = swr_sum + excluded.swr_sum, swr_lowest = MIN(swr_lowest, excluded.swr_lowest), "
           "swr_highest = MAX(swr_highest, excluded.swr_highest), "
           "forward_highest_w = MAX(forward_highest_w, excluded.forward_highest_w), "
           "last_seen_ms = MAX(last_seen_ms, excluded.last_seen_ms)";
}

// The WHERE leaves the row alone when the new reading is older. The statement still ends as done,
// so this is no error to the caller.
constexpr const char* kUpsertLast =
    "INSERT INTO band_last(band, swr, frequency_hz, seen_ms) VALUES(?,?,?,?) ON CONFLICT(band) DO UPDATE SET "
    "swr = excluded.swr, frequency_hz = excluded.frequency_hz, seen_ms = excluded.seen_ms "
    "WHERE excluded.seen_ms >= seen_ms";

// A prepared statement: one of its own, finalized when it goes, or one the
// store keeps, reset for its next use when it goes.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { code_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr); }
    // The store goes on owning the statement. Two of these must not be alive for the same SQL
    // text, since they would share one position and one set of bindings.
    explicit Statement(std::pair<sqlite3_stmt*, int> kept) : statement_(kept.first), code_(kept.second), owned_(false) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() {
        if (owned_) {
            sqlite3_finalize(statement_);
        } else if (statement_ != nullptr) {
            // A kept SELECT that is not reset could hold its read transaction open long after its
            // result was used.
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }

    bool prepared() const { return code_ == SQLITE_OK; }
    int code() const { return code_; }
    Statement& bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(statement_, index, value)); }
    Statement& bind(int index, double value) { return check(sqlite3_bind_double(statement_, index, value)); }
    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go before step().
        return check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    Statement& bindNull(int index) { return check(sqlite3_bind_null(statement_, index)); }
    // True while there is a row; code() says why it ended.
    bool step() {
        // An error from preparing or binding stops here, so code() still names the first thing
        // that failed.
        if (code_ != SQLITE_OK && code_ != SQLITE_ROW && code_ != SQLITE_DONE) return false;
        code_ = sqlite3_step(statement_);
        return code_ == SQLITE_ROW;
    }
    bool finished() const { return code_ == SQLITE_DONE; }
    // Done, ready to bind the next row.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        // Clears the SQLITE_DONE of the last row; check() records a bind error only while the code
        // is SQLITE_OK.
        code_ = SQLITE_OK;
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        // SQL NULL comes as a null pointer and becomes an empty string.
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
    }

private:
    Statement& check(int code) {
        // The first error of a chain of binds stays; later ones do not cover it.
        if (code_ == SQLITE_OK && code != SQLITE_OK) code_ = code;
        return *this;
    }

    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
    bool owned_ = true;
};

bool isLasting(int code) {
    // Extended codes carry the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267
    // & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// The file and SQLite's companions beside it must be plain files: a FIFO
// would hang the open, a symlink would write where the user did not mean.
std::optional<std::string> hostileEntry(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string name = path + suffix;
        struct stat info{};
        // An entry that is not there is fine: a new file has no companions yet. lstat() looks at a
        // link itself, where stat() would follow it.
        if (::lstat(name.c_str(), &info) != 0) continue;
        const std::string what = *suffix ? platform::quotedForLine(name) + " beside it" : std::string("it");
        if (S_ISLNK(info.st_mode)) return what + " is a symbolic link, not followed";
        if (!S_ISREG(info.st_mode)) return what + " is not a regular file";
    }
    return std::nullopt;
}

// An SQLite URI naming the file as it is: '%', '?' and '#' would be read as
// the URI's own marks.
std::string fileUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        // "50%.db" becomes "file:50%25.db".
        if (c == '%' || c == '?' || c == '#') {
            // Room for '%', two hex digits and the closing zero.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri;
}

// A reader in a folder it cannot write cannot make the shared-memory file
// that SQLite keeps beside a WAL file. With no log left there to read, the
// file alone holds every record, and no program can be writing it.
bool readableAsItIs(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat log{};
    // An empty log holds no records and counts as none.
    const bool logLeft = ::lstat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0;
    // A bare file name has no parent path, so the current folder is the one to ask about.
    return !logLeft && ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0;
}

// Wavelength in metres from "20m" or "70cm"; none for a name of no band.
std::optional<double> wavelengthOf(const std::string& band) {
    // "70cm" gives 0.7. "out of band" fails at its first letter, and "20 m" fails because the unit
    // must follow the number directly.
    double number = 0.0;
    const auto [end, error] = std::from_chars(band.data(), band.data() + band.size(), number);
    if (error != std::errc()) return std::nullopt;
    const std::string_view unit(end, static_cast<std::size_t>(band.data() + band.size() - end));
    if (unit == "m") return number;
    if (unit == "cm") return number / 100.0;
    return std::nullopt;
}

bool lowerFrequencyFirst(const BNBandStore::Summary& a, const BNBandStore::Summary& b) {
    const auto wa = wavelengthOf(a.band), wb = wavelengthOf(b.band);
    // The longer wave has the lower frequency: 40m comes before 20m, and 20m before 70cm.
    if (wa && wb) return *wa > *wb;
    // A band with a wavelength goes before a name without one, which keeps the order consistent
    // for std::sort.
    if (wa || wb) return wa.has_value();
    return a.band < b.band;  // "out of band" before "unknown"
}

std::optional<double> medianOf(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // The values 1.2, 1.4, 1.6 and 3.0 give 1.5, the mean of the middle two.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// The six columns from `first` on must be samples, SWR sum, lowest, highest, highest forward power
// and last seen, in that order. A SELECT that feeds this has to list them so.
BNBandTally tallyAt(const Statement& row, int first) {
    return {row.integer(first), row.real(first + 1), row.real(first + 2), row.real(first + 3), row.real(first + 4),
            row.integer(first + 5)};
}

}  // namespace

std::unique_ptr<BNBandStore> BNBandStore::open(const std::string& path, Access access, Failure& failure,
                                               std::optional<int> maxPages) {
    if (const auto hostile = hostileEntry(path)) {
        // Marked as lasting, so the recorder gives the file up for the run.
        failure = {*hostile, true};
        return nullptr;
    }
    const int flags = (access == Access::readWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOFOLLOW;
    auto store = openConnection(path, path, flags, failure);
    // Looked at before anything is changed: a file that is not ours stays as it was.
    const bool ours = store && store->checkIsOurs(failure);
    if (access == Access::readOnly) {
        if (ours) return store;
        // `failure` keeps what the first open said even when this second way succeeds, so a caller
        // has to look at the pointer first.
        return readableAsItIs(path) ? openImmutable(path, flags) : nullptr;
    }
    if (!ours) return nullptr;
    // SQLite does not store this limit in the file, so it is set on each open for writing.
    if (maxPages && !store->execute(("PRAGMA max_page_count=" + std::to_string(*maxPages)).c_str(), failure)) return nullptr;
    if (!store->useWriteAheadLog(failure)) return nullptr;
    // In WAL a commit reaches the file without a sync of its own: a crash of
    // the program loses nothing committed; the sync comes with checkpoints.
    if (!store->execute("PRAGMA synchronous=NORMAL", failure) || !store->prepareSchema(failure)) return nullptr;
    return store;
}

std::unique_ptr<BNBandStore> BNBandStore::openConnection(const std::string& name, const std::string& path, int flags,
                                                         Failure& failure) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // SQLite can hand back a connection even when the open failed. Giving it to the store first
    // lets failureOf() read its message and the destructor close it.
    std::unique_ptr<BNBandStore> store(new BNBandStore(db, path));
    if (code != SQLITE_OK) {
        failure = store->failureOf(code);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 0);  // a lock held elsewhere is a failure now, never a wait
    return store;
}

std::unique_ptr<BNBandStore> BNBandStore::openImmutable(const std::string& path, int flags) {
    Failure ignored;  // the first open's failure is the one to say
    // With immutable=1 SQLite takes no locks and needs no shared-memory file, which holds good
    // only while nobody changes the file.
    auto store = openConnection(fileUri(path) + "?immutable=1", path, flags | SQLITE_OPEN_URI, ignored);
    return store && store->checkIsOurs(ignored) ? std::move(store) : nullptr;
}

BNBandStore::~BNBandStore() {
    // Statements go before the connection: sqlite3_close_v2() would otherwise keep it half alive
    // until the last of them is finalized.
    for (const auto& [sql, statement] : kept_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

std::pair<sqlite3_stmt*, int> BNBandStore::kept(const std::string& sql) const {
    // The SQL text is the key, so changing values should be bound and not written into it, or the
    // cache would grow with each call.
    if (const auto found = kept_.find(sql); found != kept_.end()) return {found->second, SQLITE_OK};
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    // A failure is not cached; the next call prepares the statement again.
    if (code != SQLITE_OK) return {nullptr, code};
    kept_.emplace(sql, statement);
    return {statement, SQLITE_OK};
}

bool BNBandStore::run(const char* sql, Failure& failure) const {
    Statement statement(kept(sql));
    // Meant for a single statement that returns no rows: one that gives a row is not finished and
    // counts as failed.
    statement.step();
    if (statement.finished()) return true;
    failure = failureOf(statement.code());
    return false;
}

BNBandStore::Failure BNBandStore::failureOf(int code) const {
    // Without a connection there is only the general text for the code. With one, the message is
    // that of its latest call, so ask before making another.
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // SQLite's own text says only that the file cannot be opened; errno adds the system's reason.
    if ((code & 0xff) == SQLITE_CANTOPEN && errno != 0) text += std::string(" (") + std::strerror(errno) + ")";
    return {text, isLasting(code)};
}

bool BNBandStore::execute(const char* sql, Failure& failure) const {
    // Unlike run(), this takes several statements in one text, as prepareSchema() needs.
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return true;
    failure = failureOf(code);
    return false;
}

bool BNBandStore::useWriteAheadLog(Failure& failure) {
    Statement journal(db_, "PRAGMA journal_mode=WAL");
    if (!journal.step()) {
        failure = failureOf(journal.code());
        return false;
    }
    // SQLite answers with the mode now in force and reports no error when it could not switch, so
    // the answer itself has to be read.
    if (journal.text(0) == "wal") return true;
    failure = {"cannot keep a write-ahead log beside it (journal mode " + journal.text(0) + ")", false};
    return false;
}

std::optional<std::int64_t> BNBandStore::schemaVersion(Failure& failure) const {
    Statement version(db_, "PRAGMA user_version");
    if (version.step()) return version.integer(0);
    failure = failureOf(version.code());
    return std::nullopt;
}

bool BNBandStore::checkIsOurs(Failure& failure) const {
    const auto version = schemaVersion(failure);
    if (!version) return false;
    // Tables of a later schema may mean something else, so they are neither read nor written.
    if (*version > kSchemaVersion) {
        failure = {"made by a newer version of the program (schema " + std::to_string(*version) + ")", true};
        return false;
    }
    if (*version == kSchemaVersion) return true;
    const auto tables = tableCount(failure);
    if (!tables) return false;
    // A new or empty database has no tables and is accepted; prepareSchema() fills it when it is
    // opened for writing.
    if (*tables == 0) return true;
    failure = {"an SQLite file that is not the band records", true};
    return false;
}

std::optional<std::int64_t> BNBandStore::tableCount(Failure& failure) const {
    // This counts indexes, views and triggers too, so zero means that nothing at all is defined.
    Statement tables(db_, "SELECT count(*) FROM sqlite_schema");
    if (tables.step()) return tables.integer(0);
    failure = failureOf(tables.code());
    return std::nullopt;
}

bool BNBandStore::prepareSchema(Failure& failure) {
    const auto version = schemaVersion(failure);
    if (!version) return false;
    // The usual case, which takes no write lock.
    if (*version == kSchemaVersion) return true;
    if (!execute("BEGIN IMMEDIATE", failure)) return false;
    // The version is set in the same transaction as the tables, so a crash leaves both or neither,
    // and checkIsOurs() never meets tables without their version.
    const std::string schema = std::string(kSchema) + "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    if (!execute(schema.c_str(), failure) || !execute("COMMIT", failure)) {
        // A separate Failure, so that the rollback cannot write over the reason being returned.
        Failure ignored;
        execute("ROLLBACK", ignored);
        return false;
    }
    return true;
}

bool BNBandStore::write(const BNBandChanges& changes, std::int64_t nowMs, bool prune, Failure& failure) {
    // IMMEDIATE takes the write lock at the start. With no busy timeout, a lock held elsewhere
    // fails here, before any row is touched.
    if (!run("BEGIN IMMEDIATE", failure)) return false;
    // In a lambda of its own, so that its Statements are reset before COMMIT or ROLLBACK runs.
    const auto writeAll = [&]() -> int {
        for (const auto& [table, key, tallies] :
             {std::tuple{"band_hours", "hour", &changes.hours()}, std::tuple{"band_bins", "bin_hz", &changes.bins()}}) {
            Statement upsert(kept(upsertTally(table, key)));
            for (const auto& [where, tally] : *tallies) {
                upsert.bind(1, where.first).bind(2, where.second).bind(3, tally.samples).bind(4, tally.swrSum);
                upsert.bind(5, tally.swrLowest).bind(6, tally.swrHighest).bind(7, tally.forwardHighestWatts);
                upsert.bind(8, tally.lastSeenMs).step();
                // An upsert returns no row, so step() gives false even on success and finished()
                // is what tells.
                if (!upsert.finished()) return upsert.code();
                upsert.reset();
            }
            // With no tallies the loop never runs, and a statement that could not be prepared
            // would go unnoticed without this.
            if (!upsert.prepared()) return upsert.code();
        }
        Statement last(kept(kUpsertLast));
        for (const auto& [band, reading] : changes.last()) {
            last.bind(1, band).bind(2, reading.swr).bind(4, reading.seenMs);
            if (reading.frequencyHertz) last.bind(3, *reading.frequencyHertz); else last.bindNull(3);
            last.step();
            if (!last.finished()) return last.code();
            last.reset();
        }
        if (!last.prepared()) return last.code();
        if (!prune) return SQLITE_OK;
        const std::int64_t oldestMs = nowMs - std::int64_t{kKeptDays} * 86'400'000;
        for (const char* sql : {"DELETE FROM band_hours WHERE hour < ?", "DELETE FROM band_bins WHERE last_seen_ms < ?",
                                "DELETE FROM band_last WHERE seen_ms < ?"}) {
            Statement drop(kept(sql));
            const bool byHour = std::strstr(sql, "hour <") != nullptr;
            // band_hours counts in hours since the epoch and the other two tables in milliseconds,
            // so the limit is converted to the column's unit.
            drop.bind(1, byHour ? BNBandChanges::hourOf(oldestMs) : oldestMs).step();
            if (!drop.finished()) return drop.code();
        }
        return SQLITE_OK;
    };
    const int code = writeAll();
    if (code == SQLITE_OK && run("COMMIT", failure)) return true;
    // Read before the ROLLBACK, which would replace SQLite's message. When COMMIT is what failed,
    // run() has already set it.
    if (code != SQLITE_OK) failure = failureOf(code);
    // After some errors, such as a full disk, SQLite may roll back by itself. Autocommit is then
    // on again and a second ROLLBACK would only fail.
    if (!sqlite3_get_autocommit(db_)) {
        Failure ignored;
        run("ROLLBACK", ignored);
    }
    return false;
}

std::optional<std::int64_t> BNBandStore::pruneSlice(std::int64_t nowMs, PruneCursor& cursor, int rows, Failure& failure) {
    if (!run("BEGIN IMMEDIATE", failure)) return std::nullopt;
    // The walk moves a copy. The caller's cursor changes only after the COMMIT, so a failed slice
    // is walked again and no row is passed over.
    PruneCursor next = cursor;
    std::int64_t dropped = 0;
    const int code = pruneRows(nowMs, next, rows, dropped);
    if (code == SQLITE_OK && run("COMMIT", failure)) {
        cursor = next;
        return dropped;
    }
    if (code != SQLITE_OK) failure = failureOf(code);
    if (!sqlite3_get_autocommit(db_)) {
        Failure ignored;
        run("ROLLBACK", ignored);
    }
    return std::nullopt;
}

// Walks the table's primary key from the cursor, so that a slice reads only
// its own rows: the age columns have no index, and a DELETE by age would
// read the whole table in one go.
int BNBandStore::pruneRows(std::int64_t nowMs, PruneCursor& cursor, int rows, std::int64_t& dropped) {
    struct Table {
        const char* name;
        const char* key;  // second key column; none for band_last
        const char* age;
        bool byHour;
    };
    static const Table tables[] = {{"band_hours", "hour", "hour", true},
                                   {"band_bins", "bin_hz", "last_seen_ms", false},
                                   {"band_last", nullptr, "seen_ms", false}};
    // A finished cursor must not come in here, as its table number indexes the array directly.
    const Table& table = tables[cursor.table];
    const std::int64_t oldestMs = nowMs - std::int64_t{kKeptDays} * 86'400'000;
    const std::int64_t oldest = table.byHour ? BNBandChanges::hourOf(oldestMs) : oldestMs;
    // The constant 0 stands in for the second key of band_last, so column 2 is the age for each
    // table.
    const std::string keys = table.key ? std::string("band, ") + table.key : std::string("band, 0");
    // The pair is compared as the primary key sorts: after ("20m", 500) comes ("20m", 501), then
    // the next band by name.
    const std::string from = !cursor.after ? ""
                             : table.key   ? std::string(" WHERE (band, ") + table.key + ") > (?1, ?2)"
                                           : std::string(" WHERE band > ?1");
    Statement walk(kept("SELECT " + keys + ", " + table.age + " FROM " + table.name + from + " ORDER BY " +
                            (table.key ? std::string("band, ") + table.key : std::string("band")) + " LIMIT " +
                            std::to_string(rows)));
    if (cursor.after) {
        walk.bind(1, cursor.after->first);
        if (table.key) walk.bind(2, cursor.after->second);
    }
    // Old rows are gathered first and deleted after the walk, since deleting from a table while a
    // SELECT reads it can disturb what that SELECT returns.
    std::vector<std::pair<std::string, std::int64_t>> old;
    int seen = 0;
    while (walk.step()) {
        ++seen;
        // Moves over kept rows as well as old ones, so the next slice does not read them again.
        cursor.after = std::pair{walk.text(0), walk.integer(1)};
        if (walk.integer(2) < oldest) old.push_back(*cursor.after);
    }
    if (!walk.finished()) return walk.code();
    Statement drop(kept(std::string("DELETE FROM ") + table.name + " WHERE band = ?1" +
                            (table.key ? std::string(" AND ") + table.key + " = ?2" : std::string())));
    for (const auto& [band, key] : old) {
        drop.bind(1, band);
        if (table.key) drop.bind(2, key);
        drop.step();
        if (!drop.finished()) return drop.code();
        drop.reset();
    }
    // With nothing old the loop did not run, so a failed preparation has to be caught here.
    if (!drop.prepared()) return drop.code();
    dropped += static_cast<std::int64_t>(old.size());
    // A short slice means the table has ended. A table of exactly 4,000 rows at 2,000 a slice
    // takes two full slices and an empty third before the cursor moves on.
    if (seen < rows) {
        ++cursor.table;
        cursor.after.reset();
    }
    return SQLITE_OK;
}

std::optional<std::vector<BNBandStore::Summary>> BNBandStore::summaries(Failure& failure) const {
    const auto version = schemaVersion(failure);
    if (!version) return std::nullopt;
    if (*version == 0) return std::vector<Summary>{};  // an empty file: no tables yet
    // band_last has one row per band at most, so the join cannot multiply the sums. Being a LEFT
    // JOIN, it also lists a band that has hours but no last reading.
    Statement rows(kept(
                   "SELECT h.band, SUM(h.samples), SUM(h.swr_sum), MIN(h.swr_lowest), MAX(h.swr_highest), "
                   "MAX(h.forward_highest_w), MAX(h.last_seen_ms), l.swr, l.frequency_hz "
                   "FROM band_hours h LEFT JOIN band_last l ON l.band = h.band GROUP BY h.band"));
    std::vector<Summary> summaries;
    while (rows.step()) {
        Summary summary{rows.text(0), tallyAt(rows, 1), rows.isNull(7) ? 0.0 : rows.real(7), std::nullopt, std::nullopt};
        if (!rows.isNull(8)) summary.lastFrequencyHertz = rows.integer(8);
        summaries.push_back(std::move(summary));
    }
    // step() gives false both at the end and on an error; only finished() tells a whole list from
    // a broken one.
    if (!rows.finished()) {
        failure = failureOf(rows.code());
        return std::nullopt;
    }
    for (Summary& summary : summaries) {
        // The widest range of hours and a minimum of 1 take in the band's whole kept history.
        summary.medianSwr = medianOfHourlyMeans(summary.band, std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max(), 1, failure);
    }
    std::sort(summaries.begin(), summaries.end(), lowerFrequencyFirst);
    return summaries;
}

std::optional<std::vector<BNBandStore::Bin>> BNBandStore::bins(const std::string& band, Failure& failure) const {
    Statement rows(kept(
                   "SELECT bin_hz, samples, swr_sum, swr_lowest, swr_highest, forward_highest_w, last_seen_ms "
                   "FROM band_bins WHERE band = ? ORDER BY bin_hz"));
    rows.bind(1, band);
    std::vector<Bin> bins;
    while (rows.step()) bins.push_back({rows.integer(0), tallyAt(rows, 1)});
    // A band without bins ends here as finished and gives an empty list, not none.
    if (!rows.finished()) {
        failure = failureOf(rows.code());
        return std::nullopt;
    }
    return bins;
}

std::optional<double> BNBandStore::medianOfHourlyMeans(const std::string& band, std::int64_t fromHour,
                                                       std::int64_t toHour, int fewestHours, Failure& failure) const {
    // Each hour counts once, however many readings it has, so one long session cannot outweigh the
    // others. An hour without samples is left out, as it has no mean.
    Statement rows(kept("SELECT swr_sum / samples FROM band_hours WHERE band = ? AND hour >= ? AND hour < ? AND samples > 0"));
    rows.bind(1, band).bind(2, fromHour).bind(3, toHour);
    std::vector<double> means;
    while (rows.step()) means.push_back(rows.real(0));
    if (!rows.finished()) {
        failure = failureOf(rows.code());
        return std::nullopt;
    }
    // Too few hours also give none, but leave `failure` untouched; with a minimum of 5, four hours
    // are not enough. A minimum of 0 or less is taken as 1.
    if (means.size() < static_cast<std::size_t>(std::max(fewestHours, 1))) return std::nullopt;
    return medianOf(std::move(means));
}
