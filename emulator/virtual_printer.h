#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/printer_frame.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace emulator {

// COM firmware answers ENQ with ACK and speaks frames; the PPP variant answers "C" and nothing
// else (the frames it hears are recorded as exchanges without an answer).
enum class Variant { Com, Ppp };

// Error numbers the built-in commands answer with.
inline constexpr uint8_t kErrorUnknownCommand = 0x01;
inline constexpr uint8_t kErrorBadParameter = 0x02;
inline constexpr uint8_t kErrorWrongState = 0x03;
// "В протоколе указан неверный пароль": a request whose frame carries another password.
inline constexpr uint8_t kErrorWrongPassword = 0x06;

// Ways the printer misbehaves on purpose.
struct Faults {
    bool silent = false;         // answers nothing at all, not even ENQ
    std::string noise;           // bytes sent before every answer frame
    bool wrongChecksum = false;  // answer frames carry a wrong checksum
    bool lowerCaseChecksum = false;
    bool staleAnswerFirst = false;      // a valid answer with another packet number comes first
    uint32_t answerDelayMs = 0;         // every answer (ENQ reply or frame) starts this late
    std::string afterEnqReply;          // bytes sent right after the ENQ reply, as the frame of an
                                        // answer still pending on the line
    std::set<uint8_t> unanswered;       // commands left without an answer
    std::map<uint8_t, uint8_t> errors;  // command -> error number answered instead of its work
};

struct PrinterConfig {
    Variant variant = Variant::Com;
    uint32_t baudRate = 57600;  // the line speed the printer listens and talks at
    // Field 1 of the answer to 0x02 "21" (any text, so a test can send a non-number).
    std::string model = "3";
    // Fields 1, 2, 3 of the answer to 0x02 "2".
    std::vector<std::string> version = {"565", "1", "0"};
    // Settings read by 0x11 and written by 0x12, by "number,index".
    std::map<std::string, std::string> settings = {{"79,0", "1"}};
    // The answer fields of 0xA7: unique identifier, -, model identifier, readable model name.
    std::vector<std::string> cabinetData = {"0123456789ABCDEF", "1", "57F", "Остра Принт 57 Ф"};
    // The password every request frame must carry; a request with another one is answered with
    // kErrorWrongPassword and does nothing. None: any password is taken.
    std::optional<std::string> password;
    Faults faults;
};

// A request as a handler sees it: fields in UTF-8.
struct Request {
    uint8_t command = 0;
    uint8_t packetId = 0;
    std::string password;
    std::vector<std::string> fields;

    std::string field(size_t index) const {
        return index < fields.size() ? fields[index] : std::string();
    }
};

// A handler's answer: error number and fields in UTF-8; none sends nothing back.
struct Answer {
    uint8_t error = 0;
    std::vector<std::string> fields;
    bool none = false;

    static Answer ok(std::vector<std::string> fields = {}) { return {0, std::move(fields), false}; }
    static Answer failure(uint8_t error) { return {error, {}, false}; }
    static Answer silence() { return {0, {}, true}; }
};

// One request that reached the printer with a valid checksum, and what it answered.
struct ExchangeRecord {
    Request request;
    std::optional<Answer> answer;  // none: not answered
    uint64_t atMs = 0;             // clock's monotonic time of the request
};

struct PrintedLine {
    std::string text;
    std::string attribute;
};

struct PrintedDocument {
    std::string date;  // fields of the last 0x10 before the document: "ddmmyy", "hhnnss"
    std::string time;
    std::vector<PrintedLine> lines;
    bool closed = false;
};

// A software fiscal printer on a serial line. The line is two calls: receive() takes what the
// host wrote at its line speed, transmit() hands the host what the printer has sent by now. Bytes
// at a speed other than the printer's are garbled both ways. Answers can be made late (the clock
// decides when they become due). Thread-safe; handlers and the raw hook run under the printer's
// lock and may call back into it.
//
// Extension points, usable from other files without touching this one:
// - setCommandHandler: the answer to a command code (replaces a built-in one).
// - setRawHook: sees every byte before the frame parser and may take it (a loader mode).
// - send: puts raw bytes on the line.
class VirtualPrinter {
public:
    using CommandHandler = std::function<Answer(const Request&)>;
    // Returns true when it took the byte; the frame parser then never sees it.
    using RawHook = std::function<bool(uint8_t byte)>;

    VirtualPrinter(platform::Clock& clock, platform::Text& text, PrinterConfig config = {});

    // --- the line ---
    void receive(const uint8_t* data, size_t count, uint32_t hostBaud);
    // Copies up to max bytes that are due by now; returns how many.
    size_t transmit(uint8_t* buffer, size_t max, uint32_t hostBaud);
    // When the next byte for the host becomes due; none when nothing is queued.
    std::optional<uint64_t> nextDueMs() const;
    // Drops the bytes for the host that are already due (a purge of the host's input queue).
    void discardDue();

    // --- extension ---
    void setCommandHandler(uint8_t code, CommandHandler handler);
    void setRawHook(RawHook hook);
    // Called with every exchange as it is recorded (under the printer's lock).
    void setExchangeObserver(std::function<void(const ExchangeRecord&)> observer);
    // Called with every ENQ outside a frame and the byte answered, none when silent (under the
    // printer's lock).
    void setEnqObserver(std::function<void(std::optional<char> reply)> observer);
    // Raw bytes for the host, due after delayMs.
    void send(std::string_view bytes, uint32_t delayMs = 0);
    // Raw bytes that travel at the line speed baud whatever the speed is when they leave (a
    // loader that acknowledges a speed change at the old speed and then switches).
    void sendAtSpeed(std::string_view bytes, uint32_t delayMs, uint32_t baud);

    // --- configuration ---
    PrinterConfig config() const;
    void configure(const std::function<void(PrinterConfig&)>& change);
    void setLineSpeed(uint32_t baud);
    platform::Clock& clock() { return clock_; }
    platform::Text& text() { return text_; }

    // --- what crossed the line ---
    std::vector<ExchangeRecord> exchanges() const;
    // Command codes of the recorded exchanges, in order.
    std::vector<uint8_t> commands() const;
    size_t enqCount() const;
    // Frames whose checksum did not match (not answered).
    size_t rejectedFrames() const;
    std::vector<PrintedDocument> documents() const;
    // Values written by 0x12, as "number,index=value".
    std::vector<std::string> settingWrites() const;
    // The field of the last 0xA8, none before one.
    std::optional<std::string> cabinetMark() const;
    std::string bytesFromHost() const;
    std::string bytesToHost() const;
    void clearRecords();

private:
    struct Outgoing {
        uint8_t byte;
        uint64_t dueMs;
        uint32_t baud;  // 0: the line's speed when the byte leaves
    };

    void installBuiltIns();
    void onByte(uint8_t byte);
    void onFrame(const std::string& frame);
    void answer(const Request& request, const Answer& reply);
    void queue(std::string_view bytes, uint64_t dueMs, uint32_t baud = 0);
    std::vector<std::string> encodeFields(const std::vector<std::string>& utf8);
    std::vector<std::string> decodeFields(const std::vector<std::string>& raw);

    platform::Clock& clock_;
    platform::Text& text_;
    mutable std::recursive_mutex mutex_;
    PrinterConfig config_;
    std::map<uint8_t, CommandHandler> handlers_;
    RawHook rawHook_;
    std::function<void(const ExchangeRecord&)> observer_;
    std::function<void(std::optional<char>)> enqObserver_;

    // Frame parser.
    std::string frame_;
    bool inFrame_ = false;
    bool bodyEnded_ = false;
    int checksumLeft_ = 0;

    std::deque<Outgoing> outgoing_;

    // Records.
    std::vector<ExchangeRecord> exchanges_;
    size_t enqCount_ = 0;
    size_t rejectedFrames_ = 0;
    std::vector<PrintedDocument> documents_;
    bool documentOpen_ = false;
    std::string lastDate_;
    std::string lastTime_;
    std::vector<std::string> settingWrites_;
    std::optional<std::string> cabinetMark_;
    std::string fromHost_;
    std::string toHost_;
};

// What a byte sent at the wrong line speed turns into: always a byte with the high bit set, so
// never a control byte of the protocol nor an ENQ reply.
inline uint8_t garbled(uint8_t byte) {
    return static_cast<uint8_t>(0x80 | ((byte ^ 0x55) & 0x7F));
}

}  // namespace emulator
