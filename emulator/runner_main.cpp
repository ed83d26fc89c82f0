// The virtual printer on a pseudo-terminal, for programs that need a real serial device: the
// native tests through the POSIX backend and the Windows builds under wine through a COM link.

#include <signal.h>

#include <cstdio>
#include <iostream>

#include "emulator/pty_link.h"
#include "emulator/runner_event_log.h"
#include "emulator/runner_extensions.h"
#include "emulator/runner_options.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_text.h"

namespace {

// The link the signal handler stops; it is set just before the handlers are installed and cleared
// once serving has ended.
emulator::PtyLink* gLink = nullptr;

// Only sets the link's atomic stop flag, which serve checks after each short round.
void onSignal(int) {
    if (gLink) {
        gLink->stop();
    }
}

// Two upper-case hex digits: 0xA7 gives "A7".
std::string hexCode(uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", code);
    return text;
}

// One line on standard error, such as: request A7 [a] [b] -> error 00 [c]. It reads "-> no answer"
// when there is no answer record.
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

// The request and its answer (or "no-answer") as two events of the record.
void logExchange(emulator::RunnerEventLog& log, const emulator::ExchangeRecord& e) {
    const std::string command = hexCode(e.request.command);
    log.write(
        emulator::RunnerEvent("request").text("command", command).list("fields", e.request.fields));
    // An answer marked none is logged like a missing one.
    if (!e.answer || e.answer->none) {
        log.write(emulator::RunnerEvent("no-answer").text("command", command));
        return;
    }
    log.write(emulator::RunnerEvent("answer")
                  .text("command", command)
                  .text("error", hexCode(e.answer->error))
                  .list("fields", e.answer->fields));
}

// Joins with dots: {565, 1, 0} gives 565.1.0, and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i ? "." : "") + parts[i];
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Extensions are made first, so their lines are in every usage text, the one printed on an
    // option error included.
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
        // Each extension takes its options before the runner parses the rest. Once one fails, &&
        // skips the others, so error keeps the first message.
        parsed = parsed && extension->takeOptions(args, error);
    }
    if (!parsed || !emulator::parseRunnerOptions(args, options, error)) {
        std::cerr << error << "\n" << usage;
        // Exit status 2 means a bad command line; failures after parsing give 1.
        return 2;
    }
    if (options.help) {
        std::cout << usage;
        return 0;
    }

    platform::PosixClock clock;
    platform::PosixText text;
    emulator::VirtualPrinter printer(clock, text, options.printer);
    std::unique_ptr<emulator::RunnerEventLog> log;
    if (!options.logPath.empty()) {
        log = emulator::RunnerEventLog::open(options.logPath, clock);
        if (!log) {
            std::cerr << "cannot write the record " << options.logPath << "\n";
            return 1;
        }
        // The log is captured by reference and lives in main until it returns. When there is no
        // reply, the answer member is an empty text.
        printer.setEnqObserver([&log](std::optional<char> reply) {
            log->write(emulator::RunnerEvent("enq").text(
                "answer", reply ? hexCode(static_cast<uint8_t>(*reply)) : ""));
        });
    }
    // An exchange observer is set only when printing or the record would use it.
    if (options.verbose || log) {
        const bool verbose = options.verbose;
        printer.setExchangeObserver([verbose, &log](const emulator::ExchangeRecord& e) {
            if (verbose) {
                printExchange(e);
            }
            if (log) {
                logExchange(*log, e);
            }
        });
    }
    // Extensions start before the pseudo-terminal exists; a refusal ends the runner before
    // anything is opened.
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

    // Set before the handlers exist, so any signal they catch finds the link.
    gLink = link.value().get();
    if (log) {
        const auto& p = options.printer;
        // The first event of the record: where the slave is and which printer is served.
        log->write(emulator::RunnerEvent("start")
                       .text("path", link.value()->slavePath())
                       .text("link", options.linkPath)
                       .text("model", p.model)
                       .text("version", joined(p.version))
                       .text("variant", p.variant == emulator::Variant::Com ? "com" : "ppp")
                       .number("bps", p.baudRate));
    }
    emulator::RunnerServing serving;
    serving.log = log.get();
    // Both functions refer to main's link and work while main is running.
    serving.moveLink = [&link](const std::string& path) { return link.value()->moveLink(path); };
    serving.dropLink = [&link] { link.value()->dropLink(); };
    for (const auto& extension : extensions) {
        extension->serving(serving);
    }
    // Until here SIGTERM and SIGINT keep their default action and end the process at once. From
    // here they end serving, and the stop event and finish still run.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // The slave path goes out flushed as the first line of standard output, for scripts that wait
    // to open it.
    std::cout << link.value()->slavePath() << std::endl;
    link.value()->serve();
    // Cleared, so a later signal does nothing.
    gLink = nullptr;
    if (log) {
        log->write(emulator::RunnerEvent("stop"));
    }

    int status = 0;
    // Every extension finishes even after one fails; each message is printed and the status
    // becomes 1.
    for (const auto& extension : extensions) {
        if (!extension->finish(error)) {
            std::cerr << error << "\n";
            status = 1;
        }
    }
    return status;
}
