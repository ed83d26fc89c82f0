// The virtual printer on a pseudo-terminal, for programs that need a real serial device: the
// native tests through the POSIX backend and the Windows builds under wine through a COM link.

#include <signal.h>

#include <cstdio>
#include <iostream>

#include "emulator/pty_link.h"
#include "emulator/runner_extensions.h"
#include "emulator/runner_options.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_text.h"

namespace {

emulator::PtyLink* gLink = nullptr;

void onSignal(int) {
    if (gLink) {
        gLink->stop();
    }
}

std::string hexCode(uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", code);
    return text;
}

void printExchange(const emulator::ExchangeRecord& e) {
    std::string line = "request " + hexCode(e.request.command);
    for (const auto& f : e.request.fields) {
        line += " [" + f + "]";
    }
    if (e.answer) {
        line += " -> error " + hexCode(e.answer->error);
        for (const auto& f : e.answer->fields) {
            line += " [" + f + "]";
        }
    } else {
        line += " -> no answer";
    }
    std::cerr << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto extensions = emulator::makeRunnerExtensions();
    std::string usage = emulator::runnerUsage();
    for (const auto& extension : extensions) {
        usage += extension->usage();
    }
    emulator::RunnerOptions options;
    std::string error;
    bool parsed = true;
    for (const auto& extension : extensions) {
        parsed = parsed && extension->takeOptions(args, error);
    }
    if (!parsed || !emulator::parseRunnerOptions(args, options, error)) {
        std::cerr << error << "\n" << usage;
        return 2;
    }
    if (options.help) {
        std::cout << usage;
        return 0;
    }

    platform::PosixClock clock;
    platform::PosixText text;
    emulator::VirtualPrinter printer(clock, text, options.printer);
    if (options.verbose) {
        printer.setExchangeObserver(printExchange);
    }
    for (const auto& extension : extensions) {
        if (!extension->start(printer, error)) {
            std::cerr << error << "\n";
            return 1;
        }
    }
    auto link = emulator::PtyLink::create(printer, options.linkPath);
    if (!link) {
        std::cerr << "cannot open a pseudo-terminal (error " << link.code() << ")\n";
        return 1;
    }

    gLink = link.value().get();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::cout << link.value()->slavePath() << std::endl;
    link.value()->serve();
    gLink = nullptr;

    int status = 0;
    for (const auto& extension : extensions) {
        if (!extension->finish(error)) {
            std::cerr << error << "\n";
            status = 1;
        }
    }
    return status;
}
