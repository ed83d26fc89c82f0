// TRegistrator: bytes to and from the open link.
#include <algorithm>

#include "nvbackup/link_bytes.h"
#include "nvbackup/regist.h"

namespace nvbackup {
namespace {

// Over UDP, SendBuffer sends at most this many bytes per datagram; 1300 bytes go as 512, 512 and
// 276.
constexpr size_t kMaxDatagram = 512;

}  // namespace

void TRegistrator::log(std::string_view bytes) {
    if (IsLogging) {
        log_.Line(bytes);
    }
}

// Succeeds only when one call takes every byte. With no handle or socket it writes nothing and
// still returns true.
bool TRegistrator::writeRaw(const uint8_t* data, size_t count) {
    if (IsCOMPort) {
        if (!COMHnd) {
            return true;
        }
        auto written = COMHnd->write(data, count);
        return written && written.value() == count;
    }
    if (!CSocket) {
        return true;
    }
    auto sent = CSocket->send(data, count);
    return sent && sent.value() == count;
}

bool TRegistrator::SendString(const std::string& Comm) {
    // A lone ENQ, which GetBytes sends on silence, is left out of the log.
    if (!(Comm.size() == 1 && static_cast<uint8_t>(Comm[0]) == ENQ)) {
        log("->" + Comm);
    }
    return writeRaw(reinterpret_cast<const uint8_t*>(Comm.data()), Comm.size());
}

bool TRegistrator::sendRequest(const std::string& request) {
    if (IsLogging) {
        // The password is a credential: the log gets the frame with it masked. It follows the
        // STX of every request.
        std::string traced = request;
        // The password's bytes start right after STX and are replaced one for one, so the logged
        // frame keeps its length; a 4-character password shows as "****".
        traced.replace(1, unit_.Password.size(), unit_.Password.size(), '*');
        log("->" + traced);
    }
    return writeRaw(reinterpret_cast<const uint8_t*>(request.data()), request.size());
}

bool TRegistrator::SendBuffer(const uint8_t* Buff, int32_t Len) {
    // A negative Len is treated as zero bytes.
    const size_t count = Len > 0 ? static_cast<size_t>(Len) : 0;
    log("-> Записано " + std::to_string(count) + " байт");
    // Only an open UDP socket is split into datagrams; a COM port or a TCP socket gets one write.
    if (IsCOMPort || !IsUDP || !CSocket) {
        return writeRaw(Buff, count);
    }
    for (size_t done = 0; done < count;) {
        const size_t chunk = std::min(kMaxDatagram, count - done);
        if (!writeRaw(Buff + done, chunk)) {
            return false;
        }
        done += chunk;
    }
    return true;
}

// Holds one datagram in EthBuff and hands it out piece by piece, receiving again only once it is
// used up. A failed receive leaves EthBSize at 0 and returns 0, so over UDP a read error looks
// like silence, never like a failure.
int32_t TRegistrator::ReadUDP(uint8_t* Buff, int32_t Len) {
    if (!CSocket || Len <= 0) {
        return 0;
    }
    if (EthBPos >= EthBSize) {
        EthBPos = 0;
        EthBSize = 0;
        auto received = CSocket->receive(EthBuff.data(), EthBuff.size(), socketReceiveMs_);
        if (received) {
            EthBSize = static_cast<int32_t>(received.value());
        }
    }
    const int32_t count = std::min(Len, EthBSize - EthBPos);
    std::copy_n(EthBuff.begin() + EthBPos, count, Buff);
    EthBPos += count;
    return count;
}

int32_t TRegistrator::ReadTCP(uint8_t* Buff, int32_t Len) {
    if (!CSocket || Len <= 0) {
        return 0;
    }
    auto received = CSocket->receive(Buff, static_cast<size_t>(Len), socketReceiveMs_);
    if (!received) {
        // A failed TCP receive becomes -1, which readOne reports as Failed, and GetBytes then
        // stops.
        return -1;
    }
    return static_cast<int32_t>(received.value());
}

TRegistrator::ReadOutcome TRegistrator::readOne(uint8_t& ch) {
    if (IsCOMPort) {
        if (!COMHnd) {
            return ReadOutcome::Nothing;
        }
        auto read = COMHnd->read(&ch, 1);
        if (!read) {
            return ReadOutcome::Failed;
        }
        return read.value() == 1 ? ReadOutcome::Byte : ReadOutcome::Nothing;
    }
    // Each transport's count maps onto the same three outcomes: below zero is Failed, one byte is
    // Byte, anything else is Nothing.
    const int32_t count = IsUDP ? ReadUDP(&ch, 1) : ReadTCP(&ch, 1);
    if (count < 0) {
        return ReadOutcome::Failed;
    }
    return count == 1 ? ReadOutcome::Byte : ReadOutcome::Nothing;
}

bool TRegistrator::GetByte(uint8_t& Ch) {
    // Silence and a failed read both return false here, and only a byte that arrived is logged.
    if (readOne(Ch) != ReadOutcome::Byte) {
        return false;
    }
    log("<-" + std::string(1, static_cast<char>(Ch)));
    return true;
}

// Works only on an open COM port: it reads everything queued and discards it.
void TRegistrator::drainInput() {
    if (!IsCOMPort || !COMHnd) {
        return;
    }
    auto queued = COMHnd->queuedInput();
    if (!queued || queued.value() == 0) {
        return;
    }
    std::string dropped(queued.value(), '\0');
    auto read = COMHnd->read(reinterpret_cast<uint8_t*>(dropped.data()), dropped.size());
    if (!read || read.value() == 0) {
        return;
    }
    // A printer that asked with ENQ while nobody listened is told to wait for the request.
    if (static_cast<uint8_t>(dropped[read.value() - 1]) == ENQ) {
        const uint8_t nak = NAK;
        (void)writeRaw(&nak, 1);
    }
}

}  // namespace nvbackup
