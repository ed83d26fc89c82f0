// Puts the loader's options ("--loader...") into the runner.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "emulator/link_mover.h"
#include "emulator/loader_options.h"
#include "emulator/runner_event_log.h"
#include "emulator/runner_extensions.h"

namespace emulator {
namespace {

// Writes the whole image to path plus ".partial", then renames it onto path. False when the stream
// fails or the rename fails; a stream that could not be opened also reaches the flush check in a
// failed state.
bool writeDump(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Written aside and renamed, so a reader never sees half a dump.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The inner braces close the stream before the rename, so the renamed file holds every
        // flushed byte.
        if (!out.flush()) {
            return false;
        }
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

// Two upper-case digits per byte, high nibble first: the byte 0x06 gives "06" and the byte 0xAB
// gives "AB". Empty input gives empty text.
std::string hexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    return text;
}

// A loader message as an event of the record: "restart" and "speed" for the restart into the
// loader and an acknowledged speed change, "loader" with "what" for the others.
void logMessage(RunnerEventLog& log, const LoaderMessage& m) {
    const std::string answer = hexBytes(m.answer);
    // The restart into the loader is logged as two events, the restart with its answer and the
    // line speed it leaves the link at.
    if (m.name == "RESTART") {
        log.write(RunnerEvent("restart").text("answer", answer));
        log.write(RunnerEvent("speed").number("bps", m.lineSpeed));
        return;
    }
    // Splits the name at its first space. "BLOCK 12" gives head "BLOCK" and rest "12", and a name
    // with no space gives the whole name as head and an empty rest.
    const size_t space = m.name.find(' ');
    const std::string head = m.name.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : m.name.substr(space + 1);
    if (head == "SET") {  // "SET SPEED <code>"
        RunnerEvent event("speed");
        // The code is the text after the first space of rest: "SET SPEED 5" gives rest "SPEED 5"
        // and code "5". std::stoul throws std::invalid_argument when that text does not start with
        // a number.
        const auto code = rest.substr(rest.find(' ') + 1);
        const auto bps = loaderSpeedOfCode(static_cast<uint8_t>(std::stoul(code)));
        event.number("code", std::stoul(code)).text("answer", answer);
        // bps is logged only when the code names a known speed and the answer is exactly the
        // single ACK byte. A refused change keeps its code and answer but gets no bps.
        if (bps && m.answer == std::string(1, static_cast<char>(loader::kAck))) {
            event.number("bps", *bps);
        }
        log.write(event);
        return;
    }
    RunnerEvent event("loader");
    if (head == "BLOCK") {
        event.text("what", "block").number("block", std::stoul(rest));
    } else if (head == "DEVICE") {
        event.text("what", "device-type");
    } else if (head == "PARAMETER") {
        event.text("what", "parameter").text("value", rest);
    } else {
        // Any other message is logged under its whole name in lower case, so "FINISH" becomes
        // "finish".
        std::string what = m.name;
        for (char& c : what) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        event.text("what", what);
    }
    log.write(event.text("answer", answer));
}

class LoaderRunnerExtension : public RunnerExtension {
public:
    bool takeOptions(std::vector<std::string>& args, std::string& error) override {
        return takeLoaderOptions(args, options_, error);
    }

    std::string usage() const override { return loaderOptionsUsage(); }

    // With the loader off nothing is created, so serving() and finish() find null pointers and
    // skip their loader work.
    bool start(VirtualPrinter& printer, std::string&) override {
        if (!options_.enabled) {
            return true;
        }
        loader_ = std::make_unique<VirtualLoader>(printer, options_.config);
        // The observer captures this, and the loader it is set on is owned by this extension, so
        // it cannot outlive it.
        loader_->setMessageObserver([this](const LoaderMessage& m) {
            if (serving_.log) {
                logMessage(*serving_.log, m);
            }
            if (options_.verbose) {
                std::cerr << "loader " << m.name << " at " << m.lineSpeed << " -> "
                          << (m.answer.empty() ? "no answer" : hexBytes(m.answer)) << std::endl;
            }
            // A dump is taken after every FINISH message. A failed write is only reported on
            // standard error, and the run goes on.
            if (m.name == "FINISH" && !options_.dumpPath.empty() &&
                !writeDump(options_.dumpPath, loader_->flash())) {
                std::cerr << "cannot write the flash dump " << options_.dumpPath << std::endl;
            }
        });
        // The mover is created even when neither link option is set, because serving() and
        // finish() forward to it whenever it exists.
        links_ = std::make_unique<LinkMover>(options_.linkGapMs);
        if (!options_.linkAfterRestart.empty()) {
            loader_->setRestartObserver(
                [this] { links_->move(options_.linkAfterRestart, "loader"); });
        }
        if (!options_.linkAfterFinish.empty()) {
            loader_->setFirmwareRestartObserver(
                [this] { links_->move(options_.linkAfterFinish, "firmware"); });
        }
        return true;
    }

    void serving(const RunnerServing& serving) override {
        serving_ = serving;
        if (links_) {
            links_->serving(serving);
        }
    }

    // The link mover is stopped before the last dump, and the loader is released only after a
    // successful dump. On a failed write, false is returned with the loader still held.
    bool finish(std::string& error) override {
        if (links_) {
            links_->stop();
        }
        if (loader_ && !options_.dumpPath.empty() &&
            !writeDump(options_.dumpPath, loader_->flash())) {
            error = "cannot write the flash dump " + options_.dumpPath;
            return false;
        }
        loader_.reset();
        return true;
    }

private:
    LoaderRunnerOptions options_;
    std::unique_ptr<VirtualLoader> loader_;
    std::unique_ptr<LinkMover> links_;
    RunnerServing serving_;
};

// Registers a factory for this extension while static objects are initialised; the bool only
// exists to run the call.
const bool registered =
    registerRunnerExtension([] { return std::make_unique<LoaderRunnerExtension>(); });

}  // namespace
}  // namespace emulator
