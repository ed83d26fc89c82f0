/*
 * Exercises Win32Net on the host wine runs on: the local IPv4 address, the ARP table, a ping of
 * loopback, and ping's refusal of text that is no address. Answers the host cannot give are
 * accepted as kNotSupported, or kAccessDenied for the ping, or turn into a skip, so only a
 * malformed answer fails.
 */
#include "platform/win32/win32_net.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace {

using platform::Win32Net;
namespace err = platform::err;

TEST(Win32NetTest, LocalAddressIsEmptyOrANonLoopbackIpv4) {
    Win32Net net;
    const std::string address = net.localAddress();
    if (address.empty()) {
        GTEST_SKIP() << "this host has no IPv4 address besides loopback";
    }
    in_addr parsed{};
    ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
}

TEST(Win32NetTest, ArpTableGivesWellFormedRowsOrIsNotSupported) {
    Win32Net net;
    auto table = net.arpTable();
    if (!table.ok()) {
        // A table that cannot be read is only accepted when the reason is kNotSupported.
        EXPECT_EQ(table.code(), err::kNotSupported);
        return;
    }
    for (const auto& row : *table) {
        // Each row's physical length must fit in its physical array, and its type must lie between
        // 1 and 4.
        EXPECT_LE(row.physicalLength, row.physical.size());
        EXPECT_GE(row.type, 1u);
        EXPECT_LE(row.type, 4u);
    }
}

TEST(Win32NetTest, SeveralObjectsKeepTheLibrary) {
    // Destroying one object must not unload the entries another still uses.
    auto first = std::make_unique<Win32Net>();
    Win32Net second;
    // The first object is destroyed while the second lives; the second's call must still work
    // afterwards.
    first.reset();
    auto table = second.arpTable();
    EXPECT_TRUE(table.ok() || table.code() == err::kNotSupported) << table.code();
}

TEST(Win32NetTest, LoopbackAnswersAnEcho) {
    Win32Net net;
    auto reply = net.ping("127.0.0.1", 3000);
    // A refusal for lack of ICMP or for lack of rights skips the test; any other failure fails the
    // assert below.
    if (!reply.ok() && (reply.code() == err::kNotSupported || reply.code() == err::kAccessDenied)) {
        // Wine sends the echo on a raw or an unprivileged ping socket of the host; inside a user
        // namespace (the qemu path), or outside net.ipv4.ping_group_range, both are refused.
        GTEST_SKIP() << "ICMP echo is not available here (error " << reply.code()
                     << "): the host refuses wine both a raw and a ping socket";
    }
    ASSERT_TRUE(reply.ok()) << reply.code();
    EXPECT_TRUE(reply->answered);
    EXPECT_LT(reply->roundTripMs, 3000u);
}

TEST(Win32NetTest, PingRefusesTextThatIsNoAddress) {
    Win32Net net;
    // An empty string, a host name, an octet over 255 and an address with trailing text: none is a
    // dotted IPv4 address, so each must be refused as an invalid parameter.
    for (const char* text : {"", "localhost", "300.1.1.1", "127.0.0.1; x"}) {
        auto reply = net.ping(text, 100);
        if (reply.code() == err::kNotSupported) {
            GTEST_SKIP() << "ICMP entries are missing";
        }
        EXPECT_EQ(reply.code(), err::kInvalidParameter) << text;
    }
}

}  // namespace
