// What the upload does with the hub's ticket: where it sends the log, and how the access value
// joins the address. The hub is a fake peer that gives the ticket of each row.
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/cloud/json_text.h"
#include "installer/cloud/support_upload.h"
#include "tests/fakes/fake_http.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"

namespace {

constexpr const char* kLogPath = "C:\\Work\\Velmora Installer.log";
constexpr const char* kStorage = "https://storage.example/upload-7";

class SupportUploadTicket : public ::testing::Test {
protected:
    SupportUploadTicket() {
        test.useHttp(http);
        test.files.addFolder("C:\\Work");
        test.files.addFile(kLogPath, "Поиск устройства\r\n");
        settings.hubBaseUrl = "https://hub.example";
    }

    // The hub names this address and access value; the storage takes any PUT.
    void hubGives(const std::string& url, const std::string& ssuk) {
        http.setHandler([url, ssuk](const platform::HttpRequest& request) {
            if (request.method == "PUT") {
                return fakes::FakeHttp::reply(201, R"({"result":"OK"})");
            }
            Json ticket;
            ticket["url"] = url;
            ticket["id"] = 7;
            ticket["parameters"]["_ssuk"] = ssuk;
            return fakes::FakeHttp::reply(200, jsonText(ticket));
        });
    }

    std::vector<platform::HttpRequest> puts() const {
        std::vector<platform::HttpRequest> found;
        for (const auto& request : http.requests()) {
            if (request.method == "PUT") {
                found.push_back(request);
            }
        }
        return found;
    }

    // Archives written so far (the folder is joined with the host's separator).
    size_t archivesWritten() const {
        const auto changes = test.files.changes();
        return std::count_if(changes.begin(), changes.end(), [](const std::string& change) {
            return change.rfind("write ", 0) == 0 && change.size() > 7 &&
                   change.compare(change.size() - 7, 7, "log.zip") == 0;
        });
    }

    fakes::FakePlatform test;
    fakes::FakeHttp http;
    Settings settings;
};

TEST_F(SupportUploadTicket, TheLogGoesOnlyToAnHttpsAddress) {
    const struct {
        const char* url;
        bool sent;
    } rows[] = {
        {"https://storage.example/upload-7", true},
        {"HTTPS://storage.example:8443/upload-7", true},
        {"http://storage.example/upload-7", false},
        {"ftp://storage.example/upload-7", false},
        {"//storage.example/upload-7", false},
        {"storage.example/upload-7", false},
        {"https://user@storage.example/upload-7", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const size_t archivesBefore = archivesWritten();
        const size_t before = http.requests().size();
        const size_t putsBefore = puts().size();
        hubGives(row.url, "k");

        const SupportUploadOutcome outcome = sendLogToSupport(test.platform(), settings, kLogPath);
        EXPECT_EQ(outcome.code.has_value(), row.sent);
        EXPECT_EQ(outcome.refusal.empty(), row.sent) << outcome.refusal;
        EXPECT_EQ(puts().size() - putsBefore, row.sent ? 1u : 0u);
        EXPECT_EQ(http.requests().size() - before, row.sent ? 2u : 1u);
        EXPECT_EQ(archivesWritten() - archivesBefore, row.sent ? 1u : 0u);
        if (row.sent) {
            EXPECT_EQ(puts().back().url, std::string(row.url) + "?_ssuk=k");
        }
    }
}

TEST_F(SupportUploadTicket, ARefusedAddressIsLoggedAfterTheNewBanner) {
    hubGives("http://storage.example/upload-7", "k");
    TLogFile log{test.files, test.clock, test.text()};
    ASSERT_TRUE(log.open(kLogPath));
    log.writeLine("before");

    EXPECT_FALSE(sendLogWithLogClosed(test.platform(), settings, log, kLogPath));
    EXPECT_TRUE(puts().empty());
    const auto lines = testsupport::logEntries(test.files, kLogPath);
    const auto banners = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("START APPLICATION") != std::string::npos;
    });
    EXPECT_EQ(banners, 1);  // the one written when the log was opened again
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "send log refused: the upload address the hub named is not https://; nothing was "
              "sent");
}

// The access value is placed as the hub gave it when it may stand in a query as it is; otherwise
// it is percent-encoded as a whole.
TEST_F(SupportUploadTicket, TheAccessValueJoinsTheAddressAsGivenOrEncoded) {
    const struct {
        const char* name;
        std::string ssuk;
        std::string query;
    } rows[] = {
        {"letters and digits", "abc123", "abc123"},
        {"escapes of the hub's own", "ssuk-1+%2F=", "ssuk-1+%2F="},
        {"a lower-case escape", "a%2fb", "a%2fb"},
        {"every other query character", "!$&'()*+,;=:@/?-._~", "!$&'()*+,;=:@/?-._~"},
        {"empty", "", ""},
        {"a percent sign without digits", "50%", "50%25"},
        {"a percent sign before one digit", "%4", "%254"},
        {"a percent sign before non-digits", "%zz1", "%25zz1"},
        {"a blank", "a b", "a%20b"},
        {"a fragment mark", "a#b", "a%23b"},
        {"a line break", "a\r\nb", "a%0D%0Ab"},
        {"a quotation mark", "a\"b", "a%22b"},
        {"non-ASCII", "\xD0\x96", "%D0%96"},
        {"escapes beside a blank", "a%2F b", "a%252F%20b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        hubGives(kStorage, row.ssuk);
        EXPECT_TRUE(sendLogToSupport(test.platform(), settings, kLogPath).code);
        ASSERT_FALSE(puts().empty());
        EXPECT_EQ(puts().back().url, std::string(kStorage) + "?_ssuk=" + row.query);
    }
}

}  // namespace
