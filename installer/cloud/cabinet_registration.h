#pragma once

#include <string>

#include "installer/cloud/cloud_context.h"
#include "installer/cloud/json_text.h"
#include "installer/context/task_sink.h"

class Device;

// The outcome of a cabinet registration, each with the text the user sees.
enum class CabinetResult {
    Ok,
    DeviceUnavailable,  // printer not found, also after a new search; its data could not be read
    InvalidEmail,       // the cabinet service rejected the address (400, "E_VALIDATION_FAILED")
    NoConnection,       // any other failure of the cabinet, of the hub or of the registration mark
};

// "OK" for Ok, otherwise the Russian message shown in the error dialog.
std::string cabinetMessage(CabinetResult result);

// Whether the hub accepted a request: its reply was a JSON object with "result":"OK".
enum class HubResult { Accepted, Refused };

// "OK" when accepted, else "Что-то пошло не так. Попробуйте позже." (never shown to the user).
std::string hubMessage(HubResult result);

// Registers the device for the e-mail address (sent exactly as typed) with the cabinet service:
// POST "/api/devices/register", "authorization: Application <credential>", {"email":...}. On a
// success status whose reply is a JSON object with a number or string "code", stores that code's
// text form (digits, or the string with its quotation marks) in code and returns Ok. A 400 whose
// body is a JSON object with "code":"E_VALIDATION_FAILED" is InvalidEmail; every other failure
// NoConnection, with code unchanged. One log line names a failure; the credential and the address
// are never logged.
[[nodiscard]] CabinetResult cabinetRegisterDevice(const CloudContext& cloud,
                                                  const std::string& email, std::string& code);

// POSTs a JSON body to a hub address with Basic authorization (the hub user and password of the
// settings, never logged). reply receives the reply's body (empty without one). Accepted only when
// the status is a success and the reply is a JSON object whose "result" is the string "OK".
[[nodiscard]] HubResult hubPost(const CloudContext& cloud, const std::string& url, const Json& body,
                                std::string& reply);

// {"data":{"methods":{"out":{"handshake":"2","register":"1","who_am_i":"1"},"in":{}}},
//  "uuid":<unique identifier>} to "/velmoraf/handshake/v2".
[[nodiscard]] HubResult hubHandshake(const CloudContext& cloud, const std::string& uniqueId);

// {"data":{"model":{"model":<model identifier>,"readable_model":<readable model name>},
//  "pin":<cabinet code>},"uuid":<unique identifier>} to "/velmoraf/register/v1".
[[nodiscard]] HubResult hubRegister(const CloudContext& cloud, const std::string& uniqueId,
                                    const std::string& cabinetCode, const std::string& modelId,
                                    const std::string& modelText);

// The whole registration, strictly in order: a search when the printer is not found yet; the
// cabinet registration; the printer's cabinet data (0xA7); the hub's handshake and registration;
// the printer's registration mark (0xA8). Stops at the first failure without undoing earlier
// steps. The search reports its status texts and progress to sink. Runs in the caller's thread;
// the device must not be used by a task meanwhile.
[[nodiscard]] CabinetResult registerInCabinet(const CloudContext& cloud, Device& device,
                                              TaskSink& sink, const std::string& email);
