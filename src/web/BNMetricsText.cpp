// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNMetricsText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Utf8.h"
#include "station/BNStationRecord.h"

namespace {

// A reading as the number it reads as ("18.3", not 18.299999237060547).
// Prometheus writes no number as JSON does: NaN, +Inf and -Inf are its own.
std::string value(float number) {
    // Must come before the sign test below, since NaN compares false with 0 and would not be told
    // apart there.
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
    // Ample for the shortest form of any float, so the conversion cannot run out of room and its
    // error code is not read.
    char buffer[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same float, in
    // any locale. It adds no terminating zero, hence the end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return std::string(buffer, end);
}

// A label's value, with the three escapes the format knows.
std::string labelValue(const std::string& raw) {
    std::string out;
    // Made valid before escaping. The escaped characters are all ASCII, so the bytes of a longer
    // UTF-8 character match none of them and pass through unchanged.
    for (const char c : platform::validUtf8(raw)) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out.push_back(c);
    }
    return out;
}

// Collects metrics in the Prometheus text format. Each method appends complete lines ending in a
// newline, so outputs can be joined as they are. Names and help texts go in unescaped and must fit
// on one line.
class Writer {
public:
    void gauge(const char* name, const char* help, float number) { metric(name, "gauge", help, value(number)); }
    // Counts stay integers up to the last digit; passed through a float, 16777217 would come out
    // as 16777216.
    void counter(const char* name, const char* help, std::uint64_t count) {
        metric(name, "counter", help, std::to_string(count));
    }
    // The text to report sits in the labels, and the sample is a constant 1. `labels` is written
    // as given, so the caller quotes and escapes the values.
    void info(const char* name, const char* help, const std::string& labels) {
        out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + "{" + labels + "} 1\n";
    }
    // One gauge with a sample for each value of one label.
    void gaugeByLabel(const char* name, const char* help, const char* label,
                      const std::vector<std::pair<const char*, float>>& samples) {
        // The format allows one HELP and one TYPE line for a metric name, so they are written
        // once, before all its samples.
        out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
        for (const auto& [labelValue, number] : samples) {
            // Here `labelValue` is the pair's string, not the function above, so it is written
            // without escaping and must need none.
            out_ += std::string(name) + "{" + label + "=\"" + labelValue + "\"} " + value(number) + "\n";
        }
    }
    // Moves the text out, so it can be called only on a writer that is given up, as with
    // std::move.
    std::string text() && { return std::move(out_); }

private:
    void metric(const char* name, const char* type, const char* help, const std::string& sample) {
        out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
                sample + "\n";
    }
    std::string out_;
};

float flag(bool on) { return on ? 1.0f : 0.0f; }

}  // namespace

// Renders one station record as a whole scrape page. It works on the record alone and keeps
// nothing between calls, so the counters are running totals that the record must carry.
std::string BNMetricsText(const BNStationRecord& record, std::optional<bool> mqttConnected) {
    const BNSnapshotValues& v = record.values;
    // Stands for an absent reading: a peak without a value is written as NaN, which a real 0 watts
    // cannot be confused with.
    const float nan = std::nanf("");
    Writer out;
    out.gauge("brintle_forward_power_watts", "Forward power of the last poll cycle.", v.forwardValue);
    out.gauge("brintle_reverse_power_watts", "Reverse power of the last poll cycle.", v.reverseValue);
    out.gauge("brintle_swr_ratio",
              "Standing-wave ratio of the last poll cycle: NaN without forward power, 0 when reverse is above forward.",
              record.swrValue);
    out.gauge("brintle_peak_forward_power_watts", "Highest forward power within the hold time; NaN when none.",
              v.peakForward.value_or(nan));
    out.gauge("brintle_peak_reverse_power_watts", "Highest reverse power within the hold time; NaN when none.",
              v.peakReverse.value_or(nan));
    out.gauge("brintle_full_scale_watts", "Full scale of the meter's current range.", v.forwardMaxValue);
    out.gauge("brintle_poll_interval_seconds", "Time between two poll cycles.", v.updateInterval);
    out.gauge("brintle_meter_connected", "1 while a meter answers.", flag(v.isConnected));
    out.gauge("brintle_swr_alarm", "1 while the SWR alarm is on.", flag(v.alarm));
    out.gauge("brintle_reversed_power", "1 while reverse power is above forward (a coupler the wrong way round).",
              flag(v.reversed));
    // Gives 1 when the cause is in the record's list of standing alarms and 0 otherwise, so the
    // spelling here has to match the list's.
    const auto stands = [&alarms = v.alarms](const char* cause) {
        return flag(std::find(alarms.begin(), alarms.end(), cause) != alarms.end());
    };
    // All four causes are written on every call, so an alarm that ends shows as 0 instead of its
    // series disappearing.
    out.gaugeByLabel("brintle_alarm", "1 while the alarm of this cause stands.", "cause",
                     {{"swr", stands("swr")}, {"forward", stands("forward")}, {"reflected", stands("reflected")},
                      {"meterLost", stands("meterLost")}});
    out.gauge("brintle_swr_trip", "1 while the trip holds the transmitter off, whatever its cause.", flag(v.trip));
    out.counter("brintle_poll_cycles_total", "Poll cycles finished (forward and reverse read) since the start.",
                record.pollCycles);
    out.counter("brintle_reply_timeouts_total", "Replies of a connected meter that did not come within 3 seconds.",
                record.replyTimeouts);
    out.counter("brintle_reconnections_total", "Connections to a meter made after the first one.",
                record.reconnections);
    out.counter("brintle_recording_errors_total", "CSV recordings that could not start, paused or stopped.",
                record.recordingErrors);
    // Both values pass through labelValue, since a quote or backslash in them would break the
    // line. A meter without a known version gets an empty label.
    out.info("brintle_meter_info", "The meter's port and version.",
             "port=\"" + labelValue(v.serialPort) + "\",version=\"" + labelValue(v.version.value_or("")) + "\"");
    std::string text = std::move(out).text();
    // No value leaves the metric out altogether, while false writes it as 0.
    if (mqttConnected) text += BNMqttMetricText(*mqttConnected);
    return text;
}

std::string BNMqttMetricText(bool connected) {
    Writer out;
    out.gauge("brintle_mqtt_connected", "1 while the MQTT broker is connected.", flag(connected));
    return std::move(out).text();
}
