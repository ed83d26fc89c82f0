#pragma once

// POSIX only: for native tests, never for the fakes library or the wine tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "emulator/pty_link.h"

namespace testsupport {

// A virtual printer on a pseudo-terminal that the POSIX serial backend opens as a COM port: a
// fresh folder handed to the backend through VELMORA_SERIAL_DIR, a link named after the port in
// it, and a thread serving the printer. The previous VELMORA_SERIAL_DIR comes back on close.
class PtyComPort {
public:
    PtyComPort() = default;
    ~PtyComPort() { close(); }
    PtyComPort(const PtyComPort&) = delete;
    PtyComPort& operator=(const PtyComPort&) = delete;

    // Serves printer as portName ("COM5"). Whatever the printer needs attached (a loader, say)
    // must be in place before: serving starts at once. A fatal test failure when the folder or
    // the pseudo-terminal cannot be made, so call it inside ASSERT_NO_FATAL_FAILURE.
    void open(emulator::VirtualPrinter& printer, const std::string& portName) {
        char pattern[] = "/tmp/velmora-pty-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        if (const char* previous = getenv("VELMORA_SERIAL_DIR")) {
            previousDir_ = previous;
        }
        setenv("VELMORA_SERIAL_DIR", dir_.c_str(), 1);

        auto created = emulator::PtyLink::create(printer, dir_ + "/" + portName);
        ASSERT_TRUE(created.ok()) << created.code();
        link_ = std::move(created.value());
        server_ = std::thread([this] { link_->serve(); });
    }

    // Stops serving, removes the folder and restores the environment; the printer may go then.
    void close() {
        if (link_) {
            link_->stop();
            server_.join();
            link_.reset();
        }
        if (dir_.empty()) {
            return;
        }
        if (previousDir_) {
            setenv("VELMORA_SERIAL_DIR", previousDir_->c_str(), 1);
        } else {
            unsetenv("VELMORA_SERIAL_DIR");
        }
        std::filesystem::remove_all(dir_);
        dir_.clear();
        previousDir_.reset();
    }

private:
    std::string dir_;
    std::optional<std::string> previousDir_;
    std::unique_ptr<emulator::PtyLink> link_;
    std::thread server_;
};

}  // namespace testsupport
