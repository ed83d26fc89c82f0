/*
 * Tests CServiceManager against a fake service control manager and a fake clock. Construction
 * opens the manager, and openService opens the named service and reads its status and
 * configuration. Stop, start and delete act only after a successful open, and each failure leaves
 * its system error code in lastError. Stopping polls the status, sleeping on the clock by the
 * service's wait hint, within the bound given at construction. The last tests cover
 * PortRelayManager's defaults and its installed flag, which is read from the registry when it is
 * constructed.
 */
#include "installer/services/service_manager.h"

#include <gtest/gtest.h>

#include "installer/services/port_relay_manager.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_services.h"
#include "tests/support/test_context.h"

namespace {

namespace svc = platform::svc;
using fakes::ServiceScript;

class ServiceManagerTest : public ::testing::Test {
protected:
    // The services, the clock, the service name, and the bound in milliseconds that a stop may
    // wait, 60 s by default.
    std::unique_ptr<CServiceManager> manager(const std::string& name = "Spooler",
                                             uint32_t boundMs = 60'000) {
        return std::make_unique<CServiceManager>(services, clock, name, boundMs);
    }

    // A service that reports the given wait hint and answers STOP_PENDING to that many status
    // queries after a stop before it reports stopped.
    ServiceScript running(uint32_t waitHint, uint32_t pendingQueries) {
        ServiceScript s;
        s.waitHint = waitHint;
        s.stopPendingQueries = pendingQueries;
        return s;
    }

    fakes::FakeClock clock;
    fakes::FakeServices services;
};

// The constructor alone opens the manager. openService then fills both status and config, without
// setting any error.
TEST_F(ServiceManagerTest, OpenReadsConfigurationAndStatus) {
    ServiceScript script = running(0, 0);
    script.binaryPath = "C:\\PortRelay\\prunsrv.exe";
    services.addService("Spooler", script);
    auto m = manager();
    EXPECT_TRUE(m->scmOpen);
    ASSERT_TRUE(m->openService());
    EXPECT_TRUE(m->serviceOpen);
    EXPECT_EQ(m->status.currentState, svc::kStateRunning);
    EXPECT_EQ(m->config.binaryPath, "C:\\PortRelay\\prunsrv.exe");
    EXPECT_TRUE(m->queryConfig());
    EXPECT_EQ(m->lastError, 0u);
}

// 1060 is set by openService. The later calls fail without changing it, and queryStatus still
// answers true only because the manager is open.
TEST_F(ServiceManagerTest, MissingServiceFailsToOpenWith1060) {
    auto m = manager("Nope");
    EXPECT_FALSE(m->openService());
    EXPECT_FALSE(m->serviceOpen);
    EXPECT_EQ(m->lastError, 1060u);
    EXPECT_FALSE(m->stopService());
    EXPECT_FALSE(m->startService());
    EXPECT_FALSE(m->deleteService());
    EXPECT_FALSE(m->queryConfig());
    EXPECT_TRUE(m->queryStatus());  // reports only that the manager is open
    EXPECT_EQ(m->lastError, 1060u);
}

// With the manager refused, lastError holds 5 from construction, and no control or delete reaches
// the services.
TEST_F(ServiceManagerTest, WithoutAdministratorRightsNothingIsDone) {
    services.addService("Spooler");
    services.refuseManager(platform::err::kAccessDenied);
    auto m = manager();
    EXPECT_FALSE(m->scmOpen);
    EXPECT_EQ(m->lastError, 5u);
    EXPECT_FALSE(m->openService());
    EXPECT_FALSE(m->stopService());
    EXPECT_FALSE(m->startService());
    EXPECT_FALSE(m->deleteService());
    EXPECT_FALSE(m->queryStatus());
    EXPECT_TRUE(services.controls().empty());
    EXPECT_TRUE(services.deletes().empty());
}

// Three STOP_PENDING polls each sleep the 700 ms wait hint, 2100 ms in all, and a successful stop
// clears running.
TEST_F(ServiceManagerTest, StopSendsOneControlAndWaitsForStoppedSleepingTheWaitHint) {
    services.addService("Spooler", running(700, 3));
    auto m = manager();
    ASSERT_TRUE(m->openService());
    m->running = true;

    EXPECT_TRUE(m->stopService());
    EXPECT_FALSE(m->running);
    ASSERT_EQ(services.controls().size(), 1u);
    EXPECT_EQ(services.controls()[0].code, svc::kControlStop);
    EXPECT_EQ(services.state("Spooler"), svc::kStateStopped);
    EXPECT_EQ(clock.sleptMs(), 3u * 700u);
}

// A service that is stopped at the first poll costs no sleep, whatever its wait hint.
TEST_F(ServiceManagerTest, ServiceThatStopsAtOnceCostsNoSleep) {
    services.addService("Spooler", running(5000, 0));
    auto m = manager();
    ASSERT_TRUE(m->openService());
    EXPECT_TRUE(m->stopService());
    EXPECT_EQ(clock.sleptMs(), 0u);
}

// With a wait hint of 0, the polls follow each other with no sleep in between.
TEST_F(ServiceManagerTest, WaitHintZeroPollsWithoutPausing) {
    services.addService("Spooler", running(0, 5));
    auto m = manager();
    ASSERT_TRUE(m->openService());
    const uint32_t queriesBefore = services.statusQueries("Spooler");
    EXPECT_TRUE(m->stopService());
    EXPECT_EQ(clock.sleptMs(), 0u);
    // One query before the control, five polls until stopped.
    EXPECT_EQ(services.statusQueries("Spooler") - queriesBefore, 6u);
}

// A service already stopped gets no control: 1341 is set and running is left as it was.
TEST_F(ServiceManagerTest, StopOfAStoppedServiceSendsNothingAndSets1341) {
    ServiceScript stopped;
    stopped.state = svc::kStateStopped;
    services.addService("Spooler", stopped);
    auto m = manager();
    ASSERT_TRUE(m->openService());
    m->running = true;
    EXPECT_FALSE(m->stopService());
    EXPECT_EQ(m->lastError, 1341u);
    EXPECT_TRUE(m->running);
    EXPECT_TRUE(services.controls().empty());
    EXPECT_EQ(services.state("Spooler"), svc::kStateStopped);
}

// STOP_PENDING counts as not running, so the stop fails with 1341 too.
TEST_F(ServiceManagerTest, StopPendingServiceIsNotRunningEither) {
    ServiceScript pending;
    pending.state = svc::kStateStopPending;
    services.addService("Spooler", pending);
    auto m = manager();
    ASSERT_TRUE(m->openService());
    EXPECT_FALSE(m->stopService());
    EXPECT_EQ(m->lastError, 1341u);
}

// The stop keeps polling until exactly the 10 s bound has passed on the fake clock, then fails
// with 1053. running is kept, and only the one control was sent.
TEST_F(ServiceManagerTest, ServiceThatNeverStopsEndsAtTheBoundWith1053) {
    ServiceScript stuck = running(3000, 0);
    stuck.neverStops = true;
    services.addService("Spooler", stuck);
    auto m = manager("Spooler", 10'000);
    ASSERT_TRUE(m->openService());
    m->running = true;
    const uint64_t start = clock.monotonicMs();
    EXPECT_FALSE(m->stopService());
    EXPECT_EQ(m->lastError, CServiceManager::kStopTimedOutError);
    EXPECT_EQ(m->lastError, 1053u);
    EXPECT_EQ(clock.monotonicMs() - start, 10'000u);
    EXPECT_TRUE(m->running);
    EXPECT_EQ(services.controls().size(), 1u);
}

// A service the system is still starting (as at boot) takes no stop: its start is waited out on
// the clock, within the stop's bound, and then it is stopped.
struct StartingRow {
    const char* name;
    uint32_t pendingQueries;  // status queries that still say START_PENDING
    uint32_t code;            // of the stop
    // Stop controls that reach the service.
    size_t controls;
    uint32_t finalState;
    // Fake-clock time the stop takes.
    uint64_t waitedMs;
};

class StartingService : public ServiceManagerTest,
                        public ::testing::WithParamInterface<StartingRow> {};

// With a 10 s bound and a 3 s wait hint, a start that ends in time costs 3000 ms and then one stop
// control. One that never ends is given up at the bound with 1053 and no control.
TEST_P(StartingService, IsWaitedForThenStoppedWithinTheBound) {
    const StartingRow& row = GetParam();
    ServiceScript starting;
    starting.state = svc::kStateStartPending;
    starting.startPendingQueries = row.pendingQueries;
    starting.waitHint = 3000;
    services.addService("Spooler", starting);
    auto m = manager("Spooler", 10'000);
    ASSERT_TRUE(m->openService());
    const uint64_t start = clock.monotonicMs();

    // The result of stopService carries a code, 0 on success.
    EXPECT_EQ(m->stopService().code(), row.code);

    EXPECT_EQ(services.controls().size(), row.controls);
    EXPECT_EQ(services.state("Spooler"), row.finalState);
    EXPECT_EQ(clock.monotonicMs() - start, row.waitedMs);
}

// Each instance is named after its row's name.
INSTANTIATE_TEST_SUITE_P(Table, StartingService,
                         ::testing::Values(
                             // openService's status query is the first of the three.
                             StartingRow{"StartsThenStops", 3, 0, 1, svc::kStateStopped, 3000},
                             StartingRow{"StillStartingAtTheBound", 1000, 1053, 0,
                                         svc::kStateStartPending, 10'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused control sets its own code, 1061. A refused status query fails the stop with 5 before
// any control is sent, so B adds no control.
TEST_F(ServiceManagerTest, RefusedControlOrStatusQueryReportsItsCode) {
    ServiceScript refusing = running(0, 0);
    refusing.controlError = 1061;
    services.addService("A", refusing);
    auto a = manager("A");
    ASSERT_TRUE(a->openService());
    EXPECT_FALSE(a->stopService());
    EXPECT_EQ(a->lastError, 1061u);

    ServiceScript blind = running(0, 0);
    blind.queryError = platform::err::kAccessDenied;
    services.addService("B", blind);
    auto b = manager("B");
    ASSERT_TRUE(b->openService());
    EXPECT_FALSE(b->stopService());
    EXPECT_EQ(b->lastError, 5u);
    EXPECT_EQ(services.controls().size(), 1u);  // only A's
}

// A successful start sets running. A second start fails with the fake's already-running code and
// clears running.
TEST_F(ServiceManagerTest, StartSetsRunningOrTheErrorCode) {
    ServiceScript stopped;
    stopped.state = svc::kStateStopped;
    services.addService("Spooler", stopped);
    auto m = manager();
    ASSERT_TRUE(m->openService());
    EXPECT_TRUE(m->startService());
    EXPECT_TRUE(m->running);
    EXPECT_EQ(services.state("Spooler"), svc::kStateRunning);
    EXPECT_FALSE(m->startService());
    EXPECT_FALSE(m->running);
    EXPECT_EQ(m->lastError, fakes::FakeServices::kServiceAlreadyRunning);
}

// The delete closes the service handle, which lets the fake remove the service. The second delete
// fails before reaching the fake, so the marker 77 stays and only one delete is counted.
TEST_F(ServiceManagerTest, DeleteClosesTheHandleAndASecondDeleteFails) {
    services.addService("Spooler", running(0, 0));
    auto m = manager();
    ASSERT_TRUE(m->openService());
    EXPECT_TRUE(m->deleteService());
    // The handle is closed, so the service marked for deletion is gone.
    EXPECT_FALSE(services.exists("Spooler"));
    m->lastError = 77;
    EXPECT_FALSE(m->deleteService());
    EXPECT_EQ(m->lastError, 77u);
    EXPECT_EQ(services.deletes().size(), 1u);
}

// A refused delete sets no error code, and the handle stays open.
TEST_F(ServiceManagerTest, RefusedDeleteKeepsTheHandleAndLastError) {
    ServiceScript script = running(0, 0);
    script.deleteError = platform::err::kAccessDenied;
    services.addService("Spooler", script);
    auto m = manager();
    ASSERT_TRUE(m->openService());
    EXPECT_FALSE(m->deleteService());
    EXPECT_EQ(m->lastError, 0u);
    EXPECT_EQ(services.openHandles("Spooler"), 1u);
}

// closeService can be called twice without harm, and destroying the manager releases a handle
// opened again.
TEST_F(ServiceManagerTest, ClosingTheServiceReleasesItsHandle) {
    services.addService("Spooler", running(0, 0));
    auto m = manager();
    ASSERT_TRUE(m->openService());
    EXPECT_EQ(services.openHandles("Spooler"), 1u);
    m->closeService();
    EXPECT_EQ(services.openHandles("Spooler"), 0u);
    m->closeService();
    ASSERT_TRUE(m->openService());
    m.reset();
    EXPECT_EQ(services.openHandles("Spooler"), 0u);
}

// --- PortRelayManager ---

class PortRelayManagerTest : public ::testing::Test {
protected:
    // Builds a context on the given platform that shares the fixture's log.
    OperationContext context(fakes::FakePlatform& platform) {
        return parts.context(platform.platform(), log);
    }

    fakes::FakePlatform test;
    // Declared after test because the log is built from test's files and clock, which must already
    // exist.
    TLogFile log{test.files, test.clock, test.text()};
    testsupport::ContextParts parts;
};

// A fresh manager has fixed names and ports, empty paths and addresses, the context's log, and is
// not running.
TEST_F(PortRelayManagerTest, StartsWithItsDefaults) {
    PortRelayManager bridge(context(test));
    EXPECT_EQ(bridge.name, "PortRelay");
    EXPECT_EQ(bridge.virtualPort, "COM10");
    EXPECT_EQ(bridge.virtualPortOut, "COM11");
    EXPECT_EQ(bridge.installDir, "");
    EXPECT_EQ(bridge.ipAddress, "");
    EXPECT_EQ(bridge.cmdPath, "");
    EXPECT_EQ(bridge.log, &log);
    EXPECT_FALSE(bridge.running);
}

// installed is true exactly when the service key opens under LocalMachine, whether or not the
// service manager knows the service. A refused open counts as not installed.
TEST_F(PortRelayManagerTest, InstalledComesFromTheServiceKeyNotTheScm) {
    struct Row {
        const char* name;
        bool key;
        bool service;
        uint32_t refuse;
        bool installed;
    };
    const std::vector<Row> rows = {
        {"key and service", true, true, 0, true},
        {"key only", true, false, 0, true},
        {"service only", false, true, 0, false},
        {"key refused", true, true, platform::err::kAccessDenied, false},
    };
    // A fresh platform for each row, so keys and refusals do not carry over.
    for (const auto& row : rows) {
        fakes::FakePlatform t;
        if (row.key) {
            t.registry.createKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey);
        }
        if (row.service) {
            t.services.addService("PortRelay");
        }
        if (row.refuse) {
            t.registry.refuseOpen(platform::RegRoot::LocalMachine, kPortRelayServiceKey,
                                  row.refuse);
        }
        PortRelayManager bridge(context(t));
        EXPECT_EQ(bridge.installed, row.installed) << row.name;
    }
}

// installed is read once, when the object is made: removing the key afterwards leaves the earlier
// object's flag true.
TEST_F(PortRelayManagerTest, InstalledIsFixedAtConstruction) {
    test.registry.createKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey);
    PortRelayManager before(context(test));
    test.registry.removeKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey);
    PortRelayManager after(context(test));
    EXPECT_TRUE(before.installed);
    EXPECT_FALSE(after.installed);
}

}  // namespace
