#include "installer/cloud/support_upload.h"

#include <openssl/evp.h>

#include "platform/zip/zip_reader.h"
#include "tests/integration/cloud/cloud_fixture.h"

namespace {

using standin::FaultKind;
using standin::Route;

// The archive path a file-based zip would use; it is watched both as a file and in the record of
// writes to prove no archive reaches disk.
constexpr const char* kArchivePath = "C:\\Work\\log.zip";
// Planted in SetUp under the current user's Velmora key and expected back verbatim in the ticket's
// query string.
constexpr const char* kUuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// MD5 by OpenSSL, apart from the code under test.
std::string referenceMd5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    // Upper-case hex, high nibble first, two characters per byte: a byte 0xA7 gives "A7", so the
    // 16 bytes of an MD5 give 32 characters.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

class SupportUpload : public cloudtest::CloudTest {
protected:
    // The log gets the opening banner, an entry later looked for inside the archive, and a
    // 3000-character line, so the archive is checked against a log of real size.
    void SetUp() override {
        CloudTest::SetUp();
        test.registry.setString(platform::RegRoot::CurrentUser, "Software\\Velmora", "uuid", kUuid);
        log.writeOpeningBanner();
        log.writeLine("Поиск устройства");
        log.writeLine(std::string(3000, 'x'));
    }

    // The code is the ticket's id on success; an empty optional stands for any failure.
    std::optional<std::string> upload() {
        return sendLogToSupport(test.platform(), settings, kLogPath).code;
    }

    // Scans the fake files' record of changes, so a write is caught even if the file were removed
    // or overwritten later.
    bool archiveWritten() const {
        for (const auto& change : test.files.changes()) {
            if (change == std::string("write ") + kArchivePath) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(SupportUpload, PutsTheZippedLogWhereTheTicketSaysAndReturnsItsId) {
    // Closed first, so the bytes read next are final and can be compared with the archive's entry.
    log.close();
    const std::string logBytes = *test.files.content(kLogPath);
    EXPECT_EQ(upload(), "1001");

    const auto tickets = hub->requests(Route::Ticket);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].target, std::string("/ostra/upload/v1?model=velmora_updater&uuid=") +
                                     kUuid + "&version=100.1.670.0");
    EXPECT_EQ(tickets[0].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    // header() gives an optional: the ticket request must carry no Content-Type at all.
    EXPECT_FALSE(tickets[0].header("Content-Type"));

    const auto uploads = hub->uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The archive is made in memory: no "log.zip" is written beside the log.
    EXPECT_FALSE(test.files.exists(kArchivePath));
    EXPECT_FALSE(archiveWritten());
    const std::string archive = uploads[0].body;
    EXPECT_EQ(uploads[0].etag, referenceMd5(archive));
    // 2592000 seconds is 30 days (30 × 86400).
    EXPECT_EQ(uploads[0].deleteAfter, "2592000");
    // The access value "ssuk-1001+%2F=" arrives as the hub gave it, its escape untouched.
    EXPECT_EQ(hub->requests(Route::Upload)[0].target, "/storage/upload-1001?_ssuk=ssuk-1001+%2F=");

    auto reader = platform::zip::ZipReader::open(archive);
    ASSERT_TRUE(reader.ok()) << reader.message();
    ASSERT_EQ(reader->entries().size(), 1u);
    EXPECT_EQ(reader->entries()[0].name, "Velmora Installer.log");
    EXPECT_EQ(reader->entries()[0].method, 8);  // deflated
    EXPECT_EQ(*reader->read("Velmora Installer.log"), logBytes);
}

TEST_F(SupportUpload, AStringIdKeepsItsQuotationMarks) {
    hub->setTicketIdStyle(standin::IdStyle::String);
    // The id is passed on as the JSON text holds it, quotes included.
    EXPECT_EQ(upload(), "\"T1001\"");
}

TEST_F(SupportUpload, AFailedTicketLeavesNoNewArchiveAndNothingIsPut) {
    // An old archive that each failure below must leave untouched.
    test.files.addFile(kArchivePath, "old archive");
    const struct {
        const char* name;
        FaultKind fault;
    } cases[] = {
        {"error status", FaultKind::Status500},
        {"not JSON", FaultKind::NonJson},
        {"no url", FaultKind::NotOk},
    };
    // Each fault is set in turn on the ticket route; any of them must yield no code.
    for (const auto& c : cases) {
        hub->setFault(Route::Ticket, {c.fault, ""});
        EXPECT_FALSE(upload()) << c.name;
    }
    // A refused connection is the fourth way the ticket can fail.
    hub->refuse();
    EXPECT_FALSE(upload()) << "refused";
    EXPECT_FALSE(archiveWritten());
    EXPECT_EQ(test.files.content(kArchivePath), "old archive");
    EXPECT_TRUE(hub->uploads().empty());
}

TEST_F(SupportUpload, AMissingLogOrARefusedPutFails) {
    hub->setFault(Route::Upload, {FaultKind::Status500, ""});
    // This call gets past the ticket, so one upload reaches the hub and fails there.
    EXPECT_FALSE(upload());
    EXPECT_EQ(hub->requests(Route::Upload).size(), 1u);
    hub->clearFaults();

    log.close();
    ASSERT_TRUE(test.files.removeFile(kLogPath));
    // With the log gone the call fails before any upload: the count stays at the one from above.
    EXPECT_FALSE(upload());
    EXPECT_EQ(hub->requests(Route::Upload).size(), 1u);
}

TEST_F(SupportUpload, TheLogIsClosedAroundTheUploadAndContinuesWithASecondBanner) {
    // Closes the log, uploads it and reopens it, which writes a second opening banner.
    const auto code = sendLogWithLogClosed(test.platform(), settings, log, kLogPath);
    EXPECT_EQ(code, "1001");
    log.writeLine("после отправки");
    const auto lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("START APPLICATION") != std::string::npos;
                            }),
              2);
    EXPECT_EQ(lines.back(), "после отправки");
    // The archive holds the log as it was when it was closed.
    auto reader = platform::zip::ZipReader::open(hub->uploads().at(0).body);
    ASSERT_TRUE(reader.ok());
    const std::string sent = *reader->read("Velmora Installer.log");
    EXPECT_EQ(sent.find("после отправки"), std::string::npos);
    EXPECT_NE(sent.find("Поиск устройства"), std::string::npos);

    // Even when the ticket fails, the log ends up open again.
    hub->setFault(Route::Ticket, {FaultKind::Status500, ""});
    EXPECT_FALSE(sendLogWithLogClosed(test.platform(), settings, log, kLogPath));
    EXPECT_TRUE(log.isOpen());
}

}  // namespace
