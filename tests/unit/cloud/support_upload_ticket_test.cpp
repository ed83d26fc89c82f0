// What the upload does with the hub's ticket: where it sends the log, and how the access value
// joins the address. The hub is a fake peer that gives the ticket of each row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "installer/cloud/json_text.h"
#include "installer/cloud/support_upload.h"
#include "platform/zip/zip_reader.h"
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

    // Files written so far: the archive is made in memory, so none ever is.
    size_t filesWritten() const {
        const auto changes = test.files.changes();
        return std::count_if(changes.begin(), changes.end(), [](const std::string& change) {
            return change.rfind("write ", 0) == 0;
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
        const size_t before = http.requests().size();
        const size_t putsBefore = puts().size();
        hubGives(row.url, "k");

        const SupportUploadOutcome outcome = sendLogToSupport(test.platform(), settings, kLogPath);
        EXPECT_EQ(outcome.code.has_value(), row.sent);
        EXPECT_EQ(outcome.refusal.empty(), row.sent) << outcome.refusal;
        EXPECT_EQ(puts().size() - putsBefore, row.sent ? 1u : 0u);
        EXPECT_EQ(http.requests().size() - before, row.sent ? 2u : 1u);
        EXPECT_EQ(filesWritten(), 0u);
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

// The log lies where a standard user may plant links (the current directory): what is uploaded
// is the log or nothing, never a file a link or a second name leads to; the archive is made in
// memory (no "log.zip" beside the log to swap between its writing and reading).
TEST_F(SupportUploadTicket, OnlyTheLogItselfIsUploadedAndNoFileIsWritten) {
    const std::string secret = "C:\\Windows\\System32\\config\\secret.txt";
    const std::string otherFolder = "C:\\Users\\other";
    struct Row {
        const char* name;
        std::function<void()> plant;
        bool sent;
    };
    // The removals below arrange the case: a file already gone is as good.
    const Row rows[] = {
        {"the log itself", [] {}, true},
        {"a hard link to another file",
         [&] {
             (void)test.files.removeFile(kLogPath);
             test.files.addHardLink(kLogPath, secret);
         },
         false},
        {"a symbolic link to another file",
         [&] {
             (void)test.files.removeFile(kLogPath);
             test.files.addLink(kLogPath, secret);
         },
         false},
        {"its folder a junction to another's folder",
         [&] {
             (void)test.files.removeTree("C:\\Work");
             test.files.addLink("C:\\Work", otherFolder);
         },
         false},
        {"missing", [&] { (void)test.files.removeFile(kLogPath); }, false},
    };
    hubGives(kStorage, "k");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // What the row before planted goes first (a link or second name, never what it leads to).
        (void)test.files.removeTree("C:\\Work");
        test.files.addFile(secret, "secret");
        test.files.addFile(otherFolder + "\\Velmora Installer.log", "another's log");
        test.files.addFile(kLogPath, "Поиск устройства\r\n");
        row.plant();
        const size_t putsBefore = puts().size();

        const SupportUploadOutcome outcome = sendLogToSupport(test.platform(), settings, kLogPath);
        EXPECT_EQ(outcome.code.has_value(), row.sent);
        ASSERT_EQ(puts().size() - putsBefore, row.sent ? 1u : 0u);
        if (row.sent) {
            auto archive = platform::zip::ZipReader::open(puts().back().body);
            ASSERT_TRUE(archive.ok()) << archive.message();
            ASSERT_EQ(archive->entries().size(), 1u);
            EXPECT_EQ(archive->entries()[0].name, "Velmora Installer.log");
            EXPECT_EQ(*archive->read("Velmora Installer.log"), "Поиск устройства\r\n");
        }
        EXPECT_EQ(filesWritten(), 0u);
        EXPECT_FALSE(test.files.exists("C:\\Work\\log.zip"));
        EXPECT_EQ(test.files.content(secret), "secret");
    }
}

// The log is closed around the upload; in that time a standard user may swap it for a link. It
// is opened again as at start-up, so the swap is refused and the log stays closed: nothing is
// appended to what the link leads to.
TEST_F(SupportUploadTicket, TheLogOpenedAgainAfterTheUploadIsNeverAnotherFile) {
    const std::string secret = "C:\\Windows\\win.ini";
    struct Row {
        const char* name;
        std::function<void()> swap;
        bool reopened;
    };
    // The removals below arrange the case: a file already gone is as good.
    const Row rows[] = {
        {"left as it was", [] {}, true},
        {"swapped for a hard link",
         [&] {
             (void)test.files.removeFile(kLogPath);
             test.files.addHardLink(kLogPath, secret);
         },
         false},
        {"swapped for a symbolic link",
         [&] {
             (void)test.files.removeFile(kLogPath);
             test.files.addLink(kLogPath, secret);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)test.files.removeFile(kLogPath);
        test.files.addFile(kLogPath, "");
        test.files.addFile(secret, "system");
        // The storage takes the PUT while the log is closed, and the swap happens then.
        http.setHandler([&](const platform::HttpRequest& request) {
            if (request.method == "PUT") {
                row.swap();
                return fakes::FakeHttp::reply(201, R"({"result":"OK"})");
            }
            Json ticket;
            ticket["url"] = kStorage;
            ticket["id"] = 7;
            ticket["parameters"]["_ssuk"] = "k";
            return fakes::FakeHttp::reply(200, jsonText(ticket));
        });
        TLogFile log{test.files, test.clock, test.text()};
        ASSERT_TRUE(log.open(kLogPath));
        log.writeLine("before");

        EXPECT_EQ(sendLogWithLogClosed(test.platform(), settings, log, kLogPath), "7");
        EXPECT_EQ(log.isOpen(), row.reopened);
        log.writeLine("after");
        EXPECT_EQ(test.files.content(secret), "system");
        log.close();
    }
}

}  // namespace
