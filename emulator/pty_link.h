#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "emulator/virtual_printer.h"
#include "platform/result.h"

namespace emulator {

// Serves a virtual printer on a pseudo-terminal (POSIX only): programs open the slave as a serial
// device. The link reads the line speed the program set on the slave, so bytes at another speed
// are garbled as on a real line. It keeps the slave open itself, so programs may close and reopen
// it at will.
class PtyLink {
public:
    // Opens a pseudo-terminal in raw mode; with a non-empty linkPath, also makes linkPath a
    // symbolic link to the slave (replacing an existing link), removed again on destruction.
    static platform::Result<std::unique_ptr<PtyLink>> create(VirtualPrinter& printer,
                                                             const std::string& linkPath = {});
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // Makes path the symbolic link to the slave in place of the link made so far (removed), as a
    // USB printer comes back under another name: programs that open the old name fail from then
    // on, an open handle keeps working. False when the new link cannot be made.
    bool moveLink(const std::string& path);
    // Removes the link made so far, as a USB printer vanishes while it restarts: programs that
    // open the old name fail until moveLink makes another one.
    void dropLink();
    // Moves bytes both ways until stop() is called (from any thread or a signal handler).
    void serve();
    void stop() { stopping_ = true; }
    // One round: waits up to waitMs for bytes from the program, hands them to the printer and
    // writes what the printer has due. False when the pseudo-terminal failed.
    bool pump(int waitMs);

private:
    PtyLink(VirtualPrinter& printer, int master, int slave, std::string slavePath,
            std::string linkPath);
    uint32_t lineSpeed() const;

    VirtualPrinter& printer_;
    int master_;
    int slave_;
    std::string slavePath_;
    std::string linkPath_;
    std::atomic<bool> stopping_{false};
};

}  // namespace emulator
