/*
 * Checks that PosixNet's local address is either empty or a valid IPv4 address outside 127.x, and
 * that ARP table and ping both report kNotSupported.
 */
#include "platform/posix/posix_net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

TEST(PosixNetTest, LocalAddressIsEmptyOrANonLoopbackIpv4) {
    platform::PosixNet net;
    const std::string address = net.localAddress();
    if (address.empty()) {
        GTEST_SKIP() << "this host has no IPv4 interface besides loopback";
    }
    in_addr parsed{};
    ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    // rfind with start position 0 only tests whether the address begins with "127.".
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
}

TEST(PosixNetTest, ArpTableAndPingAreNotSupported) {
    platform::PosixNet net;
    EXPECT_EQ(net.arpTable().code(), platform::err::kNotSupported);
    EXPECT_EQ(net.ping("127.0.0.1", 100).code(), platform::err::kNotSupported);
}

}  // namespace
