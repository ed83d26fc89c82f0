#include "installer/device/device.h"

namespace {

// Where a request frame carries the link password: right after the STX.
constexpr size_t kPasswordOffset = 1;
constexpr size_t kPasswordLength = 4;

}  // namespace

bool Device::SendFrame(TSerialPort& port, const std::vector<uint8_t>& frame) {
    Log("Send package to device >>>");
    // The password is a credential: the log gets the frame with it masked.
    std::string traced(frame.begin(), frame.end());
    if (traced.size() >= kPasswordOffset + kPasswordLength) {
        traced.replace(kPasswordOffset, kPasswordLength, kPasswordLength, '*');
    }
    LogBytes(traced, platform::CodePage::Oem866);
    const bool sent = port.Write(frame.data(), frame.size());
    Log(std::string("Send package to device ret = ") + (sent ? "1" : "0"));
    return sent;
}

bool Device::ReceiveAnswer(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds) {
    const uint8_t requestId = command.packetId;
    auto& clock = platform_.clock();
    for (uint32_t skipped = 0;; ++skipped) {
        std::vector<uint8_t> buffer;
        bool started = false;
        bool bodyEnded = false;
        size_t checksumLeft = 2;
        const uint64_t t0 = clock.monotonicMs() / 1000;
        Log("Receive from device <<<");
        for (;;) {
            // A read that times out leaves the 0, which is never stored: the printer may think
            // for many seconds before it answers, so only the time limit ends the wait.
            uint8_t byte = 0;
            if (!ReadPort(port, &byte, 1)) {
                break;
            }
            Log("Receive from device <<<" + std::to_string(static_cast<int8_t>(byte)));
            if (clock.monotonicMs() / 1000 - t0 > limitSeconds) {
                break;
            }
            if (byte == 0) {
                continue;
            }
            if (byte == frame::kStx) {
                buffer.assign(1, byte);
                started = true;
                bodyEnded = false;
                checksumLeft = 2;
                continue;
            }
            if (!started) {
                continue;  // noise before the frame
            }
            buffer.push_back(byte);
            if (!bodyEnded) {
                bodyEnded = byte == frame::kEtx;
            } else if (--checksumLeft == 0) {
                break;
            }
        }
        if (!command.ParseFrame(buffer)) {
            return false;
        }
        if (command.packetId == requestId) {
            return true;
        }
        // An answer to an earlier request: wait for ours with a fresh time window, but not for
        // ever on a line that keeps bringing stale answers.
        if (skipped == kMaxStaleAnswers) {
            Log("Receive from device: no answer to this request after " +
                std::to_string(kMaxStaleAnswers) + " answers to earlier ones");
            return false;
        }
    }
}

bool Device::Exchange(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds) {
    return SendFrame(port, command.BuildFrame()) && ReceiveAnswer(port, command, limitSeconds);
}

bool Device::ExchangeOk(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds) {
    return Exchange(port, command, limitSeconds) && command.errorCode == 0;
}
