// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/BNReplyBuffer.h"
#include "link/BNSerialPortEnumerator.h"
#include "platform/FileHandle.h"
#include "platform/NotificationCenter.h"
#include "platform/Observable.h"

namespace platform {
class RunLoop;
class UserDefaults;
}  // namespace platform

struct termios;

inline constexpr const char* kBNSerialControlScanningNotification = "kBNSerialControlScanningNotification";
inline constexpr const char* kBNSerialControlConnectedNotification = "kBNSerialControlConnectedNotification";
inline constexpr const char* kBNSerialControlDisconnectedNotification = "kBNSerialControlDisconnectedNotification";
// Posted with every complete reply received outside a scan; the object is the
// reply text (std::string), ";" included.
inline constexpr const char* kBNCommandResponseReceived = "kBNCommandResponseReceived";

enum BNSerialControlState : std::int32_t {
    BNSerialControlStateScanning = -2,
    BNSerialControlStateDisconnected = -1,
    BNSerialControlStateReady = 0,
    BNSerialControlStateAwaitingResponse = 1,
};

// Why one candidate of a scan was passed over: the error of its opening,
// or 0 when it opened but gave no answer.
struct BNPortFailure {
    std::string port;
    int error;
};

// What a link stands on: the notification center its notices go on, the
// run loop of its timers and watches, the settings that remember its port.
struct BNLinkServices {
    platform::NotificationCenter& center;
    platform::RunLoop& runLoop;
    platform::UserDefaults& defaults;
};

// The one object that owns the connection to the meter: it finds the meter
// by probing ports, keeps a one-command-at-a-time conversation with it, and
// announces link changes and replies through the notification center.
// Observable keys: "serialPort", "serialControlState".
class BNSerialControl : public platform::Observable, public std::enable_shared_from_this<BNSerialControl> {
public:
    platform::NotificationCenter& notificationCenter() const { return center_; }
    static constexpr double kNoResponseSeconds = 3.0;

    // Registers for data notices, announces disconnected, and probes the
    // port stored under "kSerialPort" on a later turn, if any. A link that
    // does not remember its port (a simulated meter's) neither reads nor
    // writes "kSerialPort". A `firstPort` (named by the user) is probed
    // instead of the stored one.
    // Its notices, and those of its port's handle, go on the services'
    // center; its timers and watches run on their loop; it remembers its port
    // in their settings. All three outlive it.
    static std::shared_ptr<BNSerialControl> create(BNLinkServices services,
                                                   std::shared_ptr<BNSerialPortEnumerator> enumerator = nullptr,
                                                   bool remembersPort = true,
                                                   std::optional<std::string> firstPort = std::nullopt);
    // Stores under "kSerialPort" the last port on which a meter answered
    // during the run, so that a meter lost or switched off is probed again
    // at the next start; a run where none answered leaves it as it was.
    ~BNSerialControl() override;

    // Port side.
    std::optional<std::vector<std::string>> serialPortList() const;
    bool openSerialPort(std::string path);
    bool setupSerial();
    bool closeSerialPort();
    bool sendCommand(const std::string& command);
    std::optional<std::string> readResponse();
    void dataAvailable(const platform::Notification& notification);

    // Link controller.
    const std::string& serialPort() const { return _serialPort; }
    void setSerialPort(std::optional<std::string> serialPort);
    std::int32_t serialControlState() const { return _serialControlState; }
    void setSerialControlState(std::int32_t serialControlState);
    bool pushCommand(std::optional<std::string> command);
    // Commands pushed and not yet sent.
    std::size_t queuedCommandCount() const { return _commandQueue.size(); }
    // Scans the ports the system lists and the remembered port, listed or
    // not (a pseudo-terminal, a network serial link), that one first.
    void scanAllSerialPorts(const void* sender);
    std::vector<std::string> portsToScan() const;
    // The last port on which a meter answered in this run, else the one
    // stored for the next start; empty when none.
    std::string rememberedPort() const;
    void scanSerialPortListForBrintle(std::optional<std::vector<std::string>> serialPortList);
    std::optional<std::string> popCommand();
    bool sendNextCommand();
    void flushCommandQueue();
    bool sendCommandDispatchResponse(const std::string& command);
    void dispatchResponse(const std::string& response);
    void checkNextSerialPort();
    void gotTestResponse();
    void setConnectedStatus();
    void setDisconnectedStatus();
    void gotNoResponse();

    // The open port's descriptor, 0 when none is open.
    int serialDescriptor() const { return _serialDescriptor; }
    // The port opened last hung up (unplugged, or its other end closed): no
    // meter answers there until it comes back.
    bool lastPortHungUp() const { return hungUp_; }
    // The candidates the current or last scan passed over, so that a view
    // can say why no meter was found.
    const std::vector<BNPortFailure>& scanFailures() const { return scanFailures_; }
    // Since the start: a connected meter's replies that did not come in time,
    // and connections made after the first.
    std::uint64_t replyTimeoutCount() const { return replyTimeoutCount_; }
    std::uint64_t reconnectionCount() const { return reconnectionCount_; }

private:
    BNSerialControl(BNLinkServices services, std::shared_ptr<BNSerialPortEnumerator> enumerator, bool remembersPort);
    platform::NotificationCenter& center_;
    platform::RunLoop& runLoop_;
    platform::UserDefaults& defaults_;
    void init(std::optional<std::string> firstPort);
    void _checkNextSerialPort();
    void adviseOnOpenFailure(const std::string& path, int error) const;
    bool sawHangUp(bool readAnything) const;
    void endExchangeNow();
    void rememberAnsweringPort() const;
    bool takeForUsAlone(int fd, const std::string& path);
    void giveBack();

    std::unique_ptr<termios> _serialSettings;  // a pointer, so <termios.h> stays out of this header
    std::unique_ptr<termios> lineSettingsFound_;  // the open port's, put back when it closes
    int _serialDescriptor = 0;
    std::unique_ptr<platform::FileHandle> _serialHandle;
    std::deque<std::string> _commandQueue;
    BNReplyBuffer _commandResponse;
    bool overflowSaid_ = false;  // once per exchange
    bool hungUp_ = false;
    std::optional<std::vector<std::string>> _serialPortList;
    std::int32_t _serialControlState = BNSerialControlStateDisconnected;
    std::string _serialPort;

    std::shared_ptr<BNSerialPortEnumerator> enumerator_;
    bool remembersPort_;
    std::string answeringPort_;  // the last port on which a meter answered, "" until one does
    std::vector<BNPortFailure> scanFailures_;
    std::uint64_t replyTimeoutCount_ = 0;
    std::uint64_t reconnectionCount_ = 0;
};
