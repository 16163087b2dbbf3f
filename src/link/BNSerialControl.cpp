// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNSerialControl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/BNPortProblems.h"
#include "link/BNPseudoTerminalHold.h"
#include "link/BNUdevSerialPortEnumerator.h"
#include "log/BNLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "protocol/BNProtocol.h"
#include "names/BNNames.h"

namespace {


bool isOneCharacter(const std::string& text) {
    return platform::isValidUtf8(text) && platform::utf16Length(text) == 1;
}

// Keeps the port off descriptor 0, which the link reads as "no port".
int awayFromZero(int fd) {
    if (fd != 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace

std::shared_ptr<BNSerialControl> BNSerialControl::create(BNLinkServices services,
                                                         std::shared_ptr<BNSerialPortEnumerator> enumerator,
                                                         bool remembersPort, std::optional<std::string> firstPort) {
    if (!enumerator) enumerator = std::make_shared<BNUdevSerialPortEnumerator>();
    std::shared_ptr<BNSerialControl> control(new BNSerialControl(services, std::move(enumerator), remembersPort));
    control->init(std::move(firstPort));
    return control;
}

BNSerialControl::BNSerialControl(BNLinkServices services, std::shared_ptr<BNSerialPortEnumerator> enumerator,
                                 bool remembersPort)
    : center_(services.center),
      runLoop_(services.runLoop),
      defaults_(services.defaults),
      enumerator_(std::move(enumerator)),
      remembersPort_(remembersPort) {}

void BNSerialControl::init(std::optional<std::string> firstPort) {
    center_.addObserver(
        this, platform::kFileHandleDataAvailableNotification,
        [this](const platform::Notification& notification) { dataAvailable(notification); });
    platform::UserDefaults::registerRule(kBNSettingSerialPort, [](const platform::UserDefaults::Value& value) {
        return value.is_string();
    });
    setDisconnectedStatus();
    if (firstPort) {
        if (firstPort->empty()) {
            BNLog(0, "-[BNSerialControl openSerialPort:]", "cannot use \"\": an empty name is not a serial port\n");
            scanFailures_.push_back({"\"\"", ENOTTY});
        }
        setSerialPort(std::move(firstPort));
    } else if (remembersPort_) {
        setSerialPort(defaults_.stringForKey(kBNSettingSerialPort));
    }
}

BNSerialControl::~BNSerialControl() {
    if (remembersPort_) rememberAnsweringPort();
    center_.removeObserver(this);
    closeSerialPort();
}

void BNSerialControl::rememberAnsweringPort() const {
    if (answeringPort_.empty()) return;
    // The settings file is JSON: a name that is not UTF-8 would come back as another name, or not at all.
    if (!platform::isValidUtf8(answeringPort_)) {
        BNLog(0, "-[BNSerialControl dealloc]", "not remembering %@ for the next start: its name is not UTF-8 text, "
              "which the settings file cannot hold\n", answeringPort_);
        return;
    }
    defaults_.setObject(answeringPort_, kBNSettingSerialPort);
}

// MARK: Port side

std::optional<std::vector<std::string>> BNSerialControl::serialPortList() const { return enumerator_->serialPorts(); }

bool BNSerialControl::openSerialPort(std::string path) {
    closeSerialPort();
    flushCommandQueue();
    BNLog(2, "-[BNSerialControl openSerialPort:]", "opening port %@\n", path);
    const int fd = awayFromZero(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) {
        const int error = errno;
        BNLog(2, "-[BNSerialControl openSerialPort:]", "open of %@ returned -1, %s\n", path,
              std::strerror(error));
        adviseOnOpenFailure(path, error);
        scanFailures_.push_back({path, error});
        return false;
    }
    if (!takeForUsAlone(fd, path)) {
        ::close(fd);
        adviseOnOpenFailure(path, EBUSY);
        scanFailures_.push_back({path, EBUSY});
        return false;
    }
    setSerialPort(path);
    _serialDescriptor = fd;
    hungUp_ = false;
    if (!setupSerial()) {
        const int error = errno;  // a file, a directory, /dev/null: not a terminal
        closeSerialPort();
        adviseOnOpenFailure(path, error);
        scanFailures_.push_back({path, error});
        return false;
    }
    _serialHandle = std::make_unique<platform::FileHandle>(fd, center_, runLoop_);
    return true;
}

namespace {

// A pseudo-terminal keeps its exclusive mode as long as its other side is
// open, after its holder is gone (a SIGKILL included), and so would lock out
// the next process; a real port's driver clears it at the last close.
bool keepsExclusiveModeAfterLastClose(int fd) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 && BNPseudoTerminalHold::isPseudoTerminal(info);
}

}  // namespace

// Nothing is written and no setting changed before the port is ours: the
// advisory lock serial terminal programs take, then the terminal's
// exclusive mode, which keeps out later opens (root's excepted), where it
// ends with the process: the lock alone on a pseudo-terminal.
bool BNSerialControl::takeForUsAlone(int fd, const std::string& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        BNLog(2, "-[BNSerialControl openSerialPort:]", "%@ is locked by another program\n", path);
        return false;
    }
    lineSettingsFound_ = std::make_unique<termios>();
    if (::tcgetattr(fd, lineSettingsFound_.get()) != 0) lineSettingsFound_.reset();  // no terminal: setupSerial says so
    if (!keepsExclusiveModeAfterLastClose(fd)) ::ioctl(fd, TIOCEXCL);
    return true;
}

// The port as we found it, for the next program.
void BNSerialControl::giveBack() {
    if (lineSettingsFound_) ::tcsetattr(_serialDescriptor, TCSANOW, lineSettingsFound_.get());
    lineSettingsFound_.reset();
    ::ioctl(_serialDescriptor, TIOCNXCL);
}

void BNSerialControl::adviseOnOpenFailure(const std::string& path, int error) const {
    const std::string advice = BNDescribeOpenFailure(path, error);
    if (!advice.empty()) BNLog(0, "-[BNSerialControl openSerialPort:]", "%@\n", advice);
}

bool BNSerialControl::setupSerial() {
    if (!_serialSettings) _serialSettings = std::make_unique<termios>();
    termios& settings = *_serialSettings;
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 3;
    settings.c_oflag = 0;
    // glibc's raw mode leaves the receiver off; without CREAD a UART drops every byte.
    settings.c_cflag |= CS8 | CREAD;
    settings.c_iflag = INPCK;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::cfsetspeed(&settings, B9600);
    if (::tcsetattr(_serialDescriptor, TCSANOW, &settings) == -1) {
        const int error = errno;
        BNLog(1, "-[BNSerialControl setupSerial]", "tcsetattr on %@ returned -1, %s\n", _serialPort,
              std::strerror(error));
        errno = error;  // for the caller, after the log's own writes
        return false;
    }
    return true;
}

bool BNSerialControl::closeSerialPort() {
    flushCommandQueue();
    if (_serialDescriptor == 0 && !_serialHandle) return false;
    _serialHandle.reset();  // ends the watch before the descriptor goes
    giveBack();
    ::close(_serialDescriptor);  // and with it the lock
    _commandResponse.clear();
    overflowSaid_ = false;
    _serialDescriptor = 0;
    return true;
}

bool BNSerialControl::sendCommand(const std::string& command) {
    if (_serialDescriptor <= 0 || !isOneCharacter(command) || !_serialHandle) {
        BNLog(3, "-[BNSerialControl sendCommand:]", "attempting to send command with no device open\n");
        return false;
    }
    BNLog(3, "-[BNSerialControl sendCommand:]", "sending %@ to %@\n", command, _serialPort);
    runLoop_.performAfterDelay(shared_from_this(), "gotNoResponse", kNoResponseSeconds,
                                                [this] { gotNoResponse(); });
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(command.data()), command.size());
    if (!_serialHandle->writeData(bytes)) {
        const int error = errno;
        BNLog(1, "-[BNSerialControl sendCommand:]", "writing %@ to %@ failed, %s\n", command, _serialPort,
              std::strerror(error));
        // A device gone from under us; anything else, the timer armed above ends the exchange.
        if (error == EIO || error == ENXIO || error == ENODEV) {
            hungUp_ = true;
            endExchangeNow();
        }
    }
    return true;
}

// As if the reply were due now; on a later turn, so that nothing is closed
// under the watch or the write that saw the port go.
void BNSerialControl::endExchangeNow() {
    runLoop_.cancelPerformRequests(this, "gotNoResponse");
    runLoop_.performAfterDelay(shared_from_this(), "gotNoResponse", 0.0, [this] { gotNoResponse(); });
}

bool BNSerialControl::sawHangUp(bool readAnything) const {
    const platform::DescriptorEvents events = _serialHandle->lastEvents();
    return !readAnything && (events.hangUp || events.error);
}

std::optional<std::string> BNSerialControl::readResponse() {
    if (!_serialHandle) {
        _commandResponse.clear();
        return std::nullopt;
    }
    const std::vector<std::uint8_t> data = _serialHandle->availableData();
    if (_commandResponse.append(data) > 0 && !overflowSaid_) {
        BNLog(1, "-[BNSerialControl readResponse]", "discarding bytes from %@ that cannot be part of a reply "
              "(a reply is at most 7 characters, ending with \";\")\n", _serialPort);
        overflowSaid_ = true;
    }

    // A hung-up port is readable forever, and no reply will come: the meter is lost now.
    if (sawHangUp(!data.empty())) {
        BNLog(0, "-[BNSerialControl readResponse]", "%@ hung up (unplugged?)\n", _serialPort);
        hungUp_ = true;
        endExchangeNow();
    } else {
        _serialHandle->waitForDataInBackgroundAndNotify();
    }

    if (!_commandResponse.holdsFrame()) return std::nullopt;
    std::string reply = _commandResponse.take();
    overflowSaid_ = false;
    if (platform::utf16Length(reply) < kBNMinimumFrameLength) return std::nullopt;
    runLoop_.cancelPerformRequests(this, "gotNoResponse");
    return reply;
}

void BNSerialControl::dataAvailable(const platform::Notification& /*notification*/) {
    const std::optional<std::string> reply = readResponse();
    if (!reply) return;
    if (_serialControlState == BNSerialControlStateScanning) {
        gotTestResponse();
        return;
    }
    dispatchResponse(*reply);
    setSerialControlState(BNSerialControlStateReady);
    sendNextCommand();
}

// MARK: Link controller

void BNSerialControl::setSerialPort(std::optional<std::string> serialPort) {
    willChangeValueForKey(kBNPropertySerialPort);
    const std::string previous = _serialPort;
    _serialPort = std::move(serialPort).value_or("");
    if (!_serialPort.empty() && _serialPort != previous && _serialControlState != BNSerialControlStateScanning) {
        scanSerialPortListForBrintle(std::vector<std::string>{_serialPort});
    }
    didChangeValueForKey(kBNPropertySerialPort);
}

void BNSerialControl::setSerialControlState(std::int32_t serialControlState) {
    willChangeValueForKey(kBNPropertySerialControlState);
    _serialControlState = serialControlState;
    didChangeValueForKey(kBNPropertySerialControlState);
}

bool BNSerialControl::pushCommand(std::optional<std::string> command) {
    if (!command || (_serialControlState != BNSerialControlStateReady &&
                     _serialControlState != BNSerialControlStateAwaitingResponse)) {
        return false;
    }
    // Sent, it would leave the link awaiting a reply with no timer to end the wait.
    if (!isOneCharacter(*command)) {
        BNLog(1, "-[BNSerialControl pushCommand:]", "refusing command %@: a command is one character\n",
              *command);
        return false;
    }
    _commandQueue.push_front(std::move(*command));
    if (_serialControlState == BNSerialControlStateReady) sendNextCommand();
    return true;
}

void BNSerialControl::scanAllSerialPorts(const void* /*sender*/) { scanSerialPortListForBrintle(portsToScan()); }

// The list is probed from its end.
std::vector<std::string> BNSerialControl::portsToScan() const {
    std::vector<std::string> ports = serialPortList().value_or(std::vector<std::string>{});
    const std::string remembered = rememberedPort();
    if (!remembered.empty() && std::find(ports.begin(), ports.end(), remembered) == ports.end()) {
        ports.push_back(remembered);
    }
    return ports;
}

std::string BNSerialControl::rememberedPort() const {
    if (!answeringPort_.empty() || !remembersPort_) return answeringPort_;
    return defaults_.stringForKey(kBNSettingSerialPort).value_or("");
}

void BNSerialControl::scanSerialPortListForBrintle(std::optional<std::vector<std::string>> serialPortList) {
    closeSerialPort();
    scanFailures_.clear();
    setSerialControlState(BNSerialControlStateScanning);
    center_.post(kBNSerialControlScanningNotification);
    _serialPortList = std::move(serialPortList).value_or(std::vector<std::string>{});
    // A step of an earlier scan still pending would take the new candidates
    // too, and the surplus step would end this scan while a probe is out.
    runLoop_.cancelPerformRequests(this, "_checkNextSerialPort");
    checkNextSerialPort();
}

std::optional<std::string> BNSerialControl::popCommand() {
    if (_commandQueue.empty()) return std::nullopt;
    std::string command = std::move(_commandQueue.back());
    _commandQueue.pop_back();
    return command;
}

bool BNSerialControl::sendNextCommand() {
    const std::optional<std::string> command = popCommand();
    if (!command) return false;
    sendCommandDispatchResponse(*command);
    return true;
}

void BNSerialControl::flushCommandQueue() { _commandQueue.clear(); }

bool BNSerialControl::sendCommandDispatchResponse(const std::string& command) {
    if (_serialControlState != BNSerialControlStateReady) return false;
    setSerialControlState(BNSerialControlStateAwaitingResponse);
    sendCommand(command);
    if (_serialHandle) _serialHandle->waitForDataInBackgroundAndNotify();
    return true;
}

void BNSerialControl::dispatchResponse(const std::string& response) {
    center_.post(kBNCommandResponseReceived, response);
}

void BNSerialControl::checkNextSerialPort() {
    runLoop_.performAfterDelay(shared_from_this(), "_checkNextSerialPort", 0.0,
                                                [this] { _checkNextSerialPort(); });
}

void BNSerialControl::_checkNextSerialPort() {
    if (!_serialPortList || _serialPortList->empty()) {
        BNLog(3, "-[BNSerialControl _checkNextSerialPort]", "no more ports to check\n");
        setDisconnectedStatus();
        _serialPortList.reset();
        return;
    }
    setSerialPort(_serialPortList->back());
    _serialPortList->pop_back();
    if (!openSerialPort(_serialPort)) {
        checkNextSerialPort();
        return;
    }
    sendCommand(BNCommand(kBNCommandVersion));
    _serialHandle->waitForDataInBackgroundAndNotify();
}

void BNSerialControl::gotTestResponse() {
    flushCommandQueue();
    setConnectedStatus();
}

void BNSerialControl::setConnectedStatus() {
    if (!answeringPort_.empty()) ++reconnectionCount_;
    answeringPort_ = _serialPort;
    setSerialControlState(BNSerialControlStateReady);
    flushCommandQueue();
    center_.post(kBNSerialControlConnectedNotification);
}

void BNSerialControl::setDisconnectedStatus() {
    setSerialControlState(BNSerialControlStateDisconnected);
    flushCommandQueue();
    center_.post(kBNSerialControlDisconnectedNotification);
}

void BNSerialControl::gotNoResponse() {
    BNLog(3, "-[BNSerialControl gotNoResponse]", "received no response from %@ after %d seconds\n",
          _serialPort, static_cast<int>(kNoResponseSeconds));
    if (_serialControlState == BNSerialControlStateScanning) scanFailures_.push_back({_serialPort, 0});
    setSerialPort(std::nullopt);
    closeSerialPort();
    if (_serialControlState == BNSerialControlStateScanning) {
        checkNextSerialPort();
    } else {
        ++replyTimeoutCount_;
        setDisconnectedStatus();
    }
}
