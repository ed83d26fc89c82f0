// Registering and removing the stand-in packages' services, on the fake service control manager.

#include "testbed/bridge/service_setup.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_services.h"

namespace {

namespace svc = platform::svc;

// The clock is fake, so the waits cost no real time; sleptMs() adds up the sleeps the code under
// test requested, which lets the tests check the millisecond bound.
class ServiceSetupTest : public ::testing::Test {
protected:
    fakes::FakeServices services;
    fakes::FakeClock clock;
};

TEST_F(ServiceSetupTest, InstallRegistersForAutomaticStartAndStartsIt) {
    // The last argument is the wait limit in milliseconds, as the bounded-wait tests below show.
    ASSERT_TRUE(bridge::installService(services, clock, "PortRelay",
                                       "C:\\PortRelay\\PortRelayService.exe /service", 30000));
    EXPECT_EQ(services.state("PortRelay"), svc::kStateRunning);
    EXPECT_EQ(services.starts(), std::vector<std::string>{"PortRelay"});
    auto manager = services.openManager(svc::kManagerAllAccess);
    // The configuration is read back through the manager and service handles; the unchecked
    // dereferences rely on both opens succeeding.
    auto config = (*(*manager)->openService("PortRelay", svc::kServiceAllAccess))->queryConfig();
    EXPECT_EQ(config->binaryPath, "C:\\PortRelay\\PortRelayService.exe /service");
}

TEST_F(ServiceSetupTest, AServiceThatIsThereAlreadyIsLeftAlone) {
    services.addService("PortRelay");
    // An existing service gives kServiceExists and is neither started nor deleted.
    EXPECT_EQ(bridge::installService(services, clock, "PortRelay", "x.exe", 30000).code(),
              platform::err::kServiceExists);
    EXPECT_TRUE(services.starts().empty());
    EXPECT_TRUE(services.deletes().empty());
}

TEST_F(ServiceSetupTest, AServiceThatDoesNotStartIsNotLeftRegistered) {
    fakes::ServiceScript refusing;
    refusing.startError = 1053;
    services.scriptCreated("PortRelay", refusing);
    // The start error 1053 comes back as the result code, and the newly created service is deleted
    // again.
    EXPECT_EQ(bridge::installService(services, clock, "PortRelay", "x.exe", 30000).code(), 1053u);
    EXPECT_FALSE(services.exists("PortRelay"));
}

TEST_F(ServiceSetupTest, RemoveStopsWaitsAndDeletes) {
    fakes::ServiceScript slow;
    // Three status queries report stop-pending before the service reports stopped, so the removal
    // has to poll.
    slow.stopPendingQueries = 3;
    services.addService("PortRelay", slow);
    ASSERT_TRUE(bridge::removeService(services, clock, "PortRelay", 30000));
    EXPECT_EQ(services.deletes(), std::vector<std::string>{"PortRelay"});
    EXPECT_FALSE(services.exists("PortRelay"));

    // Removing or stopping a name that no longer exists counts as success.
    EXPECT_TRUE(bridge::removeService(services, clock, "PortRelay", 30000)) << "nothing to remove";
    EXPECT_TRUE(bridge::stopService(services, clock, "PortRelay", 30000)) << "nothing to stop";
}

TEST_F(ServiceSetupTest, RemoveReturnsOnceTheNameNoLongerOpensAndThatWaitIsBounded) {
    fakes::ServiceScript ending;
    // After deletion the name still opens three more times; the removal waits that out, which is
    // what allows the reinstall below to succeed.
    ending.opensAfterDelete = 3;
    services.addService("PortRelay", ending);
    ASSERT_TRUE(bridge::removeService(services, clock, "PortRelay", 30000));
    EXPECT_FALSE(services.exists("PortRelay")) << "removed while the name still opened";
    EXPECT_TRUE(bridge::installService(services, clock, "PortRelay", "x.exe", 30000));

    fakes::ServiceScript lingering;
    lingering.opensAfterDelete = 1000000;
    services.addService("Lingering", lingering);
    // A name that keeps opening gives kServiceMarkedForDelete once about 30000 ms have been slept,
    // never more than 31000 ms.
    EXPECT_EQ(bridge::removeService(services, clock, "Lingering", 30000).code(),
              platform::err::kServiceMarkedForDelete);
    EXPECT_LT(clock.sleptMs(), 31000u);
}

TEST_F(ServiceSetupTest, AServiceThatNeverStopsIsNotDeletedAndTheWaitIsBounded) {
    fakes::ServiceScript stuck;
    stuck.neverStops = true;
    services.addService("PortRelay", stuck);
    EXPECT_EQ(bridge::removeService(services, clock, "PortRelay", 30000).code(),
              platform::err::kTimeout);
    // A stop that never finishes ends in kTimeout after at least the full 30000 ms but less than
    // 31000 ms, and no delete is attempted.
    EXPECT_GE(clock.sleptMs(), 30000u);
    EXPECT_LT(clock.sleptMs(), 31000u);
    EXPECT_TRUE(services.deletes().empty());
}

TEST(ServiceCommandLine, TheProgramPathIsQuotedOnlyWhenItHoldsABlank) {
    EXPECT_EQ(bridge::serviceCommandLine("C:\\PortRelay", "PortRelayService.exe", "/service"),
              "C:\\PortRelay\\PortRelayService.exe /service");
    // The trailing backslash on the folder is not doubled, and the quotes wrap only the program
    // path, leaving the argument outside them.
    EXPECT_EQ(bridge::serviceCommandLine("C:\\Port Relay\\", "PortRelayService.exe", "/service"),
              "\"C:\\Port Relay\\PortRelayService.exe\" /service");
}

}  // namespace
