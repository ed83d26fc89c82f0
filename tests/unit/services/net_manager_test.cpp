// unit: the free-address search on the fake network. Every address here is a loopback one.
#include "installer/services/net_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/fakes/fake_net.h"
#include "tests/unit/services/agent_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Builds an address in 127.0.0.x, so every address the tests use stays on loopback.
std::string at(int n) {
    return "127.0.0." + std::to_string(n);
}

// Every address from 254 down to 0 but the given ones.
std::set<std::string> allBut(const std::set<int>& free) {
    // The returned addresses are the ones that answer an echo; those left out count as free.
    std::set<std::string> answering;
    for (int n = 0; n <= 255; ++n) {
        if (free.count(n) == 0) {
            answering.insert(at(n));
        }
    }
    return answering;
}

// Points the fake platform's network calls at the FakeNet the bench owns. net is a member, so it
// exists before the constructor body runs.
struct Bench : AgentBench {
    Bench() { test.useNet(net); }
    fakes::FakeNet net;
};

// The search takes the local address's last-byte range and walks down from 254. Addresses in the
// ARP table count as in use without an echo, and an echo that gets no answer or fails marks an
// address free. A run of wanted consecutive free addresses ends the search with true. Otherwise
// the list keeps any free addresses found, followed by wanted addresses from 254 downward.
TEST(FreeAddressSearch, SearchesDownwardsForARunOfFreeAddresses) {
    struct Row {
        const char* name;
        std::optional<std::vector<platform::ArpRow>> arp;
        std::set<std::string> answering;
        std::set<std::string> failing;
        int wanted;
        bool found;
        Strings list;
        Strings pinged;  // checked when not empty
    };
    using fakes::FakeNet;
    const std::vector<platform::ArpRow> someArp = {FakeNet::row(at(1))};
    // In the "one free address" row, 100 is found free but has no neighbour, so the list is 100
    // and then the two fallbacks 254 and 253.
    const Row rows[] = {
        {"ARP entries are taken without an echo",
         std::vector{FakeNet::row(at(1)), FakeNet::row(at(254))},
         {},
         {},
         2,
         true,
         {at(253), at(252)},
         {at(253), at(252)}},
        {"a gap restarts the run",
         someArp,
         {at(253)},
         {},
         2,
         true,
         {at(252), at(251)},
         {at(254), at(253), at(252), at(251)}},
        {"one free address: it, then the fallbacks",
         someArp,
         allBut({100}),
         {},
         2,
         false,
         {at(100), at(254), at(253)},
         {}},
        {"an invalid ARP entry does not take its address",
         std::vector{FakeNet::row(at(254), 2), FakeNet::row(at(1), 4)},
         {},
         {},
         2,
         true,
         {at(254), at(253)},
         {}},
        {"an echo error counts as no answer",
         someArp,
         {},
         {at(254)},
         1,
         true,
         {at(254)},
         {at(254)}},
        {"no ARP table: nothing probed, fallbacks",
         std::nullopt,
         {},
         {},
         2,
         false,
         {at(254), at(253)},
         {}},
        {"an empty ARP table counts as none",
         std::vector<platform::ArpRow>{},
         {},
         {},
         3,
         false,
         {at(254), at(253), at(252)},
         {}},
        {"more wanted than the range holds: fallbacks stop at 0",
         std::nullopt,
         {},
         {},
         300,
         false,
         {},
         {}},
    };
    for (const Row& row : rows) {
        Bench t;
        t.net.local = at(37);
        t.net.arp = row.arp;
        t.net.answering = row.answering;
        t.net.failing = row.failing;
        TNetManager manager(t.context());
        // The list starts non-empty to show that the search replaces its content.
        Strings list = {"left over"};
        EXPECT_EQ(manager.findFreeAddresses(list, row.wanted), row.found) << row.name;
        // The 300 row is checked by its size and ends: the fallbacks run from 254 down to 0 and
        // stop there, 255 entries in all.
        if (row.wanted == 300) {
            ASSERT_EQ(list.size(), 255u) << row.name;
            EXPECT_EQ(list.front(), at(254));
            EXPECT_EQ(list.back(), at(0));
        } else {
            EXPECT_EQ(list, row.list) << row.name;
        }
        // With no ARP table, or an empty one, no echo is sent at all.
        if (!row.arp || row.arp->empty()) {
            EXPECT_TRUE(t.net.pinged.empty()) << row.name;
        }
        if (!row.pinged.empty()) {
            EXPECT_EQ(t.net.pinged, row.pinged) << row.name;
        }
        // Every echo the search sends uses a 3000 ms timeout.
        for (uint32_t timeout : t.net.timeouts) {
            EXPECT_EQ(timeout, 3000u) << row.name;
        }
        EXPECT_TRUE(t.net.outsideLoopback.empty()) << row.name;
    }
}

// When every address answers, each of 254..0 is pinged apart from 37, which the ARP table holds.
// 255 is never pinged, and the fallbacks 254 and 253 are returned with false.
TEST(FreeAddressSearch, Number255IsNeverProbedAndNumber0Last) {
    Bench t;
    t.net.local = at(37);
    t.net.arp = std::vector{fakes::FakeNet::row(at(37))};
    t.net.answering = allBut({});
    TNetManager manager(t.context());
    Strings list;
    EXPECT_FALSE(manager.findFreeAddresses(list, 2));
    EXPECT_EQ(list, (Strings{at(254), at(253)}));
    ASSERT_EQ(t.net.pinged.size(), 254u);  // 254..0 without 37, which the ARP table holds
    EXPECT_EQ(t.net.pinged.front(), at(254));
    EXPECT_EQ(t.net.pinged.back(), at(0));
    EXPECT_EQ(std::count(t.net.pinged.begin(), t.net.pinged.end(), at(255)), 0);
}

// A wanted count of zero or below answers false before any work and leaves the list as it was. A
// missing local address answers false too, but clears the list and sends no echo.
TEST(FreeAddressSearch, NoWantedNumberOrNoNetworkAnswersFalse) {
    Bench t;
    t.net.arp = std::vector{fakes::FakeNet::row(at(1))};
    TNetManager manager(t.context());
    Strings list = {"kept"};
    EXPECT_FALSE(manager.findFreeAddresses(list, 0));
    EXPECT_FALSE(manager.findFreeAddresses(list, -1));
    EXPECT_EQ(list, Strings{"kept"});
    t.net.local = "";  // no network
    EXPECT_FALSE(manager.findFreeAddresses(list, 2));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(t.net.pinged.empty());
}

TEST(FreeAddressSearch, TheSettingReplacesTheSystemsAddress) {
    Bench t;
    t.net.local = "no network";
    t.net.arp = std::vector{fakes::FakeNet::row(at(1))};
    t.parts.settings.netLocalAddress = "127.0.9.37";
    TNetManager manager(t.context());
    Strings list;
    EXPECT_TRUE(manager.findFreeAddresses(list, 2));
    EXPECT_EQ(list, (Strings{"127.0.9.254", "127.0.9.253"}));
}

// Under a test harness nothing is probed unless the search was pointed at loopback.
TEST(FreeAddressSearch, UnderATestHarnessOnlyALoopbackSettingIsProbed) {
    struct Row {
        const char* setting;
        bool probes;
    };
    const Row rows[] = {{"", false}, {"10.1.2.3", false}, {"127.0.0.1", true}};
    for (const Row& row : rows) {
        Bench t;
        // The fake's own address is a loopback one, yet the empty setting still stops the probe,
        // because under a harness only the setting counts.
        t.net.local = at(37);  // the fake's own address does not count
        t.net.arp = std::vector{fakes::FakeNet::row(at(1))};
        t.parts.settings.underTestHarness = true;
        t.parts.settings.netLocalAddress = row.setting;
        TNetManager manager(t.context());
        Strings list = {"left over"};
        EXPECT_EQ(manager.findFreeAddresses(list, 2), row.probes) << row.setting;
        EXPECT_EQ(!t.net.pinged.empty(), row.probes) << row.setting;
        // When nothing is probed, the list is cleared, the ARP table is never read, and the last
        // log entry names the setting's variable.
        if (!row.probes) {
            EXPECT_TRUE(list.empty()) << row.setting;
            EXPECT_EQ(t.net.arpReads, 0) << row.setting;
            const Strings entries = t.logEntries();
            ASSERT_FALSE(entries.empty()) << row.setting;
            EXPECT_NE(entries.back().find("VELMORA_NET_LOCAL_ADDRESS"), std::string::npos);
        }
    }
}

}  // namespace
