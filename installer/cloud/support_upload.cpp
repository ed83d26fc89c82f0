#include "installer/cloud/support_upload.h"

#include <variant>

#include "installer/cloud/cloud_request.h"
#include "installer/cloud/install_uuid.h"
#include "installer/cloud/json_text.h"
#include "platform/md5.h"
#include "platform/url.h"
#include "platform/zip/zip_writer.h"

namespace {

constexpr const char* kTicketPath = "/ostra/upload/v1";
constexpr const char* kDeleteAfterSeconds = "2592000";  // 30 days
constexpr const char* kRefusedAddress =
    "send log refused: the upload address the hub named is not https://; nothing was sent";

struct Ticket {
    std::string url;
    std::string ssuk;
    std::string code;
};

// The name after a path's last separator (either one).
std::string fileName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::optional<platform::HttpResponse> exchange(platform::HttpClient& http,
                                               const platform::HttpRequest& request) {
    platform::HttpOutcome outcome = http.send(request);
    auto* response = std::get_if<platform::HttpResponse>(&outcome);
    if (!response || !isSuccessStatus(response->status)) {
        return std::nullopt;
    }
    return std::move(*response);
}

std::optional<Ticket> requestTicket(platform::HttpClient& http, const Settings& settings,
                                    const std::string& uuid) {
    // The identifier comes from the registry: encoded, it cannot add parameters of its own.
    const std::string url = serviceUrl(settings.hubBaseUrl, kTicketPath) +
                            "?model=velmora_updater&uuid=" + platform::percentEncode(uuid) +
                            "&version=100.1.670.0";
    const auto reply = exchange(http, cloudRequest(settings, "GET", url));
    if (!reply) {
        return std::nullopt;
    }
    const auto document = parseJsonObject(reply->body);
    if (!document) {
        return std::nullopt;
    }
    Ticket ticket;
    auto storage = stringMember(*document, "url");
    auto code = memberText(*document, "id");
    const auto parameters = document->find("parameters");
    if (!storage || !code || parameters == document->end()) {
        return std::nullopt;
    }
    auto ssuk = stringMember(*parameters, "_ssuk");
    if (!ssuk) {
        return std::nullopt;
    }
    ticket.url = std::move(*storage);
    ticket.ssuk = std::move(*ssuk);
    ticket.code = std::move(*code);
    return ticket;
}

}  // namespace

SupportUploadOutcome sendLogToSupport(const platform::Platform& platform, const Settings& settings,
                                      const std::string& logPath) {
    const std::string uuid = getInstallUuid(platform.registry(), platform.system());
    const auto ticket = requestTicket(platform.http(), settings, uuid);
    if (!ticket) {
        return {};
    }
    // The log goes only where it travels encrypted to a verified host, whatever the hub names.
    const auto address = platform::parseUrl(ticket->url);
    if (!address || !address->secure) {
        return {std::nullopt, std::string(kRefusedAddress)};
    }

    // The log lies in a folder others may write (the current directory): it is read only as the
    // file of its own it must be, never through a link or a second name that would upload
    // another file. The archive is made in memory, so no file of it can be swapped between
    // writing and reading; what it holds, and so what the hub gets, is as before.
    const auto log = platform.files().readUnredirected(logPath);
    if (!log) {
        return {};
    }
    platform::zip::ZipWriter writer(platform.clock().now());
    if (!writer.addFile(fileName(logPath), *log)) {
        return {};
    }
    const std::string archive = writer.finish();
    const auto digest = platform::md5(archive);
    if (!digest) {
        return {};
    }

    // The access value goes as the hub gave it when it is already fit for a query (its escapes
    // are the hub's to keep); anything else is encoded, so it can neither end the query nor be
    // cut by a fragment.
    platform::HttpRequest put =
        cloudRequest(settings, "PUT", ticket->url + "?_ssuk=" + platform::queryValue(ticket->ssuk));
    put.headers.emplace_back("X-Delete-After", kDeleteAfterSeconds);
    put.headers.emplace_back("ETag", platform::md5Hex(*digest));
    put.body = archive;
    if (!exchange(platform.http(), put)) {
        return {};
    }
    return {ticket->code, {}};
}

std::optional<std::string> sendLogWithLogClosed(const platform::Platform& platform,
                                                const Settings& settings, TLogFile& log,
                                                const std::string& logPath) {
    log.close();
    SupportUploadOutcome outcome = sendLogToSupport(platform, settings, logPath);
    if (log.open(logPath)) {
        log.writeOpeningBanner();
        if (!outcome.refusal.empty()) {
            log.writeLine(outcome.refusal);
        }
    }
    return std::move(outcome.code);
}
