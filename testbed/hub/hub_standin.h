#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace standin {

// The requests the stand-in answers, one per address of the statistics hub and the cabinet
// service.
enum class Route {
    Stats,      // POST /velmora_updater/stats
    Ticket,     // GET  /ostra/upload/v1
    Upload,     // PUT  /storage/<name> (the address a ticket names)
    Handshake,  // POST /velmoraf/handshake/v2
    Register,   // POST /velmoraf/register/v1
    Cabinet,    // POST /api/devices/register
};

// How a route misbehaves when told to.
enum class FaultKind {
    None,
    Status400,    // status 400 with {"code":<code>}
    Status500,    // status 500 with {"code":"E_INTERNAL"}
    NeverAnswer,  // reads the request and holds it without an answer until released or stopped
    NonJson,      // status 200 with an HTML page
    NotOk,        // status 200 with {"result":"ERROR"}: a JSON object without the members read
};

struct Fault {
    FaultKind kind = FaultKind::None;
    std::string code = "E_VALIDATION_FAILED";  // for Status400
};

// Whether a ticket's "id" and a cabinet registration's "code" are JSON numbers or strings.
enum class IdStyle { Number, String };

struct HubConfig {
    // The credentials the hub and the cabinet demand (the installer's defaults).
    std::string hubUser = "ostra";
    std::string hubPassword = "Tq8vXn3Lw2Hp9Rz5Kc7Yb4Mf6Gd1Js0E";
    std::string cabinetCredential = "Wk5xUXZyTHBjaG9tZXJvdW5kc3RvbmVncmlkLXlhcnJvd2ZpZWxkc2Rl";
    IdStyle ticketId = IdStyle::Number;
    IdStyle cabinetCode = IdStyle::Number;
    // PEM files of the server certificate (with its chain) and its key; both empty: plain HTTP.
    std::string certificateFile;
    std::string keyFile;
    // Every request is appended to this file as one JSON line; empty: kept in memory only.
    std::string recordFile;
};

// One request as it reached the stand-in.
struct RecordedRequest {
    std::string method;
    std::string target;                                        // path and query as sent
    std::string path;                                          // decoded path
    std::vector<std::pair<std::string, std::string>> headers;  // as received, names as spelled
    std::string body;

    // The value of the first header of that name (any case); none when absent.
    std::optional<std::string> header(const std::string& name) const;
};

// One archive put to an upload address that a ticket named.
struct Upload {
    std::string name;  // the storage name in the ticket's address
    std::string ticketId;
    std::string etag;
    std::string deleteAfter;
    std::string body;
};

// A stand-in for the statistics hub and the cloud cabinet service on 127.0.0.1, over HTTP or
// HTTPS (cpp-httplib). It accepts the installer's requests and gives the replies the installer
// reads:
//   stats      a JSON body          -> 200 {"result":"OK"}
//   ticket     model, uuid, version -> 200 {"url":<base>/storage/upload-N,"id":N,"headers":{},
//                                          "parameters":{"_ssuk":"ssuk-N+%2F="}}
//              (<base> named as the request's Host header names it, https:// when the stand-in
//              serves HTTPS; the _ssuk holds an escape of its own, as it is to be placed)
//   upload     the ticket's _ssuk, an "ETag" equal to the MD5 of the body (upper-case hex)
//              -> 201 {"result":"OK"}; a wrong _ssuk 403, a wrong ETag 400 {"code":"E_ETAG"}.
//              The _ssuk in the address and the ticket's are compared percent-decoded ("+" is
//              not a blank): the value as given or encoded as a whole passes, one whose escape
//              was encoded again does not.
//   handshake  Basic authorization, a JSON object body with "uuid" -> 200 {"result":"OK"}
//   register   likewise; the body's "data"."pin" must be there
//   cabinet    "authorization: Application <credential>", {"email":...} -> 200 {"code":N};
//              an address that is not name@domain.tld, or has blanks, -> 400
//              {"code":"E_VALIDATION_FAILED"}
//   GET /polzovatelskoe-soglashenie and /confidential: small HTML pages.
// Wrong credentials give 401. Every request is recorded before it is answered, and can be told to
// fail per route (Fault). Control addresses under /_standin/ let a script change the faults at
// run time; they are not recorded (see the runner's --help).
//
// Thread-safe; requests are served on the server's own threads.
class HubStandIn {
public:
    explicit HubStandIn(HubConfig config = {});
    ~HubStandIn();
    HubStandIn(const HubStandIn&) = delete;
    HubStandIn& operator=(const HubStandIn&) = delete;

    // Listens on 127.0.0.1 at port (0: any free port). False when the port cannot be bound or
    // the certificate cannot be loaded.
    bool start(uint16_t port = 0);
    // Releases held requests and stops listening. Safe to call twice.
    void stop();
    // Stops listening but keeps the port, so connections are refused until resume().
    void refuse();
    bool resume();

    uint16_t port() const;
    bool secure() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string baseUrl() const;

    void setFault(Route route, Fault fault);
    void clearFaults();
    void setTicketIdStyle(IdStyle style);
    void setCabinetCodeStyle(IdStyle style);
    // Lets requests held by FaultKind::NeverAnswer end (with status 503).
    void releaseHeld();
    // Requests held by FaultKind::NeverAnswer right now.
    size_t heldCount() const;

    std::vector<RecordedRequest> requests() const;
    // The recorded requests of one route, in order.
    std::vector<RecordedRequest> requests(Route route) const;
    std::vector<Upload> uploads() const;
    void clearRecords();

    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
    };

private:
    bool listen(uint16_t port);
    void halt();
    void record(const RecordedRequest& request);
    std::optional<Reply> applyFault(Route route);
    Reply serve(Route route, const RecordedRequest& request);
    Reply serveControl(const RecordedRequest& request);
    void installRoutes(httplib::Server& server);

    HubConfig config_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    uint64_t releaseGeneration_ = 0;
    bool stopping_ = false;
    size_t held_ = 0;
    std::map<Route, Fault> faults_;
    std::vector<RecordedRequest> requests_;
    std::vector<Upload> uploads_;
    std::map<std::string, std::pair<std::string, std::string>> tickets_;  // name -> ssuk, id
    uint64_t ticketCounter_ = 0;
    uint64_t codeCounter_ = 0;

    std::mutex serverMutex_;  // start, stop, refuse, resume
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    uint16_t port_ = 0;
};

// The route whose address this is (method and decoded path); none for other addresses.
std::optional<Route> routeOf(const std::string& method, const std::string& path);
const char* routeName(Route route);
std::optional<Route> routeFromName(const std::string& name);
std::optional<FaultKind> faultFromName(const std::string& name);

}  // namespace standin
