#pragma once

#include "app/BNLaunchOptions.h"

// The object graph without a window, on the poll driver: prints a JSON
// snapshot line on stdout after every reply the response handler has
// processed and at every scanning, connected and disconnected notice. Quits
// after the duration, or on SIGINT or SIGTERM, through the quit path.
int BNRunHeadless(const BNLaunchOptions& options);
