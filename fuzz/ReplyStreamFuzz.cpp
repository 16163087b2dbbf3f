// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes as a meter (or anything on the cable) might send them, through the
// link's framing and the response handler. The first byte of each pair of
// input bytes says how many of the next bytes arrive together, so that the
// fuzzer explores how a stream is cut into arrivals too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "handler/BNResponseHandler.h"
#include "link/BNReplyBuffer.h"
#include "model/BNDisplayModel.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"

namespace {

struct World {
    World() {
        // No settings file and no log file: nothing the fuzzer does reaches the disk.
        ::setenv("XDG_CONFIG_HOME", "/nonexistent-brintle-fuzz", 1);
        ::setenv("XDG_STATE_HOME", "/nonexistent-brintle-fuzz", 1);
        platform::UserDefaults::standard().setObject(-1, "loggingLevel");
        handler->setDisplayModel(model);
    }
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model = BNDisplayModel::create(platform::NotificationCenter::defaultCenter(), platform::RunLoop::main(), platform::UserDefaults::standard());
    std::shared_ptr<BNResponseHandler> handler = std::make_shared<BNResponseHandler>(platform::NotificationCenter::defaultCenter());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    BNReplyBuffer buffer;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(1 + data[at] % 16, size - at - 1);
        ++at;
        buffer.append(std::span(data + at, length));
        at += length;
        if (buffer.text().size() > BNReplyBuffer::kCapacity) __builtin_trap();
        if (buffer.holdsFrame()) world.handler->parseResponse(buffer.take());
    }
    return 0;
}
