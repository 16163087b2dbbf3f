// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <microhttpd.h>

#include <string>

// libmicrohttpd, loaded when the first server starts: a program that serves
// no page maps neither it nor the TLS library it brings (about 2.5 MB of
// memory on a small station computer). The packages depend on it by name.
class BNMicrohttpd {
public:
    // The library, or none with the reason in `error`; loaded once.
    static const BNMicrohttpd* load(std::string& error);
    // The library loaded before: only for code that runs under a started server.
    static const BNMicrohttpd& loaded();

    decltype(&::MHD_start_daemon) startDaemon = nullptr;
    decltype(&::MHD_stop_daemon) stopDaemon = nullptr;
    decltype(&::MHD_get_daemon_info) getDaemonInfo = nullptr;
    decltype(&::MHD_get_timeout) getTimeout = nullptr;
    decltype(&::MHD_run) run = nullptr;
    decltype(&::MHD_get_connection_info) getConnectionInfo = nullptr;
    decltype(&::MHD_get_connection_values) getConnectionValues = nullptr;
    decltype(&::MHD_lookup_connection_value) lookupConnectionValue = nullptr;
    decltype(&::MHD_suspend_connection) suspendConnection = nullptr;
    decltype(&::MHD_resume_connection) resumeConnection = nullptr;
    decltype(&::MHD_create_response_from_buffer) createResponseFromBuffer = nullptr;
    decltype(&::MHD_create_response_from_callback) createResponseFromCallback = nullptr;
    decltype(&::MHD_add_response_header) addResponseHeader = nullptr;
    decltype(&::MHD_queue_response) queueResponse = nullptr;
    decltype(&::MHD_destroy_response) destroyResponse = nullptr;
};
