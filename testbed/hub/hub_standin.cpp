#include "testbed/hub/hub_standin.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <strings.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

namespace standin {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLocalHost = "127.0.0.1";
constexpr size_t kServerThreads = 32;  // held requests must not starve the control addresses

// Gives each route's method and path for routeOf(), and its name for --fault and the fault control
// address. Upload matches any path under its prefix.
const struct {
    Route route;
    const char* name;
    const char* method;
    const char* path;  // a prefix for Upload
} kRoutes[] = {
    {Route::Stats, "stats", "POST", "/velmora_updater/stats"},
    {Route::Ticket, "ticket", "GET", "/ostra/upload/v1"},
    {Route::Upload, "upload", "PUT", "/storage/"},
    {Route::Handshake, "handshake", "POST", "/velmoraf/handshake/v2"},
    {Route::Register, "register", "POST", "/velmoraf/register/v1"},
    {Route::Cabinet, "cabinet", "POST", "/api/devices/register"},
};

// The names faultFromName() accepts, both on the command line and through the fault control
// address.
const struct {
    FaultKind kind;
    const char* name;
} kFaults[] = {
    {FaultKind::None, "none"},           {FaultKind::Status400, "status400"},
    {FaultKind::Status500, "status500"}, {FaultKind::NeverAnswer, "never-answer"},
    {FaultKind::NonJson, "non-json"},    {FaultKind::NotOk, "not-ok"},
};

// Standard base64 with padding: three input bytes become four characters. A leftover one or two
// bytes give two or one '=' respectively. For example, "Ma" shifts to 0x4D6100, whose 6-bit groups
// 19, 22 and 4 give "TWE" plus one '='.
std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The condition i + 2 < size keeps this loop to whole groups of three bytes; the tail is
    // handled after it.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        }
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // The third character exists only when two bytes were left over; otherwise it is padding
        // too.
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Returns the MD5 of the bytes as upper-case hex, two characters per digest byte, so 32 for MD5's
// 16 bytes. An upload's ETag must match this text exactly.
std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

// Every JSON reply is built here, with the body serialized at once.
HubStandIn::Reply json(int status, const Json& body) {
    return {status, "application/json", body.dump()};
}

HubStandIn::Reply errorCode(int status, const std::string& code) {
    return json(status, Json{{"code", code}});
}

// name@domain.tld without blanks: what a mail service would accept.
bool acceptableEmail(const std::string& address) {
    const size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) {
        return false;
    }
    // Any control character, space or DEL rejects the whole address.
    for (unsigned char c : address) {
        if (c <= ' ' || c == 0x7F) {
            return false;
        }
    }
    const size_t dot = address.rfind('.');
    return dot != std::string::npos && dot > at + 1 && dot + 1 < address.size();
}

// Parses without exceptions, so malformed text yields a discarded value. Arrays, numbers and
// strings are refused too, so callers only ever see objects.
std::optional<Json> parseObject(const std::string& body) {
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// The value of a query parameter as it stands in the target, undecoded; none when absent.
std::optional<std::string> rawQueryValue(const std::string& target, const std::string& name) {
    // Only the query after the first '?' is searched, pair by pair split on '&', and the first
    // pair starting with "name=" wins. For example, in "/storage/x?a=1&_ssuk=s+%2F" the value for
    // _ssuk is "s+%2F", still encoded.
    const size_t query = target.find('?');
    if (query == std::string::npos) {
        return std::nullopt;
    }
    size_t start = query + 1;
    // The <= lets an empty last pair after a trailing '&' be examined before start moves past the
    // end.
    while (start <= target.size()) {
        size_t end = target.find('&', start);
        if (end == std::string::npos) {
            end = target.size();
        }
        const std::string pair = target.substr(start, end - start);
        if (pair.rfind(name + "=", 0) == 0) {
            return pair.substr(name.size() + 1);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Builds one JSON object per request, for the record file and the requests control address.
// Headers stay an ordered array of pairs, so repeated headers and their order survive.
Json recordLine(const RecordedRequest& request) {
    Json line;
    line["method"] = request.method;
    line["target"] = request.target;
    line["path"] = request.path;
    line["headers"] = Json::array();
    for (const auto& [name, value] : request.headers) {
        line["headers"].push_back(Json::array({name, value}));
    }
    // Assigning the string does not fail, but dump() throws on bytes that are not valid UTF-8. The
    // trial dump catches that here, so such a body is stored base64-encoded as bodyBase64 instead.
    try {
        line["body"] = request.body;
        (void)line.dump();
    } catch (const nlohmann::json::exception&) {
        line.erase("body");
        line["bodyBase64"] = base64(request.body);
    }
    return line;
}

}  // namespace

// Header names are compared without regard to case, and the first match wins when a name repeats.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// The method must match first. Upload takes any path under "/storage/" that is longer than those 9
// characters, so "/storage/" alone is no route. Every other route needs its exact path.
std::optional<Route> routeOf(const std::string& method, const std::string& path) {
    for (const auto& r : kRoutes) {
        if (method != r.method) {
            continue;
        }
        if (r.route == Route::Upload ? path.rfind(r.path, 0) == 0 && path.size() > 9
                                     : path == r.path) {
            return r.route;
        }
    }
    return std::nullopt;
}

// Falls back to "?" for a value missing from kRoutes.
const char* routeName(Route route) {
    for (const auto& r : kRoutes) {
        if (r.route == route) {
            return r.name;
        }
    }
    return "?";
}

std::optional<Route> routeFromName(const std::string& name) {
    for (const auto& r : kRoutes) {
        if (name == r.name) {
            return r.route;
        }
    }
    return std::nullopt;
}

std::optional<FaultKind> faultFromName(const std::string& name) {
    for (const auto& f : kFaults) {
        if (name == f.name) {
            return f.kind;
        }
    }
    return std::nullopt;
}

HubStandIn::HubStandIn(HubConfig config) : config_(std::move(config)) {}

// Stopping here joins the server thread; a std::thread still joinable at destruction would end the
// program.
HubStandIn::~HubStandIn() {
    stop();
}

// Clears stopping_ before listening, so never-answer requests after a restart wait again instead
// of being let go at once. Returns false when the certificate or key do not load or the port
// cannot be bound. port() is meaningful only after a successful start.
bool HubStandIn::start(uint16_t port) {
    std::lock_guard serverLock(serverMutex_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    return listen(port);
}

// Called with serverMutex_ held. Port 0 asks for any free port, and port_ records the one actually
// bound, so a later resume() binds that same port again.
bool HubStandIn::listen(uint16_t port) {
    if (secure()) {
        server_ = std::make_unique<httplib::SSLServer>(config_.certificateFile.c_str(),
                                                       config_.keyFile.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) {
        server_.reset();
        return false;
    }

    // new_task_queue is a factory, so each server made here gets its own pool of kServerThreads
    // workers.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    installRoutes(*server_);
    int bound = 0;
    if (port == 0) {
        bound = server_->bind_to_any_port(kLocalHost);
    } else if (server_->bind_to_port(kLocalHost, port)) {
        bound = port;
    }
    // Either bind failure leaves bound at 0 or below and drops the server.
    if (bound <= 0) {
        server_.reset();
        return false;
    }
    port_ = static_cast<uint16_t>(bound);
    httplib::Server* server = server_.get();
    // The thread captures the raw server pointer; server_ stays alive for it because halt() joins
    // the thread before reset().
    thread_ = std::thread([server] { server->listen_after_bind(); });
    // A stop() before the server runs would be lost and leave it accepting for ever.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The order matters. Setting stopping_ and notifying first wakes every never-answer request so its
// handler can return. Then the server stops, its thread is joined, and only after that is server_
// freed. Nothing happens when no server exists, so stop() after refuse(), or stop() twice, does no
// more.
void HubStandIn::halt() {
    if (!server_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

void HubStandIn::stop() {
    std::lock_guard serverLock(serverMutex_);
    halt();
}

// Takes the same steps as stop(): the port stops accepting but port_ is kept, so resume() can
// listen on it again.
void HubStandIn::refuse() {
    std::lock_guard serverLock(serverMutex_);
    halt();
}

// Returns true without change when already serving. Otherwise it listens again on the remembered
// port_, and returns false if that port cannot be bound.
bool HubStandIn::resume() {
    std::lock_guard serverLock(serverMutex_);
    if (server_) {
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    return listen(port_);
}

uint16_t HubStandIn::port() const {
    return port_;
}

// The choice of HTTPS rests on the certificate file alone; the runner's option check makes the key
// go with it.
bool HubStandIn::secure() const {
    return !config_.certificateFile.empty();
}

// Always uses the numeric loopback address, unlike ticket URLs, which reuse the client's Host
// header.
std::string HubStandIn::baseUrl() const {
    return std::string(secure() ? "https://" : "http://") + kLocalHost + ":" +
           std::to_string(port_);
}

// A later fault for the same route replaces the earlier one. FaultKind::None stays stored but acts
// as no fault.
void HubStandIn::setFault(Route route, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[route] = std::move(fault);
}

void HubStandIn::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void HubStandIn::setTicketIdStyle(IdStyle style) {
    std::lock_guard lock(mutex_);
    config_.ticketId = style;
}

void HubStandIn::setCabinetCodeStyle(IdStyle style) {
    std::lock_guard lock(mutex_);
    config_.cabinetCode = style;
}

// Bumping the generation wakes every request waiting at that moment. Requests that start waiting
// afterwards record the new generation and wait for the next release.
void HubStandIn::releaseHeld() {
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
    }
    released_.notify_all();
}

size_t HubStandIn::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_;
}

// Copies the list under the lock, so callers can iterate while handlers keep appending.
std::vector<RecordedRequest> HubStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Filters a snapshot by routeOf(), so page visits and unknown paths, which are recorded too, are
// left out.
std::vector<RecordedRequest> HubStandIn::requests(Route route) const {
    std::vector<RecordedRequest> matching;
    for (auto& request : requests()) {
        if (routeOf(request.method, request.path) == route) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

std::vector<Upload> HubStandIn::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

// Clears requests and uploads but not tickets_ or the counters, so a ticket issued before a reset
// still accepts an upload. The record file keeps its lines.
void HubStandIn::clearRecords() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    uploads_.clear();
}

// Appends to the in-memory list and, when a record file is set, writes one JSON line to it. The
// file is opened per request under mutex_, so lines from concurrent handlers do not interleave.
void HubStandIn::record(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (!config_.recordFile.empty()) {
        std::ofstream file(config_.recordFile, std::ios::app | std::ios::binary);
        file << recordLine(request).dump() << "\n";
    }
}

// Returns a reply that replaces the normal answer, or none when the route has no fault or
// FaultKind::None.
std::optional<HubStandIn::Reply> HubStandIn::applyFault(Route route) {
    std::unique_lock lock(mutex_);
    const auto it = faults_.find(route);
    if (it == faults_.end()) {
        return std::nullopt;
    }
    switch (it->second.kind) {
        case FaultKind::None:
            return std::nullopt;
        case FaultKind::Status400:
            return errorCode(400, it->second.code);
        case FaultKind::Status500:
            return errorCode(500, "E_INTERNAL");
        case FaultKind::NonJson:
            return Reply{200, "text/html",
                         "<html><body>Service temporarily unavailable</body></html>"};
        case FaultKind::NotOk:
            return json(200, Json{{"result", "ERROR"}});
        // wait() releases mutex_ while blocked, so other requests and control calls go on. held_
        // counts the waiting requests for heldCount(). The wait ends on a release after this point
        // or on halt(), and the client then gets 503 "released".
        case FaultKind::NeverAnswer: {
            ++held_;
            const uint64_t generation = releaseGeneration_;
            released_.wait(lock, [&] { return stopping_ || releaseGeneration_ != generation; });
            --held_;
            return Reply{503, "text/plain", "released"};
        }
    }
    return std::nullopt;
}

HubStandIn::Reply HubStandIn::serve(Route route, const RecordedRequest& request) {
    // A fault overrides everything, including the credential checks below. The handler has already
    // recorded the request by this point.
    if (auto faulty = applyFault(route)) {
        return *faulty;
    }
    const std::string basic = "Basic " + base64(config_.hubUser + ":" + config_.hubPassword);
    switch (route) {
        case Route::Stats:
            if (!parseObject(request.body)) {
                return errorCode(400, "E_BAD_REQUEST");
            }
            return json(200, Json{{"result", "OK"}});
        case Route::Ticket: {
            httplib::Params params;
            const size_t query = request.target.find('?');
            if (query != std::string::npos) {
                httplib::detail::parse_query_text(request.target.substr(query + 1), params);
            }
            // model, uuid and version must each be present, with any value, even an empty one.
            for (const char* name : {"model", "uuid", "version"}) {
                if (params.find(name) == params.end()) {
                    return errorCode(400, "E_BAD_REQUEST");
                }
            }
            std::lock_guard lock(mutex_);
            // The counter and tickets_ change under the lock. The first ticket gets number 1001,
            // name "upload-1001", access value "ssuk-1001+%2F=", and id 1001 or "T1001" depending
            // on the current style.
            const uint64_t number = 1000 + ++ticketCounter_;
            const std::string name = "upload-" + std::to_string(number);
            // Query characters and an escape of the hub's own: the value is meant to be placed
            // in the upload address as it is.
            const std::string ssuk = "ssuk-" + std::to_string(number) + "+%2F=";
            Json reply;
            // Under the name the client used, so that its certificate check passes again.
            const auto host = request.header("Host");
            reply["url"] =
                (host ? std::string(secure() ? "https://" : "http://") + *host : baseUrl()) +
                "/storage/" + name;
            if (config_.ticketId == IdStyle::Number) {
                reply["id"] = number;
            } else {
                reply["id"] = "T" + std::to_string(number);
            }
            reply["headers"] = Json::object();
            reply["parameters"] = Json{{"_ssuk", ssuk}};
            // Stores the id as its JSON text (1001, or "T1001" with quotes) so the upload record
            // carries it unchanged.
            tickets_[name] = {ssuk, reply["id"].dump()};
            return json(200, reply);
        }
        case Route::Upload: {
            // routeOf() guarantees a non-empty name after "/storage/".
            const std::string name = request.path.substr(std::string("/storage/").size());
            const auto ssuk = rawQueryValue(request.target, "_ssuk");
            std::lock_guard lock(mutex_);
            const auto ticket = tickets_.find(name);
            // Both read as RFC 3986 says ("+" stays "+"): the value as the ticket gave it, or
            // percent-encoded as a whole, is the same access value; one encoded again is not.
            if (ticket == tickets_.end() || !ssuk ||
                httplib::detail::decode_url(*ssuk, false) !=
                    httplib::detail::decode_url(ticket->second.first, false)) {
                // An unknown name, a missing _ssuk and a differing access value all give 403. The
                // ticket is not used up, so it accepts further uploads.
                return errorCode(403, "E_FORBIDDEN");
            }
            // A missing ETag becomes empty text, which never equals the 32-character digest.
            const std::string etag = request.header("ETag").value_or("");
            if (etag != md5Hex(request.body)) {
                return errorCode(400, "E_ETAG");
            }
            // The upload keeps the ticket's id text, the ETag, X-Delete-After (empty when absent)
            // and the body.
            uploads_.push_back({name, ticket->second.second, etag,
                                request.header("X-Delete-After").value_or(""), request.body});
            return json(201, Json{{"result", "OK"}});
        }
        case Route::Handshake:
        case Route::Register: {
            // A missing Authorization header compares unequal to the expected Basic value and is
            // refused like a wrong one. The value comparison is exact, case included.
            if (request.header("Authorization") != basic) {
                return errorCode(401, "E_UNAUTHORIZED");
            }
            const auto body = parseObject(request.body);
            if (!body || !body->contains("uuid") || !body->contains("data")) {
                return errorCode(400, "E_BAD_REQUEST");
            }
            // Only Register needs data.pin. contains() on a data value that is not an object is
            // false, so that is refused too.
            if (route == Route::Register && !(*body)["data"].contains("pin")) {
                return errorCode(400, "E_BAD_REQUEST");
            }
            return json(200, Json{{"result", "OK"}});
        }
        case Route::Cabinet: {
            // The expected value is "Application " followed by the configured credential, compared
            // exactly.
            if (request.header("authorization") != "Application " + config_.cabinetCredential) {
                return errorCode(401, "E_UNAUTHORIZED");
            }
            const auto body = parseObject(request.body);
            if (!body || !body->contains("email") || !(*body)["email"].is_string() ||
                !acceptableEmail((*body)["email"].get<std::string>())) {
                return errorCode(400, "E_VALIDATION_FAILED");
            }
            std::lock_guard lock(mutex_);
            // The first cabinet code is 482911, then 482912, and so on, or "C482911" and onward in
            // string style.
            const uint64_t number = 482910 + ++codeCounter_;
            if (config_.cabinetCode == IdStyle::Number) {
                return json(200, Json{{"code", number}});
            }
            return json(200, Json{{"code", "C" + std::to_string(number)}});
        }
    }
    return errorCode(404, "E_NOT_FOUND");
}

// Control addresses for scripts:
//   POST /_standin/fault   {"route":"cabinet","fault":"status400","code":"E_X"}
//   POST /_standin/style   {"ticketId":"string","cabinetCode":"number"}
//   POST /_standin/release, /_standin/reset (faults and records cleared, held requests released)
//   GET  /_standin/requests  the record as JSON lines
HubStandIn::Reply HubStandIn::serveControl(const RecordedRequest& request) {
    // This is reached only for paths starting with "/_standin/", so what is the rest of the path.
    // Control requests are never recorded.
    const std::string what = request.path.substr(std::string("/_standin/").size());
    // requests is the only GET; every other control address refuses any method but POST with 405.
    if (request.method == "GET" && what == "requests") {
        std::string lines;
        for (const auto& r : requests()) {
            lines += recordLine(r).dump() + "\n";
        }
        return Reply{200, "application/x-ndjson", lines};
    }
    if (request.method != "POST") {
        return errorCode(405, "E_METHOD");
    }
    if (what == "release") {
        releaseHeld();
        return json(200, Json{{"result", "OK"}});
    }
    // Faults are cleared before the release, so requests arriving afterwards are no longer held.
    // Tickets and counters are kept.
    if (what == "reset") {
        clearFaults();
        releaseHeld();
        clearRecords();
        return json(200, Json{{"result", "OK"}});
    }
    // release and reset need no body; fault and style must send a JSON object.
    const auto body = parseObject(request.body);
    if (!body) {
        return errorCode(400, "E_BAD_REQUEST");
    }
    if (what == "fault") {
        const auto route = routeFromName(body->value("route", ""));
        const auto kind = faultFromName(body->value("fault", ""));
        if (!route || !kind) {
            return errorCode(400, "E_BAD_REQUEST");
        }
        // A missing code defaults to E_VALIDATION_FAILED; it affects only status400.
        setFault(*route, Fault{*kind, body->value("code", "E_VALIDATION_FAILED")});
        return json(200, Json{{"result", "OK"}});
    }
    if (what == "style") {
        // An absent or unknown value leaves that style as it was, and the reply is OK either way.
        const auto style = [&](const char* name) -> std::optional<IdStyle> {
            const std::string value = body->value(name, "");
            if (value == "number") {
                return IdStyle::Number;
            }
            if (value == "string") {
                return IdStyle::String;
            }
            return std::nullopt;
        };
        if (auto s = style("ticketId")) {
            setTicketIdStyle(*s);
        }
        if (auto s = style("cabinetCode")) {
            setCabinetCodeStyle(*s);
        }
        return json(200, Json{{"result", "OK"}});
    }
    return errorCode(404, "E_NOT_FOUND");
}

void HubStandIn::installRoutes(httplib::Server& server) {
    // One handler serves every path and method registered below. It copies the request into a
    // RecordedRequest, so recording and dispatch work without httplib types.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.method = req.method;
        request.target = req.target;
        request.path = req.path;
        for (const auto& [name, value] : req.headers) {
            // cpp-httplib adds the connection's addresses as headers of its own.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            request.headers.emplace_back(name, value);
        }
        request.body = req.body;
        Reply reply;
        // Dispatch runs in order: control addresses (not recorded), the two cabinet site pages,
        // known routes, then 404. All but control requests are recorded before they are answered,
        // so a held request is already in the record.
        if (request.path.rfind("/_standin/", 0) == 0) {
            reply = serveControl(request);
        } else if (request.method == "GET" && (request.path == "/polzovatelskoe-soglashenie" ||
                                               request.path == "/confidential")) {
            record(request);
            reply = Reply{200, "text/html; charset=utf-8",
                          "<html><body>Velmora stand-in page " + request.path + "</body></html>"};
        } else if (const auto route = routeOf(request.method, request.path)) {
            record(request);
            reply = serve(*route, request);
        } else {
            record(request);
            reply = errorCode(404, "E_NOT_FOUND");
        }
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType.c_str());
    };
    // A single catch-all pattern is registered for GET, POST, PUT and DELETE alike.
    for (const char* pattern : {R"(/.*)"}) {
        server.Get(pattern, handler);
        server.Post(pattern, handler);
        server.Put(pattern, handler);
        server.Delete(pattern, handler);
    }
}

}  // namespace standin
