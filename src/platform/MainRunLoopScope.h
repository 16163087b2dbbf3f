// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/RunLoop.h"

namespace platform {

// Makes a driver's loop the process's main run loop while it lives, then
// puts back the one that was main before.
class MainRunLoopScope {
public:
    explicit MainRunLoopScope(RunLoop& loop) : previous_(&RunLoop::main()) { RunLoop::setMain(&loop); }
    MainRunLoopScope(const MainRunLoopScope&) = delete;
    MainRunLoopScope& operator=(const MainRunLoopScope&) = delete;
    ~MainRunLoopScope() { RunLoop::setMain(previous_); }

private:
    RunLoop* previous_;
};

}  // namespace platform
