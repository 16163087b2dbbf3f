// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/ViewController.h"

// Takes its three shared objects from the graph; quit() drops them before the graph's quit path,
// and the destructor calls it even after an explicit quit.
ViewController::ViewController(BNObjectGraphOptions options)
    : graph_(std::move(options)),
      displayModel_(graph_.displayModel()),
      responseHandler_(graph_.responseHandler()),
      serialControl_(graph_.serialControl()) {}

ViewController::~ViewController() { quit(); }

void ViewController::quit() {
    displayModel_.store(nullptr);
    responseHandler_.store(nullptr);
    serialControl_.store(nullptr);
    graph_.quit();
}
