#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/sockets.h"

namespace nvbackup_test {

// Sockets whose peer is the test: sends are recorded one entry per send call, receives hand out
// queued chunks (one chunk per receive) and report time-outs or errors as told.
class RecordingSockets : public platform::Sockets {
public:
    struct Connect {
        platform::SocketKind kind;
        std::string host;
        uint16_t port;
    };

    platform::Result<std::unique_ptr<platform::Socket>> connect(platform::SocketKind kind,
                                                                const std::string& host,
                                                                uint16_t port,
                                                                uint32_t timeoutMs) override;

    std::vector<Connect> connects;
    std::vector<std::string> sends;
    std::vector<uint32_t> receiveWaits;  // timeoutMs of every receive
    std::vector<uint32_t> sendTimeouts;  // every setSendTimeout
    uint32_t sendTimeoutError = 0;       // when set, setSendTimeout fails with it
    // Bytes for the receives, one entry per receive (what does not fit stays for the next);
    // an empty entry is a time-out.
    std::deque<std::string> receives;
    uint32_t receiveError = 0;      // when set, a receive with nothing queued fails with it
    size_t shortSendAt = SIZE_MAX;  // the send with this index hands over one byte less
};

}  // namespace nvbackup_test
