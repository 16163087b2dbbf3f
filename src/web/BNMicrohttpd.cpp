// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNMicrohttpd.h"

#include <dlfcn.h>

#include <cstdlib>
#include <optional>

namespace {

// Its soname, as Debian's libmicrohttpd12 installs it.
constexpr const char* kLibrary = "libmicrohttpd.so.12";

// The pointer type is deduced from the field passed in, so the cast follows the header's
// declaration of that function. Just the first missing name is kept, for the error text.
template <typename Function>
void resolve(void* handle, const char* name, Function& function, std::string& missing) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function && missing.empty()) missing = name;
}

std::optional<BNMicrohttpd> open(std::string& error) {
    // RTLD_NOW binds every symbol at once, so an unmet dependency fails here with a reason and not
    // in a later call.
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read before any other dl call, which could replace the text. It may be null, and a null
        // cannot be appended to a string.
        const char* why = ::dlerror();
        error = std::string("the web page needs ") + kLibrary + ": install libmicrohttpd12 (" + (why ? why : "not found") + ")";
        return std::nullopt;
    }
    BNMicrohttpd library;
    std::string missing;
    resolve(handle, "MHD_start_daemon", library.startDaemon, missing);
    resolve(handle, "MHD_stop_daemon", library.stopDaemon, missing);
    resolve(handle, "MHD_get_daemon_info", library.getDaemonInfo, missing);
    resolve(handle, "MHD_get_timeout", library.getTimeout, missing);
    resolve(handle, "MHD_run", library.run, missing);
    resolve(handle, "MHD_get_connection_info", library.getConnectionInfo, missing);
    resolve(handle, "MHD_get_connection_values", library.getConnectionValues, missing);
    resolve(handle, "MHD_lookup_connection_value", library.lookupConnectionValue, missing);
    resolve(handle, "MHD_suspend_connection", library.suspendConnection, missing);
    resolve(handle, "MHD_resume_connection", library.resumeConnection, missing);
    resolve(handle, "MHD_create_response_from_buffer", library.createResponseFromBuffer, missing);
    resolve(handle, "MHD_create_response_from_callback", library.createResponseFromCallback, missing);
    resolve(handle, "MHD_add_response_header", library.addResponseHeader, missing);
    resolve(handle, "MHD_queue_response", library.queueResponse, missing);
    resolve(handle, "MHD_destroy_response", library.destroyResponse, missing);
    if (!missing.empty()) {
        error = std::string("the web page cannot use ") + kLibrary + ": it has no " + missing;
        ::dlclose(handle);
        return std::nullopt;
    }
    return library;  // loaded for good: servers may come and go
}

// Loaded once, on first use; a failure is kept with its reason.
struct Loaded {
    // Must stay above library: members are initialised in declaration order, and open() writes its
    // reason into this string.
    std::string failure;
    std::optional<BNMicrohttpd> library = open(failure);
};

const Loaded& loadedOnce() {
    // The language makes concurrent first callers wait for one initialisation. A failure is not
    // tried again until the program restarts.
    static const Loaded once;
    return once;
}

}  // namespace

const BNMicrohttpd* BNMicrohttpd::load(std::string& error) {
    const Loaded& once = loadedOnce();
    // On success error is left as it was. The pointer returned leads into the static above, so
    // callers must not delete it.
    if (!once.library) error = once.failure;
    return once.library ? &*once.library : nullptr;
}

const BNMicrohttpd& BNMicrohttpd::loaded() {
    const Loaded& once = loadedOnce();
    if (!once.library) std::abort();  // a server runs only once the library is loaded
    return *once.library;
}
