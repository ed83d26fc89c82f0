/*
 * Gives RecordingSockets its sockets: each connect is logged and hands back a RecordingSocket that
 * reads and writes only the fields of its owner. A test queues receives, errors and the short send
 * there, then reads back sends, waits and time-outs. Every socket keeps a reference to the owner,
 * so the owner must outlive them.
 */
#include "tests/unit/nvbackup/recording_sockets.h"

#include <algorithm>

namespace nvbackup_test {
namespace {

class RecordingSocket : public platform::Socket {
public:
    explicit RecordingSocket(RecordingSockets& owner) : owner_(owner) {}

    platform::Result<size_t> send(const uint8_t* data, size_t count) override {
        // The index is compared before the send is recorded, so shortSendAt 0 makes the first send
        // report count - 1; an empty send still reports 0.
        const bool shortSend = owner_.sends.size() == owner_.shortSendAt;
        owner_.sends.emplace_back(reinterpret_cast<const char*>(data), count);
        return shortSend && count > 0 ? count - 1 : count;
    }

    platform::Status setSendTimeout(uint32_t timeoutMs) override {
        owner_.sendTimeouts.push_back(timeoutMs);
        return owner_.sendTimeoutError != 0 ? platform::failure(owner_.sendTimeoutError)
                                            : platform::ok();
    }

    platform::Result<size_t> receive(uint8_t* buffer, size_t count, uint32_t timeoutMs) override {
        owner_.receiveWaits.push_back(timeoutMs);
        // An empty queue gives receiveError when set, else 0 as a time-out; a queued empty chunk
        // is used up as one time-out.
        if (owner_.receives.empty()) {
            if (owner_.receiveError != 0) {
                return platform::failure(owner_.receiveError);
            }
            return size_t{0};
        }
        std::string& chunk = owner_.receives.front();
        if (chunk.empty()) {
            owner_.receives.pop_front();
            return size_t{0};
        }
        // What does not fit stays for the next receive, as on a stream.
        const size_t take = std::min(count, chunk.size());
        std::copy_n(chunk.begin(), take, buffer);
        chunk.erase(0, take);
        if (chunk.empty()) {
            owner_.receives.pop_front();
        }
        return take;
    }

private:
    RecordingSockets& owner_;
};

}  // namespace

platform::Result<std::unique_ptr<platform::Socket>> RecordingSockets::connect(
    platform::SocketKind kind, const std::string& host, uint16_t port, uint32_t) {
    // The time-out is ignored and connect never fails.
    connects.push_back({kind, host, port});
    return std::unique_ptr<platform::Socket>(std::make_unique<RecordingSocket>(*this));
}

}  // namespace nvbackup_test
