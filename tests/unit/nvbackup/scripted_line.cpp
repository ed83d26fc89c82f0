/*
 * A test double for the serial line and the frames it carries. ParseRequest and AnswerFrame split
 * and build frames using the link's own checksum text. ScriptedLine::open hands out one
 * ScriptedPort at a time, which stores every setting and write back into the line, runs onWrite so
 * a test can queue the printer's reply, and serves reads from the queued chunks. An empty queue or
 * a silence mark becomes a timed-out read that moves the fake clock forward and returns no byte.
 */
#include "tests/unit/nvbackup/scripted_line.h"

#include <algorithm>

#include "nvbackup/hex_text.h"

namespace nvbackup_test {

std::optional<Request> ParseRequest(const std::string& frame) {
    // 11 bytes is the smallest request: STX, four password bytes, packet, two command digits, ETX
    // and two checksum characters, with no fields.
    if (frame.size() < 11 || frame[0] != '\x02' || frame[frame.size() - 3] != '\x03') {
        return std::nullopt;
    }
    // The summed body runs from after STX up to and including ETX.
    const std::string body = frame.substr(1, frame.size() - 3);
    if (nvbackup::ChecksumText(body) != frame.substr(frame.size() - 2)) {
        return std::nullopt;
    }
    Request request;
    // The packet byte follows STX and the four password bytes.
    request.packetNo = static_cast<uint8_t>(frame[5]);
    request.commNo = static_cast<uint8_t>(std::stoi(frame.substr(6, 2), nullptr, 16));
    std::string fields = frame.substr(8, frame.size() - 8 - 3);
    size_t start = 0;
    // Each field ends at an FS. Bytes after the last FS before ETX would be dropped; "3\x1C64\x1C"
    // gives {"3", "64"}.
    for (size_t fs; (fs = fields.find('\x1C', start)) != std::string::npos; start = fs + 1) {
        request.fields.push_back(fields.substr(start, fs - start));
    }
    return request;
}

std::string AnswerFrame(uint8_t packetNo, uint8_t commNo, uint8_t error,
                        const std::vector<std::string>& fields, bool badChecksum) {
    // An answer has no password: the packet byte, then command and error as two hex digits each,
    // then fields each ended by FS, then ETX.
    std::string body(1, static_cast<char>(packetNo));
    body += nvbackup::ToHexUpper(&commNo, 1);
    body += nvbackup::ToHexUpper(&error, 1);
    for (const auto& field : fields) {
        body += field;
        body += '\x1C';
    }
    body += '\x03';
    std::string sum = nvbackup::ChecksumText(body);
    if (badChecksum) {
        // Flipping the second digit between '0' and '1', with any other digit becoming '0', always
        // gives a sum that differs from the right one.
        sum[1] = sum[1] == '0' ? '1' : '0';
    }
    return "\x02" + body + sum;
}

class ScriptedPort : public platform::SerialPort {
public:
    // portOpen_ lasts as long as this object, which is what lets ScriptedLine::open refuse a
    // second port.
    explicit ScriptedPort(ScriptedLine& line) : line_(line) { line_.portOpen_ = true; }
    ~ScriptedPort() override { line_.portOpen_ = false; }

    platform::Status setEventMask(uint32_t mask) override {
        line_.eventMask = mask;
        return platform::ok();
    }
    platform::Status setQueueSizes(uint32_t input, uint32_t output) override {
        line_.queueIn = input;
        line_.queueOut = output;
        return platform::ok();
    }
    platform::Result<platform::SerialDcb> getState() override { return line_.current_; }
    platform::Status setState(const platform::SerialDcb& dcb) override {
        // A refused state is not stored, so the line's dcb keeps whatever was set before.
        if (line_.refuseState) {
            return platform::failure(platform::err::kInvalidParameter);
        }
        line_.current_ = dcb;
        line_.dcb = dcb;
        return platform::ok();
    }
    platform::Result<platform::SerialTimeouts> getTimeouts() override {
        return line_.currentTimeouts_;
    }
    platform::Status setTimeouts(const platform::SerialTimeouts& timeouts) override {
        line_.currentTimeouts_ = timeouts;
        line_.timeouts = timeouts;
        return platform::ok();
    }
    platform::Status purge(uint32_t) override { return platform::ok(); }

    platform::Result<size_t> write(const uint8_t* data, size_t count) override {
        if (line_.failWrites) {
            return platform::failure(platform::err::kWriteFault);
        }
        std::string bytes(reinterpret_cast<const char*>(data), count);
        // The write is recorded before onWrite runs, so the callback already sees it in writes.
        // Any Send made there is queued before the link's next read.
        line_.writes.push_back(bytes);
        if (line_.onWrite) {
            line_.onWrite(bytes);
        }
        return count;
    }

    platform::Result<size_t> read(uint8_t* buffer, size_t count) override {
        auto& incoming = line_.incoming_;
        // A silence mark is used up by exactly one read. Like an empty queue, it moves the clock
        // by readTotalConstant + readTotalMultiplier × count and yields 0 bytes.
        if (incoming.empty() || incoming.front().empty()) {
            if (!incoming.empty()) {
                incoming.pop_front();
            }
            const auto& t = line_.currentTimeouts_;
            line_.clock_.advanceMs(t.readTotalConstant + t.readTotalMultiplier * count);
            return size_t{0};
        }
        size_t done = 0;
        // A read can take bytes across several chunks, but it stops at a silence mark so that the
        // next read finds it.
        while (done < count && !incoming.empty() && !incoming.front().empty()) {
            std::string& front = incoming.front();
            const size_t take = std::min(count - done, front.size());
            std::copy_n(front.begin(), take, buffer + done);
            front.erase(0, take);
            done += take;
            if (front.empty()) {
                incoming.pop_front();
            }
        }
        return done;
    }

    platform::Result<size_t> queuedInput() override {
        // Queued input counts bytes only up to the first silence mark, because bytes beyond it are
        // not yet there.
        size_t queued = 0;
        for (const auto& chunk : line_.incoming_) {
            if (chunk.empty()) {
                break;
            }
            queued += chunk.size();
        }
        return queued;
    }

private:
    ScriptedLine& line_;
};

platform::Result<std::unique_ptr<platform::SerialPort>> ScriptedLine::open(
    const std::string& devicePath) {
    // The path is recorded before any failure, so tests see failed attempts too.
    openedPaths.push_back(devicePath);
    if (openError != 0) {
        return platform::failure(openError);
    }
    if (portOpen_) {
        return platform::failure(platform::err::kAccessDenied);
    }
    return std::unique_ptr<platform::SerialPort>(std::make_unique<ScriptedPort>(*this));
}

void ScriptedLine::Send(const std::string& bytes) {
    // Empty strings are dropped so that a Send with no bytes never becomes a silence mark.
    if (!bytes.empty()) {
        incoming_.push_back(bytes);
    }
}

void ScriptedLine::Silence() {
    incoming_.push_back(std::string());
}

std::vector<Request> ScriptedLine::Requests() const {
    std::vector<Request> requests;
    for (const auto& w : writes) {
        if (auto r = ParseRequest(w)) {
            requests.push_back(*r);
        }
    }
    return requests;
}

}  // namespace nvbackup_test
