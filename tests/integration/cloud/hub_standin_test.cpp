// The stand-in hub itself: what scripts rely on (the runner's options, the record file, the
// control addresses).
#include "testbed/hub/hub_standin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/posix/posix_http.h"
#include "testbed/hub/hub_runner_options.h"
#include "velmora_test_paths.h"

namespace {

using standin::FaultKind;
using standin::Route;

platform::HttpResponse call(const std::string& method, const std::string& url,
                            std::string body = {}) {
    platform::PosixHttp http;
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.body = std::move(body);
    auto outcome = http.send(request);
    if (auto* error = std::get_if<platform::HttpError>(&outcome)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<platform::HttpResponse>(outcome);
}

// One parse covers both fault styles, one with a code after the colon and one without, so each
// route must keep its own kind and code.
TEST(HubRunnerOptions, ParsesFaultsStylesAndTls) {
    standin::HubRunnerOptions options;
    std::string error;
    ASSERT_TRUE(standin::parseHubRunnerOptions(
        {"--port", "8443", "--certificate", "c.pem", "--key", "k.pem", "--record", "r.jsonl",
         "--fault", "cabinet=status400:E_OTHER", "--fault", "stats=never-answer", "--ticket-id",
         "string", "--hub-password", "p"},
        options, error))
        << error;
    EXPECT_EQ(options.port, 8443);
    EXPECT_EQ(options.config.certificateFile, "c.pem");
    EXPECT_EQ(options.config.recordFile, "r.jsonl");
    EXPECT_EQ(options.config.ticketId, standin::IdStyle::String);
    EXPECT_EQ(options.config.hubPassword, "p");
    EXPECT_EQ(options.faults.at(Route::Cabinet).kind, FaultKind::Status400);
    EXPECT_EQ(options.faults.at(Route::Cabinet).code, "E_OTHER");
    EXPECT_EQ(options.faults.at(Route::Stats).kind, FaultKind::NeverAnswer);

    // Each list must be refused on its own, and bad[0] in the message tells which one passed. A
    // fresh options object per list keeps one partial parse from reaching the next. The port 70000
    // lies above the 16-bit port range.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--fault", "cabinet=status500:X"},
          {"--fault", "nowhere=none"},
          {"--port", "70000"},
          {"--certificate", "c.pem"},
          {"--cabinet-code", "hex"},
          {"extra"}}) {
        standin::HubRunnerOptions ignored;
        EXPECT_FALSE(standin::parseHubRunnerOptions(bad, ignored, error)) << bad[0];
    }
    EXPECT_NE(standin::hubRunnerUsage().find("--fault ROUTE=KIND"), std::string::npos);
}

TEST(HubStandIn, RecordsEveryRequestAsAJsonLine) {
    // mkdtemp rewrites the six X's in place, so the array must be writable; its new name is the
    // folder removed at the end.
    char folder[] = "/tmp/velmora-hub.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string recordFile = std::string(folder) + "/requests.jsonl";
    standin::HubConfig config;
    config.recordFile = recordFile;
    standin::HubStandIn hub(config);
    ASSERT_TRUE(hub.start());
    call("POST", hub.baseUrl() + "/velmora_updater/stats", R"({"uuid":"1"})");
    // The explicit length of 5 keeps the zero byte in the body. The second record shows such a
    // body stored under bodyBase64 rather than body.
    call("PUT", hub.baseUrl() + "/storage/none?_ssuk=x", std::string("PK\x03\x04\xFF", 5));
    hub.stop();

    std::ifstream file(recordFile);
    std::string line;
    std::vector<nlohmann::json> lines;
    // Each line must parse as a whole JSON object on its own, one per request in arrival order.
    while (std::getline(file, line)) {
        lines.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["method"], "POST");
    EXPECT_EQ(lines[0]["path"], "/velmora_updater/stats");
    EXPECT_EQ(lines[0]["body"], R"({"uuid":"1"})");
    EXPECT_TRUE(lines[0]["headers"].is_array());
    EXPECT_EQ(lines[1]["target"], "/storage/none?_ssuk=x");
    EXPECT_EQ(lines[1]["bodyBase64"], "UEsDBP8=");
    std::remove(recordFile.c_str());
    std::remove(folder);
}

TEST(HubStandIn, ControlAddressesChangeFaultsAndAreNotRecorded) {
    standin::HubStandIn hub;
    ASSERT_TRUE(hub.start());
    // The control call sets a status400 fault with code E_X on the handshake route, and it answers
    // 200 itself.
    EXPECT_EQ(call("POST", hub.baseUrl() + "/_standin/fault",
                   R"({"route":"handshake","fault":"status400","code":"E_X"})")
                  .status,
              200);
    const auto refused = call("POST", hub.baseUrl() + "/velmoraf/handshake/v2", "{}");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"({"code":"E_X"})");
    // One record, not two: the control post is left out, and only the refused handshake counts.
    EXPECT_EQ(hub.requests().size(), 1u);
    // Reset clears both the fault and the record. The next handshake gets the route's own 401
    // again, and the record then holds only that request.
    call("POST", hub.baseUrl() + "/_standin/reset");
    EXPECT_EQ(call("POST", hub.baseUrl() + "/velmoraf/handshake/v2", "{}").status, 401);
    const auto record = call("GET", hub.baseUrl() + "/_standin/requests");
    // The record is served as one line per request. This GET on a control address adds nothing, as
    // the size check after it shows.
    EXPECT_EQ(std::count(record.body.begin(), record.body.end(), '\n'), 1);
    EXPECT_EQ(hub.requests().size(), 1u);
}

TEST(HubStandIn, RefusesConnectionsUntilResumedOnTheSamePort) {
    standin::HubStandIn hub;
    ASSERT_TRUE(hub.start());
    const uint16_t port = hub.port();
    // After refuse(), connections fail at the socket level, and the client reports this as
    // HttpErrorKind::Socket rather than as a reply.
    hub.refuse();
    platform::PosixHttp http;
    platform::HttpRequest request;
    request.url = hub.baseUrl() + "/confidential";
    const auto outcome = http.send(request);
    ASSERT_TRUE(std::holds_alternative<platform::HttpError>(outcome));
    EXPECT_EQ(std::get<platform::HttpError>(outcome).kind, platform::HttpErrorKind::Socket);
    // resume() must listen again on the port saved before, so a base URL taken before the refusal
    // still works.
    ASSERT_TRUE(hub.resume());
    EXPECT_EQ(hub.port(), port);
    EXPECT_EQ(call("GET", hub.baseUrl() + "/confidential").status, 200);
}

TEST(HubStandInRunner, DocumentsItselfAndServesUntilStopped) {
    const std::string runner = std::string(VELMORA_BINARY_DIR) + "/testbed/hub/hub_standin_runner";
    FILE* help = popen((runner + " --help").c_str(), "r");
    ASSERT_TRUE(help);
    std::string text;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, help)) {
        text.append(buffer, n);
    }
    EXPECT_EQ(pclose(help), 0);
    EXPECT_NE(text.find("/_standin/fault"), std::string::npos);

    char folder[] = "/tmp/velmora-hub.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string portFile = std::string(folder) + "/port";
    // With --port-file, the runner writes the port it got into that file, which is how the test
    // learns where to connect.
    const std::vector<std::string> args = {runner, "--port-file", portFile, "--fault",
                                           "cabinet=not-ok"};
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The runner's standard output goes to /dev/null so it does not mix with the test's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string port;
    // Polls up to 500 times, 10 ms apart, about five seconds in all. Until the runner writes it,
    // the file is missing or empty, and port stays empty.
    for (int i = 0; i < 500 && port.empty(); ++i) {
        std::ifstream(portFile) >> port;
        if (port.empty()) {
            usleep(10000);
        }
    }
    ASSERT_FALSE(port.empty());
    // Plain HTTP here, since no certificate was given. The not-ok fault on the cabinet route makes
    // the registration address answer with an ERROR result.
    const auto reply = call("POST", "http://127.0.0.1:" + port + "/api/devices/register", "{}");
    EXPECT_EQ(reply.body, R"({"result":"ERROR"})");
    // SIGTERM must end the runner cleanly: waitpid reaps it, and its exit status has to be 0.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::remove(portFile.c_str());
    std::remove(folder);
}

}  // namespace
