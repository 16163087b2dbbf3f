// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Appends ADIF records to a file that loggers import. A new file gets a
// header first. Each record is one write that never crosses a page of the
// file (whitespace fills the rest of the page before it when it would), so
// a kill at any moment leaves whole records: the kernel copies a page at a
// time and stops between pages. A torn end left anyway (a record longer
// than a page, a full disk) is cut back to the last whole record when the
// file is opened again, and the log shows what was cut.
class BNAdifWriter {
public:
    static constexpr std::size_t kPageBytes = 4096;

    // None, with `error` set to one line, when the file cannot be appended to.
    static std::unique_ptr<BNAdifWriter> open(const std::string& path, std::string_view programVersion, std::string& error);
    BNAdifWriter(const BNAdifWriter&) = delete;
    BNAdifWriter& operator=(const BNAdifWriter&) = delete;
    ~BNAdifWriter();

    const std::string& path() const { return path_; }
    // False, with `error` set, when the record could not be written whole.
    bool append(std::string_view record, std::string& error);

private:
    BNAdifWriter(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    bool writeAll(std::string_view bytes, std::string& error);

    std::string path_;
    int fd_ = -1;
};
