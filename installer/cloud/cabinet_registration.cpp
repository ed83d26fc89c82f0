/*
 * Registers a device with a user's account through two services. registerInCabinet makes sure the
 * device is found, gets a code for the email from the cabinet, reads the device's identity, runs
 * the hub handshake and register calls, and finally writes the registration to the device. The
 * chain stops at the first failing step and maps it to a CabinetResult. Both services take JSON
 * posts through CloudContext's HTTP client with different authorization headers, and failures go
 * to its log. cabinetMessage and hubMessage turn the results into text for the user.
 */
#include "installer/cloud/cabinet_registration.h"

#include <variant>

#include "installer/cloud/base64.h"
#include "installer/cloud/cloud_request.h"
#include "installer/device/device.h"
#include "installer/services/printer_search.h"

namespace {

constexpr const char* kCabinetPath = "/api/devices/register";
constexpr const char* kHandshakePath = "/velmoraf/handshake/v2";
constexpr const char* kRegisterPath = "/velmoraf/register/v1";
// The "code" value of a 400 reply that means the email was refused.
constexpr const char* kRejectedAddress = "E_VALIDATION_FAILED";

// What went wrong, for the log: the status or the connection failure, never a header.
std::string failureText(const platform::HttpOutcome& outcome) {
    // A transport failure gives its message; otherwise the outcome is a response, and only its
    // status is shown.
    if (const auto* error = std::get_if<platform::HttpError>(&outcome)) {
        return error->message;
    }
    return "status " + std::to_string(std::get<platform::HttpResponse>(outcome).status);
}

}  // namespace

// NoConnection, and any value outside the listed ones, falls through to the final return.
std::string cabinetMessage(CabinetResult result) {
    switch (result) {
        case CabinetResult::Ok:
            return "OK";
        case CabinetResult::DeviceUnavailable:
            return "Устойство не доступно. Проверьте подключение устройства и попробуйте еще раз.";
        case CabinetResult::InvalidEmail:
            return "Некорректный адрес электронной почты.";
        case CabinetResult::NoConnection:
            break;
    }
    return "Нет связи с кабинетом. Попробуйте позже.";
}

std::string hubMessage(HubResult result) {
    // Any result but Accepted gives the same generic text.
    return result == HubResult::Accepted ? "OK" : "Что-то пошло не так. Попробуйте позже.";
}

CabinetResult cabinetRegisterDevice(const CloudContext& cloud, const std::string& email,
                                    std::string& code) {
    platform::HttpRequest request =
        jsonPost(cloud.settings, serviceUrl(cloud.settings.cabinetBaseUrl, kCabinetPath),
                 Json{{"email", email}});
    // The cabinet takes its credential under the "Application" scheme, not Basic.
    request.headers.emplace_back("authorization",
                                 "Application " + cloud.settings.cabinetCredential);
    const platform::HttpOutcome outcome = cloud.http.send(request);
    if (const auto* response = std::get_if<platform::HttpResponse>(&outcome)) {
        const auto reply = parseJsonObject(response->body);
        // A 2xx reply counts only when it carries a text "code"; one without it is treated as no
        // connection.
        if (isSuccessStatus(response->status)) {
            if (const auto text = reply ? memberText(*reply, "code") : std::nullopt) {
                code = *text;
                return CabinetResult::Ok;
            }
            cloud.log.writeLine("cabinet registration error: the reply has no code");
            return CabinetResult::NoConnection;
        }
        // Only a 400 whose "code" is kRejectedAddress means InvalidEmail; any other status or a
        // transport error falls through to NoConnection.
        if (response->status == 400 && reply && stringMember(*reply, "code") == kRejectedAddress) {
            cloud.log.writeLine("cabinet registration: the address was rejected");
            return CabinetResult::InvalidEmail;
        }
    }
    cloud.log.writeLine("cabinet registration error: " + failureText(outcome));
    return CabinetResult::NoConnection;
}

HubResult hubPost(const CloudContext& cloud, const std::string& url, const Json& body,
                  std::string& reply) {
    platform::HttpRequest request = jsonPost(cloud.settings, url, body);
    // Sent with the first request rather than after a challenge.
    request.headers.emplace_back("Authorization", "Basic " + base64(cloud.settings.hubUser + ":" +
                                                                    cloud.settings.hubPassword));
    const platform::HttpOutcome outcome = cloud.http.send(request);
    const auto* response = std::get_if<platform::HttpResponse>(&outcome);
    // reply holds the body even on failure, and is empty when no response arrived.
    reply = response ? response->body : std::string();
    if (response && isSuccessStatus(response->status)) {
        const auto document = parseJsonObject(response->body);
        // Acceptance needs both a 2xx status and a JSON object whose "result" is "OK"; a 2xx
        // without it is logged with its status like any other failure.
        if (document && stringMember(*document, "result") == "OK") {
            return HubResult::Accepted;
        }
    }
    cloud.log.writeLine("hub request error: " + url + ": " + failureText(outcome));
    return HubResult::Refused;
}

HubResult hubHandshake(const CloudContext& cloud, const std::string& uniqueId) {
    Json methods = Json::object();
    // The body lists method names with version strings under data.methods.out, an empty
    // data.methods.in, and the device's id as uuid.
    methods["out"] = Json{{"handshake", "2"}, {"register", "1"}, {"who_am_i", "1"}};
    methods["in"] = Json::object();
    Json body = Json::object();
    body["data"] = Json{{"methods", methods}};
    body["uuid"] = uniqueId;
    std::string reply;
    return hubPost(cloud, serviceUrl(cloud.settings.hubBaseUrl, kHandshakePath), body, reply);
}

HubResult hubRegister(const CloudContext& cloud, const std::string& uniqueId,
                      const std::string& cabinetCode, const std::string& modelId,
                      const std::string& modelText) {
    Json data = Json::object();
    // The cabinet code goes to the hub as "pin", next to the model's id and its readable text.
    data["model"] = Json{{"model", modelId}, {"readable_model", modelText}};
    data["pin"] = cabinetCode;
    Json body = Json::object();
    body["data"] = std::move(data);
    body["uuid"] = uniqueId;
    std::string reply;
    return hubPost(cloud, serviceUrl(cloud.settings.hubBaseUrl, kRegisterPath), body, reply);
}

CabinetResult registerInCabinet(const CloudContext& cloud, Device& device, TaskSink& sink,
                                const std::string& email) {
    // A search runs only for a device not found yet; a failed search means no cabinet request is
    // made at all.
    if (!device.found) {
        if (!searchPrinter(device.context().withSink(sink), device).ok()) {
            return CabinetResult::DeviceUnavailable;
        }
    }
    std::string code;
    if (const CabinetResult registered = cabinetRegisterDevice(cloud, email, code);
        registered != CabinetResult::Ok) {
        return registered;
    }
    std::string uniqueId;
    std::string modelId;
    std::string modelText;
    // The device is read only after the cabinet has given a code, so a device that cannot be read
    // here still leaves a code issued.
    if (!device.ReadCabinetData(uniqueId, modelId, modelText)) {
        return CabinetResult::DeviceUnavailable;
    }
    // The steps short-circuit in this order, and a failed write to the device is reported as
    // NoConnection as well.
    if (hubHandshake(cloud, uniqueId) != HubResult::Accepted ||
        hubRegister(cloud, uniqueId, code, modelId, modelText) != HubResult::Accepted ||
        !device.WriteCabinetRegistration()) {
        return CabinetResult::NoConnection;
    }
    return CabinetResult::Ok;
}
