/*
 * Emulates the printer side of a serial line: receive() feeds host bytes, garbled on a speed
 * mismatch, through an optional raw hook into a byte-level frame parser, which answers ENQ and
 * hands each complete frame to onFrame. onFrame decodes the request, picks a reply from the
 * faults, the password, the error table and the handler map, records the exchange, tells the
 * observer, and then answer() queues the reply bytes with a due time. transmit() releases queued
 * bytes in order once they are due. Every public member takes the recursive mutex, so handlers and
 * hooks may call back in.
 */
#include "emulator/virtual_printer.h"

namespace emulator {
namespace {

// A frame whose body grows past this without an ETX is dropped, and the parser waits for the next
// STX.
constexpr size_t kMaxFrame = 64 * 1024;
constexpr uint8_t kPppReady = 0x43;  // 'C'

}  // namespace

VirtualPrinter::VirtualPrinter(platform::Clock& clock, platform::Text& text, PrinterConfig config)
    : clock_(clock), text_(text), config_(std::move(config)) {
    installBuiltIns();
}

void VirtualPrinter::installBuiltIns() {
    // The first field picks the answer: "21" gives the model, "2" gives the version fields, and
    // any other value gives a bad parameter.
    handlers_[0x02] = [this](const Request& r) {
        if (r.field(0) == "21") {
            return Answer::ok({"21", config_.model});
        }
        if (r.field(0) == "2") {
            std::vector<std::string> fields = {"2"};
            fields.insert(fields.end(), config_.version.begin(), config_.version.end());
            return Answer::ok(fields);
        }
        return Answer::failure(kErrorBadParameter);
    };
    // Stores date and time for the next document opened by 0x30; it does nothing else.
    handlers_[0x10] = [this](const Request& r) {
        lastDate_ = r.field(0);
        lastTime_ = r.field(1);
        return Answer::ok();
    };
    // Opens a new document even when one is already open; the earlier one stays unclosed in
    // documents_.
    handlers_[0x30] = [this](const Request&) {
        PrintedDocument document;
        document.date = lastDate_;
        document.time = lastTime_;
        documents_.push_back(document);
        documentOpen_ = true;
        return Answer::ok();
    };
    // documentOpen_ is only set right after a push, and clearRecords resets both, so back() has an
    // element whenever this check passes.
    handlers_[0x40] = [this](const Request& r) {
        if (!documentOpen_) {
            return Answer::failure(kErrorWrongState);
        }
        documents_.back().lines.push_back({r.field(0), r.field(1)});
        return Answer::ok();
    };
    handlers_[0x31] = [this](const Request&) {
        if (!documentOpen_) {
            return Answer::failure(kErrorWrongState);
        }
        documents_.back().closed = true;
        documentOpen_ = false;
        return Answer::ok();
    };
    // The key is built from the first two fields, e.g. fields 79 and 0 look up "79,0"; a missing
    // key is a bad parameter.
    handlers_[0x11] = [this](const Request& r) {
        auto it = config_.settings.find(r.field(0) + "," + r.field(1));
        if (it == config_.settings.end()) {
            return Answer::failure(kErrorBadParameter);
        }
        return Answer::ok({it->second});
    };
    // A write creates a key that did not exist before and is logged as "number,index=value".
    handlers_[0x12] = [this](const Request& r) {
        const std::string key = r.field(0) + "," + r.field(1);
        config_.settings[key] = r.field(2);
        settingWrites_.push_back(key + "=" + r.field(2));
        return Answer::ok();
    };
    handlers_[0xA7] = [this](const Request&) { return Answer::ok(config_.cabinetData); };
    handlers_[0xA8] = [this](const Request& r) {
        cabinetMark_ = r.field(0);
        return Answer::ok();
    };
}

// Each byte is recorded after garbling, so bytesFromHost shows what a wrong speed turned it into;
// a raw hook returning true keeps the byte from the parser.
void VirtualPrinter::receive(const uint8_t* data, size_t count, uint32_t hostBaud) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = hostBaud == config_.baudRate ? data[i] : garbled(data[i]);
        fromHost_ += static_cast<char>(byte);
        if (rawHook_ && rawHook_(byte)) {
            continue;
        }
        onByte(byte);
    }
}

void VirtualPrinter::onByte(uint8_t byte) {
    // STX always restarts the frame, even in the middle of one, and the partial bytes are
    // discarded.
    if (byte == kStx) {
        frame_.assign(1, static_cast<char>(byte));
        inFrame_ = true;
        bodyEnded_ = false;
        return;
    }
    if (!inFrame_) {
        // ENQ is only answered outside a frame; inside one it is an ordinary body byte.
        if (byte == kEnq) {
            ++enqCount_;
            std::optional<char> answered;
            if (!config_.faults.silent) {
                const char reply = config_.variant == Variant::Com ? kAck : kPppReady;
                // The reply and any afterEnqReply bytes share one due time.
                queue(std::string(1, reply) + config_.faults.afterEnqReply,
                      clock_.monotonicMs() + config_.faults.answerDelayMs);
                answered = reply;
            }
            if (enqObserver_) {
                enqObserver_(answered);
            }
        }
        return;  // anything else outside a frame is line noise
    }
    frame_ += static_cast<char>(byte);
    // Until ETX the bytes are body; after it, two more bytes of any value except STX complete the
    // frame as its checksum.
    if (!bodyEnded_) {
        if (byte == kEtx) {
            bodyEnded_ = true;
            checksumLeft_ = 2;
        } else if (frame_.size() > kMaxFrame) {
            inFrame_ = false;
            frame_.clear();
        }
        return;
    }
    if (--checksumLeft_ == 0) {
        inFrame_ = false;
        // The parser is reset before onFrame, so bytes that arrive during that call start a fresh
        // parse.
        const std::string complete = std::move(frame_);
        frame_.clear();
        onFrame(complete);
    }
}

void VirtualPrinter::onFrame(const std::string& frame) {
    auto parsed = parseRequest(frame);
    // Frames that fail to parse or carry a wrong checksum are counted, but they are neither
    // answered nor recorded as exchanges.
    if (!parsed || !parsed->checksumOk) {
        ++rejectedFrames_;
        return;
    }
    Request request;
    request.command = parsed->command;
    request.packetId = parsed->packetId;
    request.password = parsed->password;
    request.fields = decodeFields(parsed->fields);

    const Faults& faults = config_.faults;
    Answer reply;
    // The PPP firmware does not speak frames: a request sent to it is recorded as unanswered, so a
    // test sees what the host asked in vain.
    if (config_.variant == Variant::Ppp || faults.silent ||
        faults.unanswered.count(request.command)) {
        reply = Answer::silence();
    } else if (config_.password && request.password != *config_.password) {
        reply = Answer::failure(kErrorWrongPassword);
    } else if (auto error = faults.errors.find(request.command); error != faults.errors.end()) {
        reply = Answer::failure(error->second);
    } else if (auto handler = handlers_.find(request.command); handler != handlers_.end()) {
        reply = handler->second(request);
    } else {
        reply = Answer::failure(kErrorUnknownCommand);
    }
    // The record is pushed before the observer runs, so the observer gets a reference to the
    // stored element; silence is stored as no answer.
    exchanges_.push_back(
        {request, reply.none ? std::nullopt : std::optional<Answer>(reply), clock_.monotonicMs()});
    if (observer_) {
        observer_(exchanges_.back());
    }
    // This runs after the observer, so any bytes the observer queued go out ahead of this reply.
    answer(request, reply);
}

// All parts of one answer share one due time, and they are queued in order: noise, the optional
// stale frame, then the real frame.
void VirtualPrinter::answer(const Request& request, const Answer& reply) {
    if (reply.none) {
        return;
    }
    const Faults& faults = config_.faults;
    const uint64_t due = clock_.monotonicMs() + faults.answerDelayMs;
    const auto fields = encodeFields(reply.fields);
    queue(faults.noise, due);
    if (faults.staleAnswerFirst) {
        // Another printable packet number: an answer left over from an earlier request.
        const uint8_t stale = static_cast<uint8_t>((request.packetId - 0x21 + 1) % 94 + 0x21);
        queue(buildAnswer(stale, request.command, reply.error, fields), due);
    }
    // When both flags are set, wrongChecksum wins over lowerCaseChecksum.
    const ChecksumStyle style = faults.wrongChecksum       ? ChecksumStyle::Wrong
                                : faults.lowerCaseChecksum ? ChecksumStyle::LowerCase
                                                           : ChecksumStyle::Correct;
    queue(buildAnswer(request.packetId, request.command, reply.error, fields, style), due);
}

// Each byte gets its own entry so transmit can hand out part of an answer; baud 0 means the line
// speed at the time the byte leaves.
void VirtualPrinter::queue(std::string_view bytes, uint64_t dueMs, uint32_t baud) {
    for (char c : bytes) {
        outgoing_.push_back({static_cast<uint8_t>(c), dueMs, baud});
    }
}

size_t VirtualPrinter::transmit(uint8_t* buffer, size_t max, uint32_t hostBaud) {
    std::lock_guard lock(mutex_);
    const uint64_t now = clock_.monotonicMs();
    size_t n = 0;
    // Stops at the first byte that is not yet due, even if later ones are due, so the byte order
    // on the line is kept.
    while (n < max && !outgoing_.empty() && outgoing_.front().dueMs <= now) {
        uint8_t byte = outgoing_.front().byte;
        // A byte queued with its own speed is checked against that speed, so sendAtSpeed bytes
        // reach a host still at the old speed after setLineSpeed.
        const uint32_t sentAt = outgoing_.front().baud ? outgoing_.front().baud : config_.baudRate;
        outgoing_.pop_front();
        if (hostBaud != sentAt) {
            byte = garbled(byte);
        }
        toHost_ += static_cast<char>(byte);
        buffer[n++] = byte;
    }
    return n;
}

std::optional<uint64_t> VirtualPrinter::nextDueMs() const {
    std::lock_guard lock(mutex_);
    if (outgoing_.empty()) {
        return std::nullopt;
    }
    return outgoing_.front().dueMs;
}

// Only due bytes are dropped; answers still inside their delay survive a purge and arrive later.
void VirtualPrinter::discardDue() {
    std::lock_guard lock(mutex_);
    const uint64_t now = clock_.monotonicMs();
    while (!outgoing_.empty() && outgoing_.front().dueMs <= now) {
        outgoing_.pop_front();
    }
}

void VirtualPrinter::setCommandHandler(uint8_t code, CommandHandler handler) {
    std::lock_guard lock(mutex_);
    // An empty handler removes the code, so that command, built-in or not, then answers
    // kErrorUnknownCommand.
    if (handler) {
        handlers_[code] = std::move(handler);
    } else {
        handlers_.erase(code);
    }
}

void VirtualPrinter::setRawHook(RawHook hook) {
    std::lock_guard lock(mutex_);
    rawHook_ = std::move(hook);
}

void VirtualPrinter::setExchangeObserver(std::function<void(const ExchangeRecord&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void VirtualPrinter::setEnqObserver(std::function<void(std::optional<char> reply)> observer) {
    std::lock_guard lock(mutex_);
    enqObserver_ = std::move(observer);
}

void VirtualPrinter::send(std::string_view bytes, uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    queue(bytes, clock_.monotonicMs() + delayMs);
}

void VirtualPrinter::sendAtSpeed(std::string_view bytes, uint32_t delayMs, uint32_t baud) {
    std::lock_guard lock(mutex_);
    queue(bytes, clock_.monotonicMs() + delayMs, baud);
}

// Returns a copy; changes must go through configure or setLineSpeed.
PrinterConfig VirtualPrinter::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void VirtualPrinter::configure(const std::function<void(PrinterConfig&)>& change) {
    // change runs under the lock, and its effect applies from the next byte or frame handled.
    std::lock_guard lock(mutex_);
    change(config_);
}

void VirtualPrinter::setLineSpeed(uint32_t baud) {
    std::lock_guard lock(mutex_);
    config_.baudRate = baud;
}

// Code page 866 is always there for the host's conversions: a failure is a broken test host and
// throws (value() of a failure) rather than pass as an empty field.
std::vector<std::string> VirtualPrinter::encodeFields(const std::vector<std::string>& utf8) {
    std::vector<std::string> raw;
    for (const auto& f : utf8) {
        raw.push_back(text_.fromUtf8(f, platform::CodePage::Oem866).value());
    }
    return raw;
}

std::vector<std::string> VirtualPrinter::decodeFields(const std::vector<std::string>& raw) {
    std::vector<std::string> utf8;
    for (const auto& f : raw) {
        utf8.push_back(text_.toUtf8(f, platform::CodePage::Oem866).value());
    }
    return utf8;
}

std::vector<ExchangeRecord> VirtualPrinter::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

// Built from exchanges_, so frames rejected for their checksum never appear here.
std::vector<uint8_t> VirtualPrinter::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> codes;
    for (const auto& e : exchanges_) {
        codes.push_back(e.request.command);
    }
    return codes;
}

size_t VirtualPrinter::enqCount() const {
    std::lock_guard lock(mutex_);
    return enqCount_;
}

size_t VirtualPrinter::rejectedFrames() const {
    std::lock_guard lock(mutex_);
    return rejectedFrames_;
}

std::vector<PrintedDocument> VirtualPrinter::documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
}

std::vector<std::string> VirtualPrinter::settingWrites() const {
    std::lock_guard lock(mutex_);
    return settingWrites_;
}

std::optional<std::string> VirtualPrinter::cabinetMark() const {
    std::lock_guard lock(mutex_);
    return cabinetMark_;
}

std::string VirtualPrinter::bytesFromHost() const {
    std::lock_guard lock(mutex_);
    return fromHost_;
}

std::string VirtualPrinter::bytesToHost() const {
    std::lock_guard lock(mutex_);
    return toHost_;
}

// Resets the records and the open-document flag, but not lastDate_, lastTime_, the configuration,
// the handlers, the parser state or the outgoing queue.
void VirtualPrinter::clearRecords() {
    std::lock_guard lock(mutex_);
    exchanges_.clear();
    enqCount_ = 0;
    rejectedFrames_ = 0;
    documents_.clear();
    documentOpen_ = false;
    settingWrites_.clear();
    cabinetMark_.reset();
    fromHost_.clear();
    toHost_.clear();
}

}  // namespace emulator
