// SPDX-License-Identifier: GPL-3.0-or-later
#include "MosquittoBroker.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include "support/TemporaryHome.h"

bool MosquittoBroker::isInstalled() { return ::access("/usr/sbin/mosquitto", X_OK) == 0; }

MosquittoBroker::MosquittoBroker(const std::filesystem::path& folder, int port, const std::string& extra,
                                 const std::string& address) {
    const auto conf = folder / ("broker-" + std::to_string(port) + ".conf");
    // Run as ourselves: as root, mosquitto would become "mosquitto" and not read our files.
    const std::string me = ::getpwuid(::getuid())->pw_name;
    TemporaryHome::writeFile(conf, "listener " + std::to_string(port) + " " + address + "\npersistence false\n" +
                                       "log_dest stdout\nlog_type information\nuser " + me + "\n" + extra);
    // Line-buffered, so that "running" arrives when it is printed.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/stdbuf", "-oL", "/usr/sbin/mosquitto", "-c", conf.string()});
    for (auto line = process_->readLine(); line; line = process_->readLine()) {
        if (line->find("running") != std::string::npos) {
            running_ = true;
            return;
        }
    }
}

void MosquittoBroker::stop() {
    process_->signal(SIGTERM);
    process_->wait();
    running_ = false;
}
