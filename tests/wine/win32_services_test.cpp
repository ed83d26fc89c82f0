#include "platform/win32/win32_services.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/wine/wine_test_util.h"

namespace {

namespace err = platform::err;
namespace svc = platform::svc;
using platform::Service;
using platform::ServiceManagerHandle;
using platform::Win32Services;

constexpr int kStartBoundMs = 20000;
constexpr int kStopBoundMs = 20000;
constexpr uint32_t kDatabaseLocked = 1055;
constexpr ULONGLONG kStartRetryMs = 60000;

// Creates the test service under a name of its own; whatever a failed test leaves behind is
// stopped and deleted afterwards.
class Win32ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "VelmoraTestSvc_";
        name_ += winetest::uniqueSuffix();
        // Quoted, as a path with blanks must be.
        const std::string program = winetest::ownFolder() + "\\test_service.exe";
        binary_.push_back('"');
        binary_.append(program);
        binary_.push_back('"');
        auto manager = services_.openManager(svc::kManagerAllAccess);
        ASSERT_TRUE(manager.ok()) << "OpenSCManagerW: code " << manager.code();
        manager_ = std::move(manager).value();
    }

    void TearDown() override {
        if (!manager_) {
            return;
        }
        auto service = manager_->openService(name_, svc::kServiceAllAccess);
        if (service.ok()) {
            // Clean-up of the test's service: a stop or removal that fails leaves it for the
            // next run's set-up, which removes it again.
            (void)(*service)->control(svc::kControlStop);
            waitForState(**service, svc::kStateStopped, kStopBoundMs);
            (void)(*service)->remove();
        }
    }

    // Polls until the state is reached, pausing by the service's wait hint (at least 50 ms, at
    // most 1 s). Returns the last state seen.
    static uint32_t waitForState(Service& service, uint32_t state, int boundMs) {
        uint32_t seen = 0;
        for (int waited = 0; waited <= boundMs;) {
            auto status = service.queryStatus();
            if (!status.ok()) {
                return 0;
            }
            seen = status->currentState;
            if (seen == state) {
                return seen;
            }
            const int pause = static_cast<int>(std::clamp<uint32_t>(status->waitHint, 50, 1000));
            Sleep(static_cast<DWORD>(pause));
            waited += pause;
        }
        return seen;
    }

    Win32Services services_;
    std::unique_ptr<ServiceManagerHandle> manager_;
    std::string name_;
    std::string binary_;
};

TEST_F(Win32ServicesTest, CreateQueryStartStopRemove) {
    auto created =
        manager_->createService(name_, "Velmora test service", binary_, svc::kDemandStart);
    ASSERT_TRUE(created.ok()) << "CreateServiceW: code " << created.code();
    std::unique_ptr<Service> service = std::move(created).value();

    auto config = service->queryConfig();
    ASSERT_TRUE(config.ok()) << "code " << config.code();
    EXPECT_EQ(svc::kOwnProcess, config->serviceType & svc::kOwnProcess);
    EXPECT_EQ(svc::kDemandStart, config->startType);
    EXPECT_EQ(binary_, config->binaryPath);
    EXPECT_EQ("Velmora test service", config->displayName);
    EXPECT_GT(config->bytesNeeded, 36u);

    auto stopped = service->queryStatus();
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(svc::kStateStopped, stopped->currentState);
    EXPECT_EQ(err::kServiceNotActive, service->control(svc::kControlStop).code());

    auto duplicate = manager_->createService(name_, "again", binary_, svc::kDemandStart);
    EXPECT_EQ(err::kServiceExists, duplicate.code());

    // Right after a prefix is made, wine's SCM is still starting the prefix's own services: it
    // holds the database lock (1055) or fails to start ours in time (1053). Windows behaves the
    // same during boot. Both pass once the system has settled, so retry within a bound.
    const ULONGLONG startedAt = GetTickCount64();
    platform::Status started = service->start();
    while ((started.code() == kDatabaseLocked || started.code() == err::kRequestTimeout) &&
           GetTickCount64() - startedAt < kStartRetryMs) {
        Sleep(500);
        started = service->start();
    }
    ASSERT_TRUE(started.ok()) << "StartServiceW: code " << started.code()
                              << (started.code() == err::kRequestTimeout
                                      ? " (the SCM could not start the service in time; a fresh "
                                        "prefix may still be initialising: run wineserver -w "
                                        "after wineboot)"
                                      : "");
    const uint32_t state = waitForState(*service, svc::kStateRunning, kStartBoundMs);
    ASSERT_EQ(svc::kStateRunning, state)
        << "the service did not report RUNNING within " << kStartBoundMs << " ms";

    auto stopping = service->control(svc::kControlStop);
    ASSERT_TRUE(stopping.ok()) << "ControlService: code " << stopping.code();
    EXPECT_TRUE(stopping->currentState == svc::kStateStopPending ||
                stopping->currentState == svc::kStateStopped)
        << "state " << stopping->currentState;
    if (stopping->currentState == svc::kStateStopPending) {
        EXPECT_GT(stopping->waitHint, 0u);
    }
    EXPECT_EQ(svc::kStateStopped, waitForState(*service, svc::kStateStopped, kStopBoundMs))
        << "the service did not stop within " << kStopBoundMs << " ms";

    ASSERT_TRUE(service->remove().ok());
    // The handle still refers to the service, now marked for deletion.
    EXPECT_EQ(err::kServiceMarkedForDelete, service->remove().code());
    service.reset();

    // Deleted once the last handle is closed, the one its process held while it ended included:
    // that may come a moment after STOPPED.
    const ULONGLONG removedAt = GetTickCount64();
    // Each handle opened here is closed again at once (the temporary goes).
    uint32_t reopenCode = manager_->openService(name_, svc::kServiceAllAccess).code();
    while (reopenCode == 0 && GetTickCount64() - removedAt < kStopBoundMs) {
        Sleep(200);
        reopenCode = manager_->openService(name_, svc::kServiceAllAccess).code();
    }
    EXPECT_EQ(err::kServiceDoesNotExist, reopenCode);
}

TEST_F(Win32ServicesTest, OpeningAMissingServiceGives1060) {
    auto service = manager_->openService(name_, svc::kServiceAllAccess);
    EXPECT_EQ(err::kServiceDoesNotExist, service.code());
}

}  // namespace
