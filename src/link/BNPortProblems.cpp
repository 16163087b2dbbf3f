// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNPortProblems.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "link/BNPortHolder.h"
#include "link/BNSerialControl.h"

namespace {

// Turns the error numbers of failed port opens into kinds of problem, and the kinds into sentences
// for the user. This table is the single source of the kinds: BNPortProblemForError searches it,
// and both describing functions choose their words by its answer. BNDescribeOpenFailure explains
// one port, looking up the device's group or the process that holds it when needed.
// BNDescribeScanFailures picks one failure out of a whole scan and borrows that wording for
// permission and busy problems.
constexpr std::pair<int, BNPortProblem> kProblemOfError[] = {
    {0, BNPortProblem::none},
    {EACCES, BNPortProblem::permission},   {EPERM, BNPortProblem::permission},
    {EBUSY, BNPortProblem::busy},          {EAGAIN, BNPortProblem::busy},
    {ENOENT, BNPortProblem::gone},         {ENODEV, BNPortProblem::gone},
    {ENXIO, BNPortProblem::gone},
    {ENOTTY, BNPortProblem::notSerialPort}, {EISDIR, BNPortProblem::notSerialPort},
    {EINVAL, BNPortProblem::notSerialPort},
};

// When the port cannot be examined, "dialout" is assumed, which leads to the advice to join it. A
// group id without a name comes back as digits, such as "1234"; that is no serial port group, so
// the advice then points to the administrator.
std::string groupOf(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return "dialout";
    const group* owner = ::getgrgid(info.st_gid);
    return owner != nullptr ? owner->gr_name : std::to_string(info.st_gid);
}

// The groups distributions give serial ports to, for their users to join.
bool isSerialPortGroup(const std::string& group) {
    for (const char* name : {"dialout", "uucp", "tty", "plugdev", "lock"}) {
        if (group == name) return true;
    }
    return false;
}

BNPortProblem problemOf(const BNPortFailure& failure) { return BNPortProblemForError(failure.error); }

}  // namespace

BNPortProblem BNPortProblemForError(int error) {
    for (const auto& [number, problem] : kProblemOfError) {
        if (number == error) return problem;
    }
    // Errors missing from the table end up here, so a new errno needs a table row before it gets
    // words of its own.
    return BNPortProblem::other;
}

std::string BNDescribeOpenFailure(const std::string& path, int error) {
    switch (BNPortProblemForError(error)) {
        case BNPortProblem::permission: {
            const std::string group = groupOf(path);
            if (!isSerialPortGroup(group)) {
                // Joining "root" or a stranger's group would give away far more than a port.
                return "cannot open " + path + ": permission denied. The port belongs to the group \"" + group +
                       "\", which is not meant for users to join; the system's administrator can make it "
                       "accessible (a udev rule giving it to the group \"dialout\")";
            }
            return "cannot open " + path + ": permission denied. The port belongs to the group \"" + group +
                   "\"; join it with \"sudo usermod -aG " + group + " $USER\", then log out and back in";
        }
        case BNPortProblem::busy: {
            // Busy with no process holding it: an exclusive mode that outlived its holder.
            if (const std::optional<pid_t> holder = BNPortHolder(path)) {
                // The holder is looked up now, after the open failed, so a program that has closed
                // the port in between is no longer found and the text below is given instead.
                return path + " is in use by another program (PID " + std::to_string(*holder) + ")";
            }
            return path + " is held for exclusive use, but no process that can be seen has it open or locked: its exclusive mode "
                          "outlived the program that set it (a pseudo-terminal keeps it until its other side "
                          "closes: restart the program that made it)";
        }
        case BNPortProblem::gone: return "cannot open " + path + ": no such device; is the meter plugged in?";
        case BNPortProblem::notSerialPort: return "cannot use " + path + ": it is not a serial port";
        case BNPortProblem::none:
        case BNPortProblem::other: break;
    }
    return "";
}

std::string BNDescribeScanFailures(const std::vector<BNPortFailure>& failures) {
    // This return also guards the rest: front() needs at least one failure, and all_of would be
    // true for an empty list.
    if (failures.empty()) return "No serial ports were found. Is the meter's USB cable plugged in?";
    // The most telling problem first: one the user can fix.
    for (const BNPortProblem wanted : {BNPortProblem::permission, BNPortProblem::busy}) {
        // The kind outranks the place in the list. With a busy first port and a second one refused
        // for permission, the message is about the second; among ports of one kind, the first is
        // named.
        const auto found = std::find_if(failures.begin(), failures.end(),
                                        [wanted](const BNPortFailure& f) { return problemOf(f) == wanted; });
        if (found != failures.end()) return "No meter found: " + BNDescribeOpenFailure(found->port, found->error) + ".";
    }
    // A failure with error 0 is a port that opened but gave no answer. It is reported only when no
    // port had a permission or busy problem.
    const auto silent = std::find_if(failures.begin(), failures.end(),
                                     [](const BNPortFailure& f) { return problemOf(f) == BNPortProblem::none; });
    if (silent != failures.end()) {
        return "No meter answered on " + silent->port + (failures.size() > 1 ? " or the other ports" : "") +
               ". Is the meter switched on?";
    }
    const auto each = [&](BNPortProblem kind) {
        return std::all_of(failures.begin(), failures.end(), [kind](const BNPortFailure& f) { return problemOf(f) == kind; });
    };
    // These two sentences need every port to share the kind. One missing port and one that is no
    // terminal fall through to the general sentence, which names the first port.
    if (each(BNPortProblem::gone)) return "No meter found: " + failures.front().port + " is gone. Is the meter plugged in?";
    if (each(BNPortProblem::notSerialPort)) return "No meter found: " + failures.front().port + " is not a serial port.";
    return "No meter found: " + failures.front().port + " could not be opened.";
}
