#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// Appends one CSV line per poll cycle to a file the user chose: a header
// when the file is new, never truncated, RFC 4180 quoting, a dot as the
// decimal separator in every locale. Each line is one write on a file opened
// for appending, so a crash or a power cut loses at most the last line;
// fsync at most once a second. A write that fails (a full disk, a vanished
// folder) stops the recording and says why.
class BNCsvRecorder {
public:
    struct Row {
        std::chrono::system_clock::time_point time;
        float forwardWatts = 0.0f;
        float reverseWatts = 0.0f;
        double swr = 0.0;  // NaN: none; infinity: "inf"
        std::optional<float> peakForwardWatts;
        float rangeWatts = 0.0f;
        bool alarm = false;
        bool connected = false;
    };

    static constexpr const char* kHeader =
        "time,forward_w,reverse_w,swr,peak_forward_w,range_w,alarm,connected\r\n";

    // None, with `error` set, when the file cannot be opened for appending.
    static std::unique_ptr<BNCsvRecorder> open(const std::string& path, std::string& error);
    BNCsvRecorder(const BNCsvRecorder&) = delete;
    BNCsvRecorder& operator=(const BNCsvRecorder&) = delete;
    ~BNCsvRecorder();

    // False once the recording has stopped; error() says why.
    bool record(const Row& row, double steadySeconds);
    bool isRecording() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    static std::string line(const Row& row);

private:
    BNCsvRecorder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    bool writeWhole(const std::string& text);
    void stop(const std::string& why);

    std::string path_;
    int fd_;
    std::string error_;
    std::optional<double> lastSync_;
};
