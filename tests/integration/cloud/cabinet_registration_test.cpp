#include "installer/cloud/cabinet_registration.h"

#include <functional>
#include <map>

#include "emulator/virtual_printer.h"
#include "emulator/virtual_serial_ports.h"
#include "installer/device/device.h"
#include "platform/posix/posix_text.h"
#include "tests/integration/cloud/cloud_fixture.h"
#include "tests/support/serial_port_map.h"
#include "tests/support/test_context.h"

namespace {

using standin::Fault;
using standin::FaultKind;
using standin::Route;

const std::string kDeviceMessage =
    "Устойство не доступно. Проверьте подключение устройства и попробуйте еще раз.";
const std::string kNetworkMessage = "Нет связи с кабинетом. Попробуйте позже.";
const std::string kEmailMessage = "Некорректный адрес электронной почты.";

// The platform's HTTP client with a hook after every exchange.
class HookedHttp : public platform::HttpClient {
public:
    // inner_ is a reference, so the wrapped client must outlive this wrapper.
    explicit HookedHttp(platform::HttpClient& inner) : inner_(inner) {}
    platform::HttpOutcome send(const platform::HttpRequest& request) override {
        // The hook runs after the inner exchange is complete and before its outcome is returned.
        // That lets a test act between a cloud reply and the registration's next step.
        platform::HttpOutcome outcome = inner_.send(request);
        if (after) {
            after(request);
        }
        return outcome;
    }
    // Empty means no hook; fresh clears it.
    std::function<void(const platform::HttpRequest&)> after;

private:
    platform::HttpClient& inner_;
};

class CabinetRegistration : public cloudtest::CloudTest {
public:
    // Ports and text are handed to the test platform before fresh builds the Device. COM3 is
    // listed in the registry so the device search can find it. hooked must exist before fresh,
    // which clears its hook.
    void SetUp() override {
        CloudTest::SetUp();
        test.useSerialPorts(ports);
        test.useText(text);
        testsupport::listSerialPorts(test.registry, {{"\\Device\\Serial0", "COM3"}});
        hooked = std::make_unique<HookedHttp>(*http);
        fresh();
    }

    // Services, printer and device as at the start of a test.
    void fresh() {
        // Also called before each table row, so each row starts from these conditions.
        restartServices();
        // Replaces the whole printer configuration with a default one, which drops the error
        // answers that earlier rows set.
        printer.configure([](emulator::PrinterConfig& c) { c = emulator::PrinterConfig(); });
        printer.clearRecords();
        // Re-attaching undoes the rows that detach COM3.
        ports.attach("COM3", &printer);
        // A new Device starts not found, so every registration has to search first.
        device = std::make_unique<Device>(parts.context(test.platform(), log));
        // Clears the unplug hook so it cannot fire in later rows.
        hooked->after = nullptr;
    }

    // The CloudContext is built on each call, so the settings a row changes (timeout, credentials)
    // apply to that call. Search progress goes to pageSink, not the device's own sink.
    CabinetResult registerAs(const std::string& email) {
        return registerInCabinet(CloudContext{*hooked, settings, log}, *device, pageSink, email);
    }

    // What the cloud services were asked, as "route" names in order.
    std::vector<std::string> asked() const {
        // Cabinet requests are listed first and hub requests after them. Requests whose method and
        // path match no route are skipped.
        std::vector<std::string> routes;
        for (const auto* server : {cabinet.get(), hub.get()}) {
            for (const auto& r : server->requests()) {
                if (auto route = standin::routeOf(r.method, r.path)) {
                    routes.push_back(standin::routeName(*route));
                }
            }
        }
        return routes;
    }

    platform::PosixText text;
    emulator::VirtualSerialPorts ports{test.clock};
    emulator::VirtualPrinter printer{test.clock, text};
    testsupport::ContextParts parts;
    std::unique_ptr<Device> device;
    std::unique_ptr<HookedHttp> hooked;
    // The sink of the page task the registration runs on, apart from the device's own context.
    testsupport::RecordingSink pageSink;
};

// One success checks the call order, the printer mark "1", and that search status went to pageSink
// while the device's sink stayed empty.
TEST_F(CabinetRegistration, RegistersWithTheCabinetTheHubAndThePrinterInThatOrder) {
    EXPECT_EQ(registerAs("user@example.com"), CabinetResult::Ok);
    EXPECT_EQ(cabinetMessage(CabinetResult::Ok), "OK");
    EXPECT_TRUE(device->found);  // searched first, as it had not been found yet
    EXPECT_TRUE(pageSink.hasStatus("Поиск устройства")) << "the search reported elsewhere";
    EXPECT_TRUE(parts.sink.events.empty());
    EXPECT_EQ(asked(), (std::vector<std::string>{"cabinet", "handshake", "register"}));
    EXPECT_EQ(printer.cabinetMark(), "1");

    // at(0) throws when no request was recorded, so a missing call fails the test instead of
    // reading past the end.
    const auto registration = cabinet->requests(Route::Cabinet).at(0);
    EXPECT_EQ(registration.body, R"({"email":"user@example.com"})");
    EXPECT_EQ(registration.header("authorization"), "Application " + settings.cabinetCredential);
    EXPECT_EQ(registration.header("Accept"), "application/json");
    EXPECT_EQ(registration.header("Content-Type"), "application/json");
    EXPECT_EQ(registration.header("Content-Encoding"), "utf-8");
    EXPECT_EQ(registration.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");

    const auto handshake = hub->requests(Route::Handshake).at(0);
    EXPECT_EQ(
        handshake.body,
        R"({"data":{"methods":{"out":{"handshake":"2","register":"1","who_am_i":"1"},"in":{}}},"uuid":"0123456789ABCDEF"})");
    EXPECT_EQ(handshake.header("Authorization"),
              "Basic b3N0cmE6VHE4dlhuM0x3MkhwOVJ6NUtjN1liNE1mNkdkMUpzMEU=");
    const auto registered = hub->requests(Route::Register).at(0);
    EXPECT_EQ(
        registered.body,
        R"({"data":{"model":{"model":"57F","readable_model":"\u041E\u0441\u0442\u0440\u0430 \u041F\u0440\u0438\u043D\u0442 57 \u0424"},"pin":"482911"},"uuid":"0123456789ABCDEF"})");
    // Both hub calls carry the same Authorization value.
    EXPECT_EQ(registered.header("Authorization"), handshake.header("Authorization"));
}

// With a string-styled code, the pin holds that text including its quotation marks, escaped as \"
// inside the JSON string.
TEST_F(CabinetRegistration, AStringCodeReachesTheHubWithItsQuotationMarks) {
    cabinet->setCabinetCodeStyle(standin::IdStyle::String);
    EXPECT_EQ(registerAs("user@example.com"), CabinetResult::Ok);
    EXPECT_NE(hub->requests(Route::Register).at(0).body.find(R"("pin":"\"C482911\"")"),
              std::string::npos);
}

// The surrounding spaces are kept. Rejecting the address is left to the cabinet, after which
// neither the hub nor the printer is contacted.
TEST_F(CabinetRegistration, TheAddressIsSentAsTypedAndTheServiceDecides) {
    EXPECT_EQ(registerAs(" user@example.com "), CabinetResult::InvalidEmail);
    EXPECT_EQ(cabinetMessage(CabinetResult::InvalidEmail), kEmailMessage);
    EXPECT_EQ(cabinet->requests(Route::Cabinet).at(0).body, R"({"email":" user@example.com "})");
    EXPECT_EQ(asked(), (std::vector<std::string>{"cabinet"}));
    EXPECT_FALSE(printer.cabinetMark());
}

// Each row restores the fresh state, arranges one failure, and registers. It then checks the
// result, the result's message, the routes asked and the mark. No row leaves a mark.
TEST_F(CabinetRegistration, EveryFailureEndsInOneOfTheThreeMessages) {
    const struct {
        const char* name;
        std::function<void(CabinetRegistration&)> arrange;
        CabinetResult result;
        std::vector<std::string> asked;
        bool marked;
    } rows[] = {
        {"printer not found, also after a new search",
         [](CabinetRegistration& t) { t.ports.detach("COM3"); },
         CabinetResult::DeviceUnavailable,
         {},
         false},
        {"cabinet rejects the address",
         [](CabinetRegistration& t) {
             // A 400 carrying E_VALIDATION_FAILED gives InvalidEmail; a 400 with any other code
             // gives NoConnection in the next row.
             t.cabinet->setFault(Route::Cabinet, {FaultKind::Status400, "E_VALIDATION_FAILED"});
         },
         CabinetResult::InvalidEmail,
         {"cabinet"},
         false},
        {"cabinet answers 400 with another code",
         [](CabinetRegistration& t) {
             t.cabinet->setFault(Route::Cabinet, {FaultKind::Status400, "E_RATE_LIMITED"});
         },
         CabinetResult::NoConnection,
         {"cabinet"},
         false},
        {"cabinet answers 500",
         [](CabinetRegistration& t) {
             t.cabinet->setFault(Route::Cabinet, {FaultKind::Status500, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet"},
         false},
        {"cabinet reply is not JSON",
         [](CabinetRegistration& t) {
             t.cabinet->setFault(Route::Cabinet, {FaultKind::NonJson, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet"},
         false},
        {"cabinet reply has no code",
         [](CabinetRegistration& t) {
             t.cabinet->setFault(Route::Cabinet, {FaultKind::NotOk, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet"},
         false},
        {"cabinet refuses connections",
         [](CabinetRegistration& t) { t.cabinet->refuse(); },
         CabinetResult::NoConnection,
         {},
         false},
        {"cabinet never answers",
         [](CabinetRegistration& t) {
             // The receive timeout is cut to 300 ms so this row ends quickly. The held request is
             // freed by releaseHeld after the row.
             t.settings.httpReceiveTimeoutMs = 300;
             t.cabinet->setFault(Route::Cabinet, {FaultKind::NeverAnswer, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet"},
         false},
        {"cabinet credential refused",
         [](CabinetRegistration& t) { t.settings.cabinetCredential = "wrong"; },
         CabinetResult::NoConnection,
         {"cabinet"},
         false},
        {"printer unplugged after the cabinet request",
         [](CabinetRegistration& t) {
             // The hook captures the fixture by reference and unplugs the printer once the cabinet
             // exchange returns. The device was found before the request, and the hub is never
             // asked.
             t.hooked->after = [&t](const platform::HttpRequest&) { t.ports.detach("COM3"); };
         },
         CabinetResult::DeviceUnavailable,
         {"cabinet"},
         false},
        {"printer refuses the cabinet data",
         [](CabinetRegistration& t) {
             // The printer answers command 0xA7 with error 0x03, so registration stops before any
             // hub call.
             t.printer.configure([](emulator::PrinterConfig& c) { c.faults.errors[0xA7] = 0x03; });
         },
         CabinetResult::DeviceUnavailable,
         {"cabinet"},
         false},
        {"hub refuses the handshake",
         [](CabinetRegistration& t) {
             t.hub->setFault(Route::Handshake, {FaultKind::NotOk, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet", "handshake"},
         false},
        {"hub handshake answers 500",
         [](CabinetRegistration& t) {
             t.hub->setFault(Route::Handshake, {FaultKind::Status500, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet", "handshake"},
         false},
        {"hub password refused",
         [](CabinetRegistration& t) { t.settings.hubPassword = "wrong"; },
         CabinetResult::NoConnection,
         {"cabinet", "handshake"},
         false},
        {"hub accepts the handshake but rejects the registration",
         [](CabinetRegistration& t) {
             t.hub->setFault(Route::Register, {FaultKind::NotOk, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet", "handshake", "register"},
         false},
        {"hub registration reply is not JSON",
         [](CabinetRegistration& t) {
             t.hub->setFault(Route::Register, {FaultKind::NonJson, ""});
         },
         CabinetResult::NoConnection,
         {"cabinet", "handshake", "register"},
         false},
        {"hub unreachable",
         [](CabinetRegistration& t) { t.hub->refuse(); },
         CabinetResult::NoConnection,
         {"cabinet"},
         false},
        {"printer refuses the registration mark",
         [](CabinetRegistration& t) {
             // An error on 0xA8 comes after the hub registration. It yields NoConnection, not
             // DeviceUnavailable, and no mark is written.
             t.printer.configure([](emulator::PrinterConfig& c) { c.faults.errors[0xA8] = 0x03; });
         },
         CabinetResult::NoConnection,
         {"cabinet", "handshake", "register"},
         false},
    };
    // Maps each expected result to its message, so a wrong message fails even when the result is
    // right.
    const std::map<CabinetResult, std::string> messages = {
        {CabinetResult::DeviceUnavailable, kDeviceMessage},
        {CabinetResult::InvalidEmail, kEmailMessage},
        {CabinetResult::NoConnection, kNetworkMessage}};
    for (const auto& row : rows) {
        // Prefixes each failure with the row's name.
        SCOPED_TRACE(row.name);
        fresh();
        row.arrange(*this);
        const CabinetResult result = registerAs("user@example.com");
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(cabinetMessage(result), messages.at(row.result));
        EXPECT_EQ(asked(), row.asked);
        EXPECT_EQ(printer.cabinetMark().has_value(), row.marked);
        // Runs after every row and frees any request a NeverAnswer fault left waiting.
        cabinet->releaseHeld();
    }
}

// Two failures, one at the hub registration and one at the cabinet, both get logged. The log must
// report the status but contain neither the cabinet credential, the hub password nor the hub
// Authorization value. That value is checked without its trailing '=', so a shortened copy is
// caught too.
TEST_F(CabinetRegistration, CredentialsNeverReachTheLog) {
    hub->setFault(Route::Register, {FaultKind::Status500, ""});
    EXPECT_EQ(registerAs("user@example.com"), CabinetResult::NoConnection);
    cabinet->setFault(Route::Cabinet, {FaultKind::Status500, ""});
    EXPECT_EQ(registerAs("user@example.com"), CabinetResult::NoConnection);
    const std::string logged = logText();
    EXPECT_NE(logged.find("status 500"), std::string::npos);
    for (const std::string& secret :
         {settings.cabinetCredential, settings.hubPassword,
          std::string("b3N0cmE6VHE4dlhuM0x3MkhwOVJ6NUtjN1liNE1mNkdkMUpzMEU")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos);
    }
}

// Calls hubPost directly. A non-JSON reply still lands verbatim in reply and counts as Refused.
TEST_F(CabinetRegistration, HubPostKeepsTheReplyAndAcceptsOnlyResultOk) {
    std::string reply;
    const CloudContext context = cloud();
    EXPECT_EQ(hubPost(context, hub->baseUrl() + "/velmoraf/handshake/v2",
                      Json{{"data", Json::object()}, {"uuid", "1"}}, reply),
              HubResult::Accepted);
    EXPECT_EQ(reply, R"({"result":"OK"})");
    hub->setFault(Route::Handshake, {FaultKind::NonJson, ""});
    EXPECT_EQ(hubPost(context, hub->baseUrl() + "/velmoraf/handshake/v2", Json::object(), reply),
              HubResult::Refused);
    EXPECT_EQ(reply, "<html><body>Service temporarily unavailable</body></html>");
    EXPECT_EQ(hubMessage(HubResult::Refused), "Что-то пошло не так. Попробуйте позже.");
}

}  // namespace
