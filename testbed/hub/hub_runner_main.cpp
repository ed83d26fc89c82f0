// The stand-in hub and cabinet as a program, for scripts and the Windows builds under wine.

#include <signal.h>

#include <fstream>
#include <iostream>

#include "testbed/hub/hub_runner_options.h"
#include "testbed/hub/hub_standin.h"

namespace {

// Set only by the signal handler and read by main's wait loop. volatile sig_atomic_t is the type a
// handler may write.
volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    standin::HubRunnerOptions options;
    std::string error;
    // Exit codes are 2 for a bad command line, 1 when the hub cannot listen, and 0 after a stop by
    // signal.
    if (!standin::parseHubRunnerOptions({argv + 1, argv + argc}, options, error)) {
        std::cerr << "hub_standin_runner: " << error << "\n" << standin::hubRunnerUsage();
        return 2;
    }
    if (options.help) {
        std::cout << standin::hubRunnerUsage();
        return 0;
    }
    // Ignored so that a client closing its connection during a write does not end the process.
    signal(SIGPIPE, SIG_IGN);
    standin::HubStandIn hub(options.config);
    for (const auto& [route, fault] : options.faults) {
        hub.setFault(route, fault);
    }
    if (!hub.start(options.port)) {
        std::cerr << "hub_standin_runner: cannot listen on 127.0.0.1:" << options.port
                  << (hub.secure() ? " (or the certificate and key do not load)" : "") << "\n";
        return 1;
    }
    if (!options.portFile.empty()) {
        // Written under a temporary name and then renamed, so a script polling the port file never
        // reads it half written.
        const std::string temporary = options.portFile + ".tmp";
        std::ofstream(temporary) << hub.port() << "\n";
        std::rename(temporary.c_str(), options.portFile.c_str());
    }
    std::cout << "listening on " << hub.baseUrl() << std::endl;

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // pause() returns after each caught signal. The loop re-checks gStop, so any wake-up without a
    // stop request goes back to waiting.
    while (!gStop) {
        pause();
    }
    // Stops the server and wakes any held requests before exiting.
    hub.stop();
    return 0;
}
