// Unit tier: which path is the bridge's install folder, as Windows would name it.
#include "installer/context/bridge_places.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_platform.h"

namespace {

// What this program records and trusts as the folder it made is keyed on this answer.
TEST(BridgeInstallFolder, OnlyTheFolderItselfHoweverSpelled) {
    struct Row {
        const char* path;
        bool is;
    };
    const Row rows[] = {
        {"C:\\PortRelay", true},
        {"c:/portrelay//", true},
        {"C:\\PORTRELAY\\", true},
        {"C:\\PortRelay\\.", false},
        {"C:\\PortRelay\\c0c\\..", false},
        {"C:\\PortRelay\\c0c", false},
        {"C:\\PortRelayX", false},
        {"D:\\PortRelay", false},
        {"PortRelay", false},
        {"\\PortRelay", false},
        {"\\\\C:\\PortRelay", false},
        {"", false},
    };
    fakes::FakePlatform test;
    ASSERT_EQ(bridgeInstallFolder(test.platform()), "C:\\PortRelay");
    for (const Row& row : rows) {
        EXPECT_EQ(isBridgeInstallFolder(test.platform(), row.path), row.is) << row.path;
    }
}

}  // namespace
