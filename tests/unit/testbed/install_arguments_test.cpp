// The stand-in bridge's install arguments: what install.cmd accepts before it changes anything.

#include "testbed/bridge/install_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using bridge::InstallArguments;
using bridge::parseInstallArguments;

TEST(InstallArguments, TheInstallersCommandIsTakenAsItStands) {
    // Five arguments in order: folder, physical port, bridge-side port, cash-side port and speed.
    auto parsed = parseInstallArguments({"C:\\PortRelay", "COM3", "COM10", "COM11", "57600"});
    ASSERT_TRUE(std::holds_alternative<InstallArguments>(parsed)) << std::get<std::string>(parsed);
    const auto& args = std::get<InstallArguments>(parsed);
    EXPECT_EQ(args.folder, "C:\\PortRelay");
    EXPECT_EQ(args.physicalPort, "COM3");
    EXPECT_EQ(args.bridgePort, "COM10");
    EXPECT_EQ(args.cashPort, "COM11");
    EXPECT_EQ(args.speed, 57600u);
}

TEST(InstallArguments, PlainVariantsAreNormalised) {
    // A trailing backslash is dropped from the folder, and spaces are allowed in it. Port names
    // are upper-cased, so "com256" becomes COM256. Speed 1200 is accepted.
    auto parsed =
        parseInstallArguments({"d:\\Bridges\\Port Relay\\", "com256", "Com1", "COM99", "1200"});
    ASSERT_TRUE(std::holds_alternative<InstallArguments>(parsed)) << std::get<std::string>(parsed);
    const auto& args = std::get<InstallArguments>(parsed);
    EXPECT_EQ(args.folder, "d:\\Bridges\\Port Relay");
    EXPECT_EQ(args.physicalPort, "COM256");
    EXPECT_EQ(args.bridgePort, "COM1");
    EXPECT_EQ(args.speed, 1200u);
}

TEST(InstallArguments, RefusalsNameWhatIsWrong) {
    const std::vector<std::string> good = {"C:\\PortRelay", "COM3", "COM10", "COM11", "57600"};
    const struct {
        const char* why;
        // Each case copies the good list and replaces one argument, or drops the last one when
        // index is 5. The refusal text must then contain the given message. A duplicate is caught
        // regardless of case, as "com3" against COM3 shows.
        size_t index;  // the argument replaced; 5 drops the last one instead
        const char* value;
        const char* message;
    } cases[] = {
        {"four arguments", 5, "", "five arguments"},
        {"a relative folder", 0, "PortRelay", "install folder"},
        {"the drive root", 0, "C:\\", "install folder"},
        {"a forward slash", 0, "C:/PortRelay", "install folder"},
        {"a quote", 0, "C:\\Port\"Relay", "install folder"},
        {"a command separator", 0, "C:\\PortRelay|calc", "install folder"},
        {"a variable", 0, "C:\\%TEMP%", "install folder"},
        {"a parent step", 0, "C:\\PortRelay\\..\\Windows", "install folder"},
        {"an empty part", 0, "C:\\Port\\\\Relay", "install folder"},
        {"a UNC path", 0, "\\\\server\\share", "install folder"},
        {"a port without number", 1, "COM", "physical port"},
        {"port zero", 1, "COM0", "physical port"},
        {"a leading zero", 2, "COM03", "bridge-side virtual port"},
        {"a port above 256", 3, "COM257", "cash-side virtual port"},
        {"a device path", 1, "\\\\.\\COM3", "physical port"},
        {"a port with a command", 3, "COM11&calc", "cash-side virtual port"},
        {"the same port twice", 3, "COM10", "must all differ"},
        {"the physical port as the pair's", 2, "com3", "must all differ"},
        {"an odd speed", 4, "57601", "speed"},
        {"a speed with a suffix", 4, "57600bps", "speed"},
        {"a negative speed", 4, "-57600", "speed"},
        {"an empty speed", 4, "", "speed"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = good;
        if (c.index == 5) {
            args.pop_back();
        } else {
            args[c.index] = c.value;
        }
        auto parsed = parseInstallArguments(args);
        // ASSERT stops at the first case that parses, naming it.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.why;
        EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
            << c.why << ": " << std::get<std::string>(parsed);
    }
}

}  // namespace
