// CServiceManager on the real service control manager of wine, with the suite's tiny service.

#include <gtest/gtest.h>
#include <windows.h>

#include "installer/services/service_manager.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_services.h"
#include "tests/wine/wine_test_util.h"

namespace {

namespace svc = platform::svc;

class ServiceManagerWineTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "VelmoraStopTest_";
        name_ += winetest::uniqueSuffix();
        auto manager = services_.openManager(svc::kManagerAllAccess);
        ASSERT_TRUE(manager.ok()) << "OpenSCManagerW: code " << manager.code();
        std::string binary = "\"";
        binary += winetest::ownFolder();
        binary += "\\test_service.exe\"";
        auto created = (*manager)->createService(name_, name_, binary, svc::kDemandStart);
        ASSERT_TRUE(created.ok()) << "CreateServiceW: code " << created.code();
    }

    void TearDown() override {
        auto manager = services_.openManager(svc::kManagerAllAccess);
        if (!manager.ok()) {
            return;
        }
        auto service = (*manager)->openService(name_, svc::kServiceAllAccess);
        if (service.ok()) {
            // Clean-up of the test's service: a stop or removal that fails leaves it for the
            // next run's set-up, which removes it again.
            (void)(*service)->control(svc::kControlStop);
            Sleep(500);
            (void)(*service)->remove();
        }
    }

    // Polls the status through the wrapper until the state is reached or the bound is over.
    static bool waitFor(CServiceManager& m, uint32_t state, DWORD boundMs) {
        const ULONGLONG end = GetTickCount64() + boundMs;
        do {
            m.queryStatus();
            if (m.status.currentState == state) {
                return true;
            }
            Sleep(100);
        } while (GetTickCount64() < end);
        return false;
    }

    platform::Win32Services services_;
    platform::Win32Clock clock_;
    std::string name_;
};

TEST_F(ServiceManagerWineTest, OpenStopWaitAndDelete) {
    CServiceManager m(services_, clock_, name_, 30'000);
    ASSERT_TRUE(m.scmOpen) << "lastError " << m.lastError;
    ASSERT_TRUE(m.openService()) << "lastError " << m.lastError;
    EXPECT_TRUE(m.queryConfig());
    EXPECT_NE(m.config.binaryPath.find("test_service.exe"), std::string::npos);

    // Stopping a service that is not running sends nothing.
    EXPECT_FALSE(m.stopService());
    EXPECT_EQ(m.lastError, CServiceManager::kNotRunningError);

    ASSERT_TRUE(m.startService()) << "lastError " << m.lastError;
    ASSERT_TRUE(waitFor(m, svc::kStateRunning, 20'000));

    EXPECT_TRUE(m.stopService()) << "lastError " << m.lastError;
    EXPECT_FALSE(m.running);
    m.queryStatus();
    EXPECT_EQ(m.status.currentState, svc::kStateStopped);

    EXPECT_TRUE(m.deleteService());
    EXPECT_FALSE(m.deleteService());

    CServiceManager after(services_, clock_, name_, 30'000);
    EXPECT_FALSE(after.openService());
    EXPECT_TRUE(after.lastError == 1060u || after.lastError == 1072u) << after.lastError;
}

TEST_F(ServiceManagerWineTest, MissingServiceReports1060) {
    CServiceManager m(services_, clock_, name_ + "_missing", 30'000);
    EXPECT_FALSE(m.openService());
    EXPECT_EQ(m.lastError, 1060u);
}

}  // namespace
