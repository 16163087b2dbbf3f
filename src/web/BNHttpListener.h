// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "web/BNHttpListen.h"

// A listening socket, opened at start before anything else is made, so that
// a port in use or an address this machine lacks is told in one plain line
// and the program ends at once; the server then takes it over.
class BNHttpListener {
public:
    // None, with `error` set to one line, when it cannot listen there.
    static std::shared_ptr<BNHttpListener> open(const BNHttpListen& listen, std::string& error);
    BNHttpListener(const BNHttpListener&) = delete;
    BNHttpListener& operator=(const BNHttpListener&) = delete;
    ~BNHttpListener();

    const BNHttpListen& where() const { return where_; }
    // Hands the descriptor over, once; -1 after.
    int take();

private:
    BNHttpListener(BNHttpListen where, int fd) : where_(std::move(where)), fd_(fd) {}

    BNHttpListen where_;
    int fd_;
};
