// The stand-in port driver's entries in the serial-port map, and the bridge's connection type.

#include "testbed/bridge/serial_port_map.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_registry.h"

namespace {

using platform::RegRoot;

class SerialPortMapTest : public ::testing::Test {
protected:
    // Reads a named value under the serial-port map key; nullopt when the value is absent.
    std::optional<std::string> entry(const std::string& name) const {
        auto value = registry.value(RegRoot::LocalMachine, bridge::kSerialPortMapKey, name);
        return value ? std::optional<std::string>(value->text()) : std::nullopt;
    }

    fakes::FakeRegistry registry;
};

TEST_F(SerialPortMapTest, APairIsListedUnderItsOwnNamesAndRemovedWithoutTouchingOthers) {
    registry.setString(RegRoot::LocalMachine, bridge::kSerialPortMapKey, "\\Device\\Serial0",
                       "COM1");
    // Each port is listed as \Device\RelayPair_ followed by the port name.
    ASSERT_TRUE(bridge::listPairPorts(registry, {"COM10", "COM11"}));
    EXPECT_EQ(entry("\\Device\\RelayPair_COM10"), "COM10");
    EXPECT_EQ(entry("\\Device\\RelayPair_COM11"), "COM11");

    // Unlisting removes only the RelayPair_ values; the Serial0 entry must survive.
    ASSERT_TRUE(bridge::unlistPairPorts(registry));
    EXPECT_FALSE(entry("\\Device\\RelayPair_COM10"));
    EXPECT_FALSE(entry("\\Device\\RelayPair_COM11"));
    EXPECT_EQ(entry("\\Device\\Serial0"), "COM1");
}

TEST_F(SerialPortMapTest, APortListedAlreadyIsNotListedTwice) {
    // The existing value is "com21" under a different device; because it is already mapped, only
    // COM22 is added, which shows the comparison ignores case.
    registry.setString(RegRoot::LocalMachine, bridge::kSerialPortMapKey, "\\Device\\PtyPair0",
                       "com21");
    ASSERT_TRUE(bridge::listPairPorts(registry, {"COM21", "COM22"}));
    EXPECT_FALSE(entry("\\Device\\RelayPair_COM21"));
    EXPECT_EQ(entry("\\Device\\RelayPair_COM22"), "COM22");
}

TEST_F(SerialPortMapTest, TheMapIsCreatedWhenMissingAndAMissingMapHasNothingToRemove) {
    // Unlisting succeeds when the map key does not exist, and listing then creates it.
    ASSERT_TRUE(bridge::unlistPairPorts(registry));
    ASSERT_TRUE(bridge::listPairPorts(registry, {"COM10", "COM11"}));
    EXPECT_EQ(entry("\\Device\\RelayPair_COM10"), "COM10");
}

TEST_F(SerialPortMapTest, ARefusedMapIsAFailureWithItsCode) {
    registry.createKey(RegRoot::LocalMachine, bridge::kSerialPortMapKey);
    // Every open of the key is refused with code 5, and both calls must return that same code.
    registry.refuseOpen(RegRoot::LocalMachine, bridge::kSerialPortMapKey, 5, true);
    EXPECT_EQ(bridge::listPairPorts(registry, {"COM10", "COM11"}).code(), 5u);
    EXPECT_EQ(bridge::unlistPairPorts(registry).code(), 5u);
}

TEST_F(SerialPortMapTest, TheConnectionTypeFollowsTheDeviceThatListsThePort) {
    // With no map at all, or a port not listed in it, the type is "COM"; only a port listed by the
    // USBSER device gives "USB", and the port name matches in either case.
    EXPECT_EQ(bridge::connectionTypeOf(registry, "COM3"), "COM") << "no map";
    registry.setString(RegRoot::LocalMachine, bridge::kSerialPortMapKey, "\\Device\\Serial0",
                       "COM1");
    registry.setString(RegRoot::LocalMachine, bridge::kSerialPortMapKey, "\\Device\\USBSER000",
                       "COM5");
    EXPECT_EQ(bridge::connectionTypeOf(registry, "COM5"), "USB");
    EXPECT_EQ(bridge::connectionTypeOf(registry, "com5"), "USB");
    EXPECT_EQ(bridge::connectionTypeOf(registry, "COM1"), "COM");
    EXPECT_EQ(bridge::connectionTypeOf(registry, "COM9"), "COM") << "not listed";
}

}  // namespace
