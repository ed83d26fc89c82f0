#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/virtual_printer.h"

namespace emulator {

// The loader's bytes.
namespace loader {
inline constexpr uint8_t kSync = 0x00;  // 00 FE; RESTART is 00 and five printable characters
inline constexpr uint8_t kSyncSecond = 0xFE;
inline constexpr uint8_t kBegin = 0x01;
inline constexpr uint8_t kBlock = 0x02;
inline constexpr uint8_t kFinish = 0x04;
inline constexpr uint8_t kDeviceType = 0x05;
inline constexpr uint8_t kSetSpeed = 0x07;
inline constexpr uint8_t kParameter = 0x08;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kUsbReady = 0x08;  // the answer to SYNC on a USB connection
inline constexpr size_t kBlockSize = 256;
// The speed the loader listens at after a restart.
inline constexpr uint32_t kRestartSpeed = 19200;
// The order to restart into the loader that the virtual printer's firmware knows by default.
inline const std::string kDefaultRestart = std::string("\0VMLDR", 6);
}  // namespace loader

// The line speed of a SET SPEED code (0 19200, 1 38400, 2 57600, 3 115200); none for others.
std::optional<uint32_t> loaderSpeedOfCode(uint8_t code);

// The version a stand-in image names in its header ("Velmora stand-in firmware FM16_665.4.32.bin"
// and a zero byte gives 665, 4, 32); none when the image names none.
std::optional<std::vector<std::string>> versionNamedByImage(const std::vector<uint8_t>& image);

// Ways the loader misbehaves on purpose. Blocks are numbered from 0 after each BEGIN.
struct LoaderFaults {
    std::map<uint32_t, uint32_t> nakBlocks;  // block -> how many times it is answered NAK
    bool nakEveryBlock = false;              // every block is answered NAK, for ever
    std::optional<uint32_t> canBlock;        // this block is answered CAN (flash write failed)
    bool canFinish = false;                  // FINISH is answered CAN
    bool ignoreSetSpeed = false;             // SET SPEED goes unanswered; the speed stays
    // BEGIN is acknowledged, then the loader hangs: nothing more is answered or written, and the
    // printer stays in its loader.
    bool silentAfterBegin = false;
    // This block (from 0) is acknowledged, then the loader hangs as after silentAfterBegin: the
    // printer is lost in the middle of the transfer and never answers again.
    std::optional<uint32_t> silentAfterBlock;
    // FINISH is taken without an answer and the printer stays in its loader.
    bool silentFinish = false;
    // Block (from 0) -> how many times it is taken without an answer and without being written, as
    // a loader does with a block that did not arrive whole: the next block takes its place.
    std::map<uint32_t, uint32_t> silentBlocks;
    // DEVICE TYPE is taken without an answer.
    bool silentDeviceType = false;
};

struct LoaderConfig {
    // What the running firmware takes as the order to restart into the loader: 00 and five
    // printable ASCII characters.
    std::string restart = loader::kDefaultRestart;
    // Already in the loader at start, listening at the printer's configured line speed (a loader
    // left at that speed by an earlier attempt). Otherwise the firmware runs until RESTART.
    bool startInLoader = false;
    // With startInLoader: the line speed the loader listens at from the start, in place of the
    // printer's configured one (a printer whose update was cut off listens at 19200 after
    // power-up). The firmware, once it runs again, keeps the configured speed.
    std::optional<uint32_t> startSpeed;
    // A USB connection: SYNC and RESTART are answered with 08 instead of ACK.
    bool usb = false;
    // The second byte of the answer to DEVICE TYPE.
    uint8_t deviceType = 0x05;
    // Erasing after BEGIN takes this long; then comes the ACK.
    uint32_t eraseMs = 2000;
    // Every byte takes 10 bits at the line speed in each direction: an answer is due only once
    // the message before it and the answer itself would have crossed a real line.
    bool paceLine = false;
    // A finer clock for the paced line, in microseconds on the printer clock's scale (so that
    // dividing by 1000 gives its monotonic milliseconds); none: the printer's clock.
    std::function<double()> clockUs;
    // Blocks past this size are answered CAN.
    size_t flashCapacity = 1024 * 1024;
    // The firmware version the printer reports once an acknowledged FINISH has ended the loader:
    // it then runs its COM firmware again (even when it ran the PPP variant before), at the line
    // speed it had before the loader, and watches for RESTART as before. None: the loader keeps
    // the line after FINISH.
    std::optional<std::vector<std::string>> flashedVersion;
    // After an acknowledged FINISH the firmware reports the version the image names (a stand-in
    // image begins with "Velmora stand-in firmware <family>_<A.B.C>.bin" and a zero byte); an
    // image that names none falls back on flashedVersion.
    bool versionFromImage = false;
    // A message left incomplete is dropped once no byte of it has come for this long, as a real
    // loader's byte time-out does: the next byte starts a new message. 0: never dropped.
    uint32_t partialMessageMs = 1000;
    LoaderFaults faults;

    // As a printer whose update was cut off, after power-up: in its loader from the start,
    // listening at 19200, and once a complete image is written it runs the firmware the image
    // names.
    void powerUpInLoader() {
        startInLoader = true;
        startSpeed = loader::kRestartSpeed;
        versionFromImage = true;
    }
};

// One message the loader took from the line.
struct LoaderMessage {
    // "SYNC", "RESTART", "SET SPEED <code>", "DEVICE TYPE", "PARAMETER <8 hex digits>",
    // "BEGIN", "BLOCK <n>", "FINISH".
    std::string name;
    std::string answer;      // the bytes answered, empty for none
    uint64_t atMs = 0;       // clock's monotonic time when the message was complete
    uint32_t lineSpeed = 0;  // the loader's line speed when it took the message
};

// The printer's loader on a virtual printer: while the printer runs its firmware (COM or PPP) it
// watches the line for the RESTART order; then, and from the start with startInLoader, it takes
// the whole line (the frame parser sees nothing) and speaks the loader protocol: SYNC, SET SPEED,
// DEVICE TYPE, PARAMETER, BEGIN (erase), BLOCKs with their sum byte, FINISH. The flash memory it
// writes can be compared with the image. Thread-safe; gives the line back when destroyed, so it
// must not outlive the printer.
class VirtualLoader {
public:
    VirtualLoader(VirtualPrinter& printer, LoaderConfig config = {});
    ~VirtualLoader();
    VirtualLoader(const VirtualLoader&) = delete;
    VirtualLoader& operator=(const VirtualLoader&) = delete;

    void configure(const std::function<void(LoaderConfig&)>& change);
    // Called right after the firmware has restarted into the loader (under the printer's lock):
    // where a test makes the port vanish and come back under another name, as a USB printer does.
    void setRestartObserver(std::function<void()> observer);
    // Called right after an acknowledged FINISH has restarted the printer into its firmware (under
    // the printer's lock): where a USB printer re-enumerates under another name. Not called when
    // the loader keeps the line after FINISH.
    void setFirmwareRestartObserver(std::function<void()> observer);
    // Called with every message as it is taken (under the printer's lock).
    void setMessageObserver(std::function<void(const LoaderMessage&)> observer);

    bool inLoader() const;
    // On a paced line: when the bytes taken and answered so far have crossed it (microseconds on
    // the clock of clockUs). An answer is queued for the millisecond this falls in; a host that
    // must not see it earlier holds the line until then.
    double lineFreeUs() const;
    // The flash memory written since the last BEGIN: the blocks in order, 256 bytes each.
    std::vector<uint8_t> flash() const;
    std::vector<LoaderMessage> messages() const;
    // The names of the messages, in order.
    std::vector<std::string> names() const;
    size_t restarts() const;
    size_t erases() const;
    // FINISH messages answered with anything but CAN.
    size_t finishes() const;

private:
    enum class Expect { Command, SyncOrRestart, Restart, SpeedCode, Parameter, Block };

    bool onByte(uint8_t byte);
    void watchFirmware(uint8_t byte);
    void enterLoader();
    // Back to the firmware after FINISH, reporting this version.
    void leaveLoader(const std::vector<std::string>& version);
    // The version the firmware reports after FINISH; none: it stays in the loader.
    std::optional<std::vector<std::string>> versionAfterFinish() const;
    void takeLoaderByte(uint8_t byte);
    void command(uint8_t byte);
    void blockComplete();
    void answer(const std::string& name, const std::string& bytes, uint32_t extraDelayMs = 0);
    // ACK, or 08 from a loader on USB.
    uint8_t readyByte() const;
    double nowUs() const;
    double byteUs() const;  // one byte of 10 bits at the line speed
    void setLineSpeed(uint32_t baud);

    VirtualPrinter& printer_;
    mutable std::recursive_mutex mutex_;
    LoaderConfig config_;
    std::function<void()> restartObserver_;
    std::function<void()> firmwareRestartObserver_;
    std::function<void(const LoaderMessage&)> messageObserver_;

    bool inLoader_ = false;
    std::string window_;  // the last bytes the firmware saw, for RESTART
    Expect expect_ = Expect::Command;
    std::string collected_;
    uint64_t lastByteMs_ = 0;  // when the loader took its last byte
    bool begun_ = false;
    bool hung_ = false;  // silentAfterBegin struck: nothing more is answered
    uint32_t nextBlock_ = 0;
    std::map<uint32_t, uint32_t> naksGiven_;
    std::map<uint32_t, uint32_t> silencesGiven_;
    double lineFreeUs_ = 0;       // paced line: when the line is free again
    uint32_t lineSpeed_ = 0;      // the printer's line speed, which the loader alone changes
    uint32_t firmwareSpeed_ = 0;  // the line speed of the firmware, restored after FINISH

    std::vector<uint8_t> flash_;
    std::vector<LoaderMessage> messages_;
    size_t restarts_ = 0;
    size_t erases_ = 0;
    size_t finishes_ = 0;
};

}  // namespace emulator
