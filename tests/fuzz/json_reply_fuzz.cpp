// The cloud services' replies as the installer reads them: the cabinet's registration code, the
// hub's "result", the upload ticket; and the text form of whatever JSON object comes back.
// The first byte picks the reply's status, the rest is its body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/cloud/cabinet_registration.h"
#include "installer/cloud/json_text.h"
#include "installer/cloud/support_upload.h"
#include "installer/settings/settings.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_http.h"
#include "tests/fakes/fake_platform.h"

namespace {

constexpr std::array<int, 6> kStatuses = {200, 201, 204, 400, 404, 500};
constexpr const char* kLogPath = "C:\\work\\Velmora Installer.log";

// Every document that parses has a text form of plain ASCII that reads back as the same document.
void checkTextForm(const std::string& body) {
    const auto document = parseJsonObject(body);
    if (!document) {
        return;
    }
    const std::string text = jsonText(*document);
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7F) {
            std::abort();
        }
    }
    const auto again = parseJsonObject(text);
    if (!again || *again != *document) {
        std::abort();
    }
    for (const char* name : {"code", "id", "url", "result"}) {
        (void)memberText(*document, name);
        (void)stringMember(*document, name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int status = kStatuses[data[0] % kStatuses.size()];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    checkTextForm(body);

    fakes::FakeHttp http;
    http.setHandler(
        [&](const platform::HttpRequest&) { return fakes::FakeHttp::reply(status, body); });
    fakes::FakePlatform fake;
    fake.useHttp(http);
    fake.files.addFolder("C:\\work");
    const Settings settings;
    platform::PosixText text;
    TLogFile log(fake.files, fake.clock, text);
    if (!log.open(kLogPath)) {
        std::abort();
    }
    const CloudContext cloud{http, settings, log};

    std::string code = "unchanged";
    const CabinetResult cabinet = cabinetRegisterDevice(cloud, "a@b.c", code);
    const bool success = status >= 200 && status < 300;
    if ((cabinet == CabinetResult::Ok) != (code != "unchanged") ||
        (cabinet == CabinetResult::Ok && !success) ||
        (cabinet == CabinetResult::InvalidEmail && status != 400)) {
        std::abort();
    }
    if (hubHandshake(cloud, "uuid") == HubResult::Accepted && !success) {
        std::abort();
    }
    log.close();
    // The ticket and the PUT both get this reply: a code only for a well-formed ticket.
    const auto supportCode = sendLogToSupport(fake.platform(), settings, kLogPath).code;
    if (supportCode && !success) {
        std::abort();
    }
    return 0;
}
