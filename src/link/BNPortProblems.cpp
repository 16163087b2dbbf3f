#include "link/BNPortProblems.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "link/BNSerialControl.h"

namespace {

std::string groupOf(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return "dialout";
    const group* owner = ::getgrgid(info.st_gid);
    return owner != nullptr ? owner->gr_name : std::to_string(info.st_gid);
}

bool isGone(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

}  // namespace

std::string BNDescribeOpenFailure(const std::string& path, int error) {
    if (error == EACCES || error == EPERM) {
        const std::string group = groupOf(path);
        return "cannot open " + path + ": permission denied. The port belongs to the group \"" + group +
               "\"; join it with \"sudo usermod -aG " + group + " $USER\", then log out and back in";
    }
    if (error == EBUSY) return "cannot open " + path + ": the port is busy; another program is using it, so close that one";
    if (isGone(error)) return "cannot open " + path + ": no such device; is the meter plugged in?";
    return "";
}

std::string BNDescribeScanFailures(const std::vector<BNPortFailure>& failures) {
    if (failures.empty()) return "No serial ports were found. Is the meter's USB cable plugged in?";
    // The most telling problem first: one the user can fix.
    for (const int wanted : {EACCES, EPERM, EBUSY}) {
        const auto found = std::find_if(failures.begin(), failures.end(),
                                        [wanted](const BNPortFailure& f) { return f.error == wanted; });
        if (found != failures.end()) return "No meter found: " + BNDescribeOpenFailure(found->port, found->error) + ".";
    }
    const auto silent = std::find_if(failures.begin(), failures.end(), [](const BNPortFailure& f) { return f.error == 0; });
    if (silent != failures.end()) {
        return "No meter answered on " + silent->port + (failures.size() > 1 ? " or the other ports" : "") +
               ". Is the meter switched on?";
    }
    if (std::all_of(failures.begin(), failures.end(), [](const BNPortFailure& f) { return isGone(f.error); })) {
        return "No meter found: " + failures.front().port + " is gone. Is the meter plugged in?";
    }
    return "No meter found: " + failures.front().port + " could not be opened.";
}
