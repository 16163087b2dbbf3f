#pragma once

#include <memory>
#include <string>

class BNDisplayModel;

// Carries out a command that arrived under <prefix>/<meter id>/set/: the
// leaf names what to change, the payload its new value. Each goes through
// the same door as the window's control for it, so the same values are
// refused with the same log lines, and every meter command joins the one
// command queue. Anything else is ignored with a level-1 line.
class BNRemoteControl {
public:
    explicit BNRemoteControl(std::shared_ptr<BNDisplayModel> model) : model_(std::move(model)) {}

    void handle(const std::string& leaf, const std::string& payload);

private:
    std::shared_ptr<BNDisplayModel> model_;
};
