// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

struct BNPortFailure;

// Why a port could not be used, as a kind the window and the tests can act
// on; the words come from the kind.
enum class BNPortProblem {
    none,           // it opened (a scan candidate that gave no answer)
    permission,     // the user may not open it: join the device's group
    busy,           // another program holds it (its lock, or the terminal's exclusive mode)
    gone,           // no such device: unplugged, or a wrong name
    notSerialPort,  // a file, a directory or a device that is no terminal
    other,
};

// One table from the error of an open or of setting the line up to its kind.
BNPortProblem BNPortProblemForError(int error);

// Plain words for why `path` could not be used, with what to do about it;
// empty for kinds that have no advice (none, other).
std::string BNDescribeOpenFailure(const std::string& path, int error);

// Why a scan found no meter, from the candidates it passed over: no ports at
// all, the most telling problem the user can fix, or no answer.
std::string BNDescribeScanFailures(const std::vector<BNPortFailure>& failures);
