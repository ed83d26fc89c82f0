#include "testbed/hub/hub_runner_options.h"

#include "emulator/option_parsing.h"

namespace standin {
namespace {

// Only the exact lower-case words are accepted. style is left untouched when the text is neither.
bool parseStyle(const std::string& text, IdStyle& style) {
    if (text == "number") {
        style = IdStyle::Number;
        return true;
    }
    if (text == "string") {
        style = IdStyle::String;
        return true;
    }
    return false;
}

// ROUTE=KIND or ROUTE=status400:CODE
bool parseFault(const std::string& text, std::map<Route, Fault>& faults) {
    // The route name runs up to the first '=' and the kind to the end. Text without '=' is
    // refused.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const auto route = routeFromName(text.substr(0, equals));
    std::string kindText = text.substr(equals + 1);
    Fault fault;
    const size_t colon = kindText.find(':');
    // Text after the first ':' is the status code and is cut off before the kind is looked up. For
    // example, "cabinet=status400:E_X" gives Cabinet, Status400 and code "E_X".
    if (colon != std::string::npos) {
        fault.code = kindText.substr(colon + 1);
        kindText.resize(colon);
    }
    const auto kind = faultFromName(kindText);
    // A code with any kind but status400 is refused, as in "stats=status500:X". Without a colon,
    // code keeps whatever Fault starts with.
    if (!route || !kind || (colon != std::string::npos && *kind != FaultKind::Status400)) {
        return false;
    }
    fault.kind = *kind;
    // A repeated --fault for one route replaces the earlier one. "ROUTE=none" is stored and acts
    // as no fault.
    faults[*route] = fault;
    return true;
}

}  // namespace

// args is a copy handed to takeOptions(); whatever remains in it afterwards is refused below.
bool parseHubRunnerOptions(std::vector<std::string> args, HubRunnerOptions& options,
                           std::string& error) {
    HubConfig& c = options.config;
    emulator::OptionTable table;
    table.flags["--help"] = &options.help;
    // The lambdas capture options and c by reference. The table is local to this call, so they
    // never outlive what they point at.
    table.values.emplace("--port", emulator::ValueOption(
                                       [&](const std::string& v) {
                                           return emulator::parseInteger(v, 0, 65535, options.port);
                                       },
                                       "--port takes a number from 0 to 65535"));
    table.values.emplace("--port-file", emulator::storeText(options.portFile));
    table.values.emplace("--certificate", emulator::storeText(c.certificateFile));
    table.values.emplace("--key", emulator::storeText(c.keyFile));
    table.values.emplace("--record", emulator::storeText(c.recordFile));
    table.values.emplace("--hub-user", emulator::storeText(c.hubUser));
    table.values.emplace("--hub-password", emulator::storeText(c.hubPassword));
    table.values.emplace("--cabinet-credential", emulator::storeText(c.cabinetCredential));
    table.values.emplace(
        "--ticket-id",
        emulator::ValueOption([&](const std::string& v) { return parseStyle(v, c.ticketId); },
                              "--ticket-id takes number or string"));
    table.values.emplace(
        "--cabinet-code",
        emulator::ValueOption([&](const std::string& v) { return parseStyle(v, c.cabinetCode); },
                              "--cabinet-code takes number or string"));
    table.values.emplace(
        "--fault",
        emulator::ValueOption([&](const std::string& v) { return parseFault(v, options.faults); },
                              "--fault takes ROUTE=KIND or ROUTE=status400:CODE (see --help)"));
    // Stops at the first unknown option or bad value, with takeOptions() filling error.
    if (!emulator::takeOptions(args, "", table, error)) {
        return false;
    }
    // No positional arguments are accepted; the first leftover one is named in the message.
    if (!args.empty()) {
        error = "unexpected argument " + args.front();
        return false;
    }
    // Either both --certificate and --key or neither. HTTPS needs the pair, and
    // HubStandIn::secure() looks only at the certificate.
    if (c.certificateFile.empty() != c.keyFile.empty()) {
        error = "--certificate and --key go together";
        return false;
    }
    return true;
}

std::string hubRunnerUsage() {
    return R"(usage: hub_standin_runner [options]

A stand-in for the statistics hub and the cloud cabinet service, on 127.0.0.1 only. It answers
  POST /velmora_updater/stats       statistics reports
  GET  /ostra/upload/v1             upload tickets (model, uuid, version in the query)
  PUT  /storage/<name>?_ssuk=...    the archive a ticket asked for ("ETag": MD5, upper-case hex)
  POST /velmoraf/handshake/v2       hub handshake (Basic authorization)
  POST /velmoraf/register/v1        hub registration (Basic authorization)
  POST /api/devices/register        cabinet registration ("authorization: Application <cred>")
  GET  /polzovatelskoe-soglashenie, /confidential   the cabinet site's pages
and prints "listening on <base URL>" once it accepts connections. It runs until SIGINT or SIGTERM.

Options:
  --port N                 listen on port N (default 0: any free port)
  --port-file FILE         write the chosen port to FILE once listening
  --certificate PEM --key PEM
                           serve HTTPS with this certificate (chain) and key; HTTP otherwise
                           (testbed/hub/make_test_certificate.sh makes a test authority and key)
  --record FILE            append every request to FILE as one JSON line:
                           {"method","target","path","headers":[[name,value],...],"body"}
                           ("bodyBase64" instead of "body" when the body is not UTF-8)
  --hub-user NAME --hub-password TEXT --cabinet-credential TEXT
                           the credentials demanded (default: the installer's defaults)
  --ticket-id number|string     a ticket's "id" as a JSON number (default) or string
  --cabinet-code number|string  a cabinet registration's "code" likewise
  --fault ROUTE=KIND       make a route fail (repeatable). ROUTE: stats, ticket, upload,
                           handshake, register, cabinet. KIND:
                             status400[:CODE]  400 with {"code":CODE} (default E_VALIDATION_FAILED)
                             status500         500
                             never-answer      read the request, answer nothing until released
                             non-json          200 with an HTML page
                             not-ok            200 with {"result":"ERROR"}
                             none              behave normally
  --help                   this text

Control addresses (not recorded), for scripts while it runs:
  POST /_standin/fault    {"route":"cabinet","fault":"status400","code":"E_X"}
  POST /_standin/style    {"ticketId":"string","cabinetCode":"number"}
  POST /_standin/release  let requests held by never-answer end
  POST /_standin/reset    clear every fault and the record, release held requests
  GET  /_standin/requests the record so far as JSON lines
A refused connection is a stopped runner: stop it (its port then refuses) and start it again with
--port.
)";
}

}  // namespace standin
