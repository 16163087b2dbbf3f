/*
 * Checks that a headless command line becomes a set of options, or else no options and an error
 * text.
 */
#include <gtest/gtest.h>

#include "app/BNHeadlessArguments.h"

namespace {

TEST(HeadlessArgumentsTest, ReadsTheOptionsBothWaysAndRefusesTheRest) {
    std::string error;
    // A value may follow as the next argument or after an equals sign.
    const auto options =
        BNParseHeadlessArguments({"--headless", "--simulate", "--port", "/dev/ttyUSB0", "--duration=2.5"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_TRUE(options->headless);
    EXPECT_TRUE(options->simulate);
    EXPECT_EQ(options->port, "/dev/ttyUSB0");
    EXPECT_EQ(options->durationSeconds, 2.5);

    const std::vector<std::vector<std::string>> wrong = {
        {"--port"}, {"--duration", "soon"}, {"--duration", "-1"}, {"--simulate=yes"}, {"--frobnicate"}, {"stray"}};
    for (const auto& arguments : wrong) {
        // Emptied so that a message left by the previous case cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(BNParseHeadlessArguments(arguments, error).has_value()) << arguments[0];
        EXPECT_FALSE(error.empty()) << arguments[0];
    }
}

}  // namespace
