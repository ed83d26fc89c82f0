/*
 * Simulates a printer's loader on a VirtualPrinter by hooking every raw byte the printer receives.
 * While the firmware runs, onByte only slides a six-byte window over the line to spot the RESTART
 * order. Once in the loader it swallows every byte and drives a small state machine (expect_ with
 * collected_) that assembles messages, answers them through answer() and writes accepted blocks
 * into flash_. answer() also keeps the paced-line clock and records every message. An acknowledged
 * FINISH with a known version hands the line back to the COM firmware at its old speed; all state
 * sits behind one recursive mutex.
 */
#include "emulator/loader_mode.h"

#include <algorithm>
#include <cstdio>

namespace emulator {
namespace {

// The zero byte plus five printable characters.
constexpr size_t kRestartLength = 6;
constexpr size_t kParameterLength = 4;
constexpr size_t kBlockRest = loader::kBlockSize + 1;  // data and sum byte

bool printable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

std::string bytes(std::initializer_list<uint8_t> list) {
    std::string text;
    for (uint8_t b : list) {
        text += static_cast<char>(b);
    }
    return text;
}

// Two upper-case digits per byte, so the four bytes 01 A0 00 FF give 01A000FF.
std::string hex(const std::string& raw) {
    std::string text;
    char digits[3];
    for (unsigned char c : raw) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        text += digits;
    }
    return text;
}

}  // namespace

// Only the first 256 bytes are searched. The image must begin with the fixed header, the name must
// end in a zero byte within them, and the text between the last underscore and the last ".bin"
// must be exactly three dot-separated runs of digits: FM16_665.4.32.bin gives 665, 4, 32, while
// 665..32 or 665.4 give none.
std::optional<std::vector<std::string>> versionNamedByImage(const std::vector<uint8_t>& image) {
    static const std::string kHeader = "Velmora stand-in firmware ";
    const std::string text(image.begin(), image.begin() + std::min<size_t>(image.size(), 256));
    if (text.rfind(kHeader, 0) != 0) {
        return std::nullopt;
    }
    const size_t end = text.find('\0', kHeader.size());
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::string name = text.substr(kHeader.size(), end - kHeader.size());
    const size_t underscore = name.rfind('_');
    const size_t suffix = name.rfind(".bin");
    if (underscore == std::string::npos || suffix == std::string::npos || suffix < underscore) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : name.substr(underscore + 1, suffix - underscore - 1)) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else if (c >= '0' && c <= '9') {
            part += c;
        } else {
            return std::nullopt;
        }
    }
    parts.push_back(part);
    for (const auto& p : parts) {
        if (p.empty()) {
            return std::nullopt;
        }
    }
    if (parts.size() != 3) {
        return std::nullopt;
    }
    return parts;
}

std::optional<uint32_t> loaderSpeedOfCode(uint8_t code) {
    switch (code) {
        case 0:
            return 19200;
        case 1:
            return 38400;
        case 2:
            return 57600;
        case 3:
            return 115200;
        default:
            return std::nullopt;
    }
}

// firmwareSpeed_ is taken from the configured rate before startSpeed applies, so a printer that
// starts in its loader at another speed still returns to the configured one after FINISH. The
// hook's result tells the printer whether the loader took the byte.
VirtualLoader::VirtualLoader(VirtualPrinter& printer, LoaderConfig config)
    : printer_(printer), config_(std::move(config)) {
    inLoader_ = config_.startInLoader;
    lineSpeed_ = printer_.config().baudRate;
    firmwareSpeed_ = lineSpeed_;
    if (inLoader_ && config_.startSpeed) {
        setLineSpeed(*config_.startSpeed);
    }
    printer_.setRawHook([this](uint8_t byte) { return onByte(byte); });
}

// Removing the hook keeps the printer from calling onByte on a destroyed loader.
VirtualLoader::~VirtualLoader() {
    printer_.setRawHook({});
}

void VirtualLoader::configure(const std::function<void(LoaderConfig&)>& change) {
    std::lock_guard lock(mutex_);
    change(config_);
}

void VirtualLoader::setRestartObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    restartObserver_ = std::move(observer);
}

void VirtualLoader::setFirmwareRestartObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    firmwareRestartObserver_ = std::move(observer);
}

void VirtualLoader::setMessageObserver(std::function<void(const LoaderMessage&)> observer) {
    std::lock_guard lock(mutex_);
    messageObserver_ = std::move(observer);
}

// Runs under mutex_ for each raw byte; while in the loader it always returns true, so the frame
// parser sees nothing.
bool VirtualLoader::onByte(uint8_t byte) {
    std::lock_guard lock(mutex_);
    if (!inLoader_) {
        watchFirmware(byte);
        return inLoader_;  // the byte that completed RESTART is the loader's; others the firmware's
    }
    // Each taken byte occupies the line for one byte time from whenever the line is next free;
    // answer() then counts on from there.
    if (config_.paceLine) {
        lineFreeUs_ = std::max(lineFreeUs_, nowUs()) + byteUs();
    }
    const uint64_t now = printer_.clock().monotonicMs();
    // With partialMessageMs 1000, a block whose bytes stop at 5000 ms and resume at 6200 ms is
    // dropped, and the byte at 6200 is read as a command.
    if (expect_ != Expect::Command && config_.partialMessageMs != 0 &&
        now - lastByteMs_ > config_.partialMessageMs) {
        // The rest of that message never came: what follows is a new one.
        expect_ = Expect::Command;
        collected_.clear();
    }
    lastByteMs_ = now;
    takeLoaderByte(byte);
    return true;
}

void VirtualLoader::watchFirmware(uint8_t byte) {
    // Frames never hold a zero byte, so the firmware's frame parser loses nothing by letting the
    // loader look at every byte.
    window_ += static_cast<char>(byte);
    if (window_.size() > kRestartLength) {
        window_.erase(0, window_.size() - kRestartLength);
    }
    // Only a full window is compared, so a restart string of any length but six never matches.
    if (window_.size() == kRestartLength && window_ == config_.restart) {
        enterLoader();
    }
}

// Clears the whole parse state, then switches to 19200 before answering, so the ready byte goes
// out and is logged at the loader's speed. The observer runs with the lock held.
void VirtualLoader::enterLoader() {
    inLoader_ = true;
    window_.clear();
    expect_ = Expect::Command;
    collected_.clear();
    begun_ = false;
    hung_ = false;
    ++restarts_;
    setLineSpeed(loader::kRestartSpeed);
    lineFreeUs_ = 0;
    answer("RESTART", bytes({readyByte()}));
    if (restartObserver_) {
        restartObserver_();
    }
}

// The image's own name wins over flashedVersion only with versionFromImage set and a version
// named; with neither, the loader keeps the line.
std::optional<std::vector<std::string>> VirtualLoader::versionAfterFinish() const {
    if (config_.versionFromImage) {
        if (auto named = versionNamedByImage(flash_)) {
            return named;
        }
    }
    return config_.flashedVersion;
}

// Back to the COM variant at firmwareSpeed_, with the window empty so RESTART is watched afresh.
void VirtualLoader::leaveLoader(const std::vector<std::string>& version) {
    inLoader_ = false;
    window_.clear();
    expect_ = Expect::Command;
    collected_.clear();
    setLineSpeed(firmwareSpeed_);
    printer_.configure([&](PrinterConfig& c) {
        c.variant = Variant::Com;
        c.version = version;
    });
}

// Once hung_ is set, every later byte is dropped. Otherwise each case either completes its message
// or hands a byte that cannot belong to it to command() as a new message.
void VirtualLoader::takeLoaderByte(uint8_t byte) {
    if (hung_) {
        return;
    }
    switch (expect_) {
        case Expect::Command:
            command(byte);
            return;
        case Expect::SyncOrRestart:
            if (byte == loader::kSyncSecond) {
                expect_ = Expect::Command;
                answer("SYNC", bytes({readyByte()}));
            } else if (printable(byte)) {
                // The firmware's order to restart reaching a loader that already runs.
                expect_ = Expect::Restart;
                collected_.assign(1, static_cast<char>(byte));
            } else {
                expect_ = Expect::Command;
                command(byte);
            }
            return;
        case Expect::Restart:
            if (!printable(byte)) {
                expect_ = Expect::Command;
                command(byte);
                return;
            }
            collected_ += static_cast<char>(byte);
            // Five characters: the zero byte was taken as a command. They are not compared with
            // config_.restart, so any five printable characters complete RESTART here.
            if (collected_.size() == kRestartLength - 1) {
                expect_ = Expect::Command;
                answer("RESTART", bytes({readyByte()}));
            }
            return;
        case Expect::SpeedCode: {
            expect_ = Expect::Command;
            const std::string name = "SET SPEED " + std::to_string(byte);
            const auto speed = loaderSpeedOfCode(byte);
            if (config_.faults.ignoreSetSpeed) {
                answer(name, {});
            } else if (!speed) {
                answer(name, bytes({loader::kNak}));
            } else {
                // The acknowledgement still travels at the old speed; the switch comes after it.
                answer(name, bytes({loader::kAck}));
                setLineSpeed(*speed);
            }
            return;
        }
        case Expect::Parameter:
            collected_ += static_cast<char>(byte);
            if (collected_.size() == kParameterLength) {
                expect_ = Expect::Command;
                // Four bytes, logged as eight hex digits and always acknowledged.
                answer("PARAMETER " + hex(collected_), bytes({loader::kAck}));
            }
            return;
        case Expect::Block:
            collected_ += static_cast<char>(byte);
            // 256 data bytes plus their sum byte; only then is the block judged.
            if (collected_.size() == kBlockRest) {
                expect_ = Expect::Command;
                blockComplete();
            }
            return;
    }
}

// Every message starts from an empty collected_; bytes that name no command get no answer.
void VirtualLoader::command(uint8_t byte) {
    collected_.clear();
    switch (byte) {
        case loader::kSync:
            expect_ = Expect::SyncOrRestart;
            return;
        case loader::kSetSpeed:
            expect_ = Expect::SpeedCode;
            return;
        case loader::kDeviceType:
            answer("DEVICE TYPE", config_.faults.silentDeviceType
                                      ? std::string()
                                      : bytes({loader::kAck, config_.deviceType}));
            return;
        case loader::kParameter:
            expect_ = Expect::Parameter;
            return;
        case loader::kBegin:
            // BEGIN restarts numbering at block 0 and empties flash_. Its ACK waits eraseMs, and
            // hung_ is set only after it, so that ACK still goes out.
            begun_ = true;
            nextBlock_ = 0;
            flash_.clear();
            ++erases_;
            answer("BEGIN", bytes({loader::kAck}), config_.eraseMs);
            hung_ = config_.faults.silentAfterBegin;
            return;
        case loader::kBlock:
            expect_ = Expect::Block;
            return;
        case loader::kFinish: {
            if (config_.faults.silentFinish) {
                answer("FINISH", {});
                return;
            }
            // A refused FINISH is answered CAN, is not counted in finishes_ and leaves the loader
            // running.
            const bool refused = config_.faults.canFinish;
            if (!refused) {
                ++finishes_;
            }
            answer("FINISH", bytes({refused ? loader::kCan : loader::kAck}));
            if (!refused) {
                // The firmware observer runs only when the printer really left the loader.
                if (const auto version = versionAfterFinish()) {
                    leaveLoader(*version);
                    if (firmwareRestartObserver_) {
                        firmwareRestartObserver_();
                    }
                }
            }
            return;
        }
        default:
            return;  // line noise, or bytes sent at another speed
    }
}

// The block number is the loader's own count, nextBlock_, which moves on only after an ACK, so
// after a NAK, CAN or silence the next block arrives under the same number. Checks run in order:
// forced NAK, forced silence, missing BEGIN or bad sum, forced CAN or capacity, then the write.
void VirtualLoader::blockComplete() {
    const uint32_t number = nextBlock_;
    const std::string name = "BLOCK " + std::to_string(number);
    uint8_t sum = 0;
    for (size_t i = 0; i < loader::kBlockSize; ++i) {
        // The data bytes summed modulo 256: 256 bytes of 0x01 sum to 0x00.
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(collected_[i]));
    }
    const auto& faults = config_.faults;
    // NAKs and silences are counted per block number, so nakBlocks {3: 2} answers block 3 NAK
    // twice, then lets it through.
    uint32_t& naks = naksGiven_[number];
    const auto wanted = faults.nakBlocks.find(number);
    if (faults.nakEveryBlock || (wanted != faults.nakBlocks.end() && naks < wanted->second)) {
        ++naks;
        answer(name, bytes({loader::kNak}));
        return;
    }
    uint32_t& silences = silencesGiven_[number];
    const auto silent = faults.silentBlocks.find(number);
    if (silent != faults.silentBlocks.end() && silences < silent->second) {
        ++silences;
        answer(name, {});
        return;
    }
    const size_t offset = size_t{number} * loader::kBlockSize;
    if (!begun_ || sum != static_cast<uint8_t>(collected_[loader::kBlockSize])) {
        answer(name, bytes({loader::kNak}));
        return;
    }
    if ((faults.canBlock && *faults.canBlock == number) ||
        offset + loader::kBlockSize > config_.flashCapacity) {
        answer(name, bytes({loader::kCan}));
        return;
    }
    // Resizing to this block's end keeps flash_ as long as the blocks written in order.
    flash_.resize(offset + loader::kBlockSize);
    std::copy(collected_.begin(), collected_.begin() + loader::kBlockSize, flash_.begin() + offset);
    ++nextBlock_;
    answer(name, bytes({loader::kAck}));
    // The hang starts after the ACK, so the chosen block is still written and acknowledged.
    hung_ = faults.silentAfterBlock && *faults.silentAfterBlock == number;
}

void VirtualLoader::answer(const std::string& name, const std::string& reply,
                           uint32_t extraDelayMs) {
    // Taken before any switch a caller makes after answering, so the record shows the speed the
    // reply went at.
    const uint32_t speed = lineSpeed_;
    uint32_t delayMs = extraDelayMs;
    if (config_.paceLine && !reply.empty()) {
        const uint64_t nowMs = printer_.clock().monotonicMs();
        // Due once the line has carried the reply after all earlier bytes, but no sooner than
        // extraDelayMs from now. At 19200 a byte takes about 520.8 µs: with the line free at
        // 1000600 µs and now at 1000 ms, a one-byte reply is due at 1001120.8 µs, millisecond
        // 1001, a delay of 1 ms.
        const double due = std::max(lineFreeUs_ + byteUs() * static_cast<double>(reply.size()),
                                    nowUs() + extraDelayMs * 1000.0);
        lineFreeUs_ = due;
        // The printer's queue counts whole milliseconds: the answer is due in the millisecond its
        // last byte has crossed the line. The line's time runs on from the exact time, so rounding
        // never adds up over many exchanges.
        const auto dueMs = static_cast<uint64_t>(due / 1000.0);
        delayMs = dueMs > nowMs ? static_cast<uint32_t>(dueMs - nowMs) : 0;
    }
    // An empty reply sends nothing and leaves the paced line untouched, yet is still recorded.
    if (!reply.empty()) {
        printer_.sendAtSpeed(reply, delayMs, speed);
    }
    // atMs is when the message was taken, not when its answer is due.
    messages_.push_back({name, reply, printer_.clock().monotonicMs(), speed});
    if (messageObserver_) {
        messageObserver_(messages_.back());
    }
}

uint8_t VirtualLoader::readyByte() const {
    return config_.usb ? loader::kUsbReady : loader::kAck;
}

double VirtualLoader::nowUs() const {
    if (config_.clockUs) {
        return config_.clockUs();
    }
    return static_cast<double>(printer_.clock().monotonicMs()) * 1000.0;
}

double VirtualLoader::lineFreeUs() const {
    std::lock_guard lock(mutex_);
    return lineFreeUs_;
}

double VirtualLoader::byteUs() const {
    // 10 bits a byte: 115200 gives about 86.8 µs; a zero speed gives 0, so nothing is paced.
    return lineSpeed_ ? 10'000'000.0 / lineSpeed_ : 0.0;
}

void VirtualLoader::setLineSpeed(uint32_t baud) {
    // The loader's speed and the printer's are changed together, only here.
    lineSpeed_ = baud;
    printer_.setLineSpeed(baud);
}

bool VirtualLoader::inLoader() const {
    std::lock_guard lock(mutex_);
    return inLoader_;
}

// Each getter returns a copy taken under the lock.
std::vector<uint8_t> VirtualLoader::flash() const {
    std::lock_guard lock(mutex_);
    return flash_;
}

std::vector<LoaderMessage> VirtualLoader::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> VirtualLoader::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> list;
    for (const auto& m : messages_) {
        list.push_back(m.name);
    }
    return list;
}

size_t VirtualLoader::restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

size_t VirtualLoader::erases() const {
    std::lock_guard lock(mutex_);
    return erases_;
}

size_t VirtualLoader::finishes() const {
    std::lock_guard lock(mutex_);
    return finishes_;
}

}  // namespace emulator
