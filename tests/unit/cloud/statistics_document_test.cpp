/*
 * Checks makeStatisticsReport, which turns a Statistics record into a report: the hub URL from
 * Settings plus a JSON body. The body holds the install uuid, a data object (hardware, install,
 * device, os, timestamp) and fixed model and version fields. The fixture fills the registry's
 * processor name, the memory size, one queued GUID, the hub base URL and the OS record. report()
 * then sets the step code and builds. Other tests cover readStatisticsHardware's fallback and
 * statisticsUrl's address rules.
 */
#include <gtest/gtest.h>

#include "installer/cloud/statistics.h"
#include "tests/fakes/fake_platform.h"

namespace {

using platform::RegRoot;

constexpr const char* kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

class StatisticsDocument : public ::testing::Test {
protected:
    StatisticsDocument() {
        test.registry.setString(RegRoot::LocalMachine, kProcessorKey, "ProcessorNameString",
                                "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
        test.system.setTotalPhysicalMemory(8589934592ull);
        // The body's uuid comes from this GUID without braces, so only one may be needed per
        // fixture.
        test.system.queueGuids({"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"});
        settings.hubBaseUrl = "https://hub.velmora.example";
        statistics.os.versionInfo = {10, 0, 19045, 2, ""};
        statistics.os.name = "Windows 10.2009 Professional x64";
    }

    // Sets the step on the shared record before building, so each report carries the step passed
    // here.
    StatisticsReport report(uint32_t step, const std::string& text) {
        statistics.stepCode = step;
        return makeStatisticsReport(test.platform(), settings, statistics, text);
    }

    fakes::FakePlatform test;
    Settings settings;
    Statistics statistics;
};

TEST_F(StatisticsDocument, BeforeAPrinterWasFoundIsByteExactAndPlainAscii) {
    statistics.exitCode = 0;
    const StatisticsReport r = report(4, "Поиск устройства, Начало.");
    EXPECT_EQ(r.stepCode, 4u);
    EXPECT_EQ(r.url, "https://hub.velmora.example:443/velmora_updater/stats");
    // The timestamp is the fake clock's default local time, because this test sets none.
    EXPECT_EQ(
        r.body,
        R"({"uuid":"6F9619FF-8B86-D011-B42D-00C04FC964FF","data":{"hardware":{"processorNameString":"Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz","memoryTotalPhys":"8589934592"},)"
        R"("install":{"exitCode":"0","currentStep":{"id":"4","text":"\u041F\u043E\u0438\u0441\u043A \u0443\u0441\u0442\u0440\u043E\u0439\u0441\u0442\u0432\u0430, \u041D\u0430\u0447\u0430\u043B\u043E."},"version":"1.7.28.0"},)"
        R"("device":{"modelName":"","biosVersion":""},)"
        R"("os":{"majorVersion":"10","minorVersion":"0","buildNumber":"19045","architecture":"0","name":"Windows 10.2009 Professional x64"},)"
        R"("timestamp":"2026-12-11 14:03:07"},)"
        R"("version":"100.1.670.0","model":"velmora_updater","readable_model":"velmora_updater","kkt_model":"velmora_updater","kkt_readable_model":"velmora_updater"})");
    // Every non-ASCII character of the step text has been escaped, so each byte of the body is
    // below 0x80.
    for (unsigned char c : r.body) {
        ASSERT_LT(c, 0x80);
    }
}

TEST_F(StatisticsDocument, AfterAPrinterWasFoundCarriesItAndTheAccumulatedExitCode) {
    statistics.modelName = "Остра Принт 57 Ф";
    statistics.firmwareVersion = "565.1.0";
    statistics.exitCode = 5;
    // Single-digit fields come out zero-padded in the timestamp, for example month 2 as "02" and
    // second 9 as "09".
    test.clock.setLocalTime({2025, 2, 3, 9, 5, 9, 0});
    const StatisticsReport r = report(41, "Выход");
    const auto document = parseJsonObject(r.body);
    ASSERT_TRUE(document);
    EXPECT_NE(
        r.body.find(
            R"("install":{"exitCode":"5","currentStep":{"id":"41","text":"\u0412\u044B\u0445\u043E\u0434"},"version":"1.7.28.0"})"),
        std::string::npos);
    EXPECT_NE(
        r.body.find(
            R"("device":{"modelName":"\u041E\u0441\u0442\u0440\u0430 \u041F\u0440\u0438\u043D\u0442 57 \u0424","biosVersion":"565.1.0"})"),
        std::string::npos);
    EXPECT_EQ((*document)["data"]["timestamp"], "2025-02-03 09:05:09");
}

TEST_F(StatisticsDocument, NumbersAreStringsInTheirSignedOrUnsignedForm) {
    // 0xFFFFFFFF is written in signed form, as "-1", while the same value as majorVersion stays
    // unsigned ("4294967295").
    statistics.exitCode = 0xFFFFFFFFu;  // every mapped value folded in
    statistics.os.versionInfo = {4294967295u, 1, 2, 2, ""};
    // Architecture is signed, so -1 is written as "-1".
    statistics.os.architecture = -1;
    statistics.os.name = "";
    const auto document = *parseJsonObject(report(34, "Кабинет, Информация.").body);
    EXPECT_EQ(document["data"]["install"]["exitCode"], "-1");
    EXPECT_EQ(document["data"]["install"]["currentStep"]["id"], "34");
    EXPECT_EQ(document["data"]["os"]["majorVersion"], "4294967295");
    EXPECT_EQ(document["data"]["os"]["architecture"], "-1");
}

// The processor name falls back to "Unknown" in three cases: the key is missing, the key lacks the
// value, or the value is a DWORD. The memory size is read whatever happens to the name.
TEST_F(StatisticsDocument, ProcessorIsUnknownWithoutItsNameOrItsKey) {
    test.registry.removeKey(RegRoot::LocalMachine, kProcessorKey);
    EXPECT_EQ(readStatisticsHardware(test.registry, test.system).processorName, "Unknown");
    test.registry.createKey(RegRoot::LocalMachine, kProcessorKey);
    test.registry.setString(RegRoot::LocalMachine, kProcessorKey, "Identifier", "x86 Family 6");
    EXPECT_EQ(readStatisticsHardware(test.registry, test.system).processorName, "Unknown");
    test.registry.setDword(RegRoot::LocalMachine, kProcessorKey, "ProcessorNameString", 7);
    EXPECT_EQ(readStatisticsHardware(test.registry, test.system).processorName, "Unknown");
    EXPECT_EQ(readStatisticsHardware(test.registry, test.system).totalPhysicalMemory,
              8589934592ull);
}

// Rows show the rules: an https base without a port gains ":443", and an explicit port is kept
// without a default added. A settings path is kept and a trailing slash is not doubled. A base
// that cannot be parsed just gets "/velmora_updater/stats" appended.
TEST_F(StatisticsDocument, HubAddressKeepsASettingsPathAndNamesThePort) {
    const struct {
        const char* base;
        const char* url;
    } cases[] = {
        {"https://hub.velmora.example", "https://hub.velmora.example:443/velmora_updater/stats"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/velmora_updater/stats"},
        {"https://hub.example/api/", "https://hub.example:443/api/velmora_updater/stats"},
        {"not a url", "not a url/velmora_updater/stats"},
    };
    for (const auto& c : cases) {
        settings.hubBaseUrl = c.base;
        EXPECT_EQ(statisticsUrl(settings), c.url) << c.base;
    }
}

}  // namespace
