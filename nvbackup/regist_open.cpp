// TRegistrator: opening, closing and configuring the link.
#include <limits>

#include "nvbackup/regist.h"
#include "nvbackup/text_numbers.h"

namespace nvbackup {
namespace {

constexpr uint32_t kQueueBytes = 4000;
constexpr uint32_t kReadIntervalMs = 100;
constexpr uint32_t kWriteMultiplierMs = 100;
constexpr uint32_t kWriteConstantMs = 2000;
constexpr uint32_t kTcpConnectMs = 5000;
constexpr uint32_t kSocketSendTimeoutMs = 1000;
// The printer's network module needs a moment after a TCP connect before it takes requests.
constexpr uint32_t kTcpSettleMs = 300;

// "COM10" and up need the device namespace prefix; device paths are taken as they are.
std::string systemPortName(const std::string& port) {
    if (port.size() <= 4 || port.rfind("\\\\", 0) == 0 || port.rfind("/", 0) == 0) {
        return port;
    }
    return "\\\\.\\" + port;
}

}  // namespace

TRegistrator::TRegistrator(RegistUnit& unit, const RegistPlatform& os)
    : unit_(unit), os_(os), log_(os.files, os.clock) {}

TRegistrator::~TRegistrator() {
    Close();
}

bool TRegistrator::isOpen() const {
    return COMHnd != nullptr || CSocket != nullptr;
}

uint32_t TRegistrator::readWaitMs() const {
    return unit_.Misc.ReadTimeOut != 0 ? unit_.Misc.ReadTimeOut : unit_.Misc.IdleReadWaitMs;
}

bool TRegistrator::Open(const std::string& PortC, int32_t Baud, bool IsCTS, bool IsLog) {
    WaitACK = false;
    IsLogging = IsLog;
    IsShowMBox = true;
    if (COMHnd) {
        return true;
    }
    if (CSocket) {
        Close();
    }
    IsCOMPort = true;
    const std::string name = systemPortName(PortC);
    auto opened = os_.serialPorts.open(name);
    if (!opened) {
        return false;
    }
    COMHnd = std::move(opened.value());

    auto fail = [this] {
        Close();
        return false;
    };
    if (!COMHnd->setQueueSizes(kQueueBytes, kQueueBytes)) {
        return fail();
    }
    auto state = COMHnd->getState();
    if (!state) {
        return fail();
    }
    platform::SerialDcb dcb = state.value();
    dcb.baudRate = static_cast<uint32_t>(Baud);
    dcb.byteSize = 8;
    dcb.parity = 0;
    dcb.stopBits = 0;
    // The whole flag word is replaced: binary mode, and either CTS flow with RTS on or nothing.
    dcb.binary = true;
    dcb.parityCheck = false;
    dcb.outxCtsFlow = IsCTS;
    dcb.outxDsrFlow = false;
    dcb.dtrControl = 0;
    dcb.dsrSensitivity = false;
    dcb.txContinueOnXoff = false;
    dcb.outX = false;
    dcb.inX = false;
    dcb.errorChar = false;
    dcb.nullStrip = false;
    dcb.rtsControl = IsCTS ? 1 : 0;
    dcb.abortOnError = false;
    if (!COMHnd->setState(dcb)) {
        return fail();
    }
    platform::SerialTimeouts timeouts;
    timeouts.readInterval = kReadIntervalMs;
    timeouts.readTotalMultiplier = 0;
    timeouts.readTotalConstant = readWaitMs();
    timeouts.writeTotalMultiplier = kWriteMultiplierMs;
    timeouts.writeTotalConstant = kWriteConstantMs;
    if (!COMHnd->setTimeouts(timeouts) || !COMHnd->setEventMask(platform::serial::kEventRxChar)) {
        return fail();
    }
    if (IsLogging) {
        log_.Open(unit_.LogPath);
    }
    COMName = name;
    BaudRate = Baud;
    return true;
}

bool TRegistrator::OpenUDP(const std::string& AddrE, int32_t PortE, bool IsLog) {
    return openSocket(platform::SocketKind::Udp, AddrE, PortE, IsLog);
}

bool TRegistrator::OpenTCP(const std::string& AddrE, int32_t PortE, bool IsLog) {
    return openSocket(platform::SocketKind::Tcp, AddrE, PortE, IsLog);
}

bool TRegistrator::openSocket(platform::SocketKind kind, const std::string& AddrE, int32_t PortE,
                              bool IsLog) {
    if (CSocket) {
        return true;
    }
    if (COMHnd) {
        Close();
    }
    IsCOMPort = false;
    WaitACK = false;
    IsLogging = IsLog;
    IsShowMBox = true;
    const std::string address = TrimBlanks(AddrE);
    // Dotted decimal only: the peer is an address, never a name to look up.
    if (!IsDottedIPv4(address) || PortE < 0 || PortE > std::numeric_limits<uint16_t>::max()) {
        return false;
    }
    const bool tcp = kind == platform::SocketKind::Tcp;
    auto connected =
        os_.sockets.connect(kind, address, static_cast<uint16_t>(PortE), tcp ? kTcpConnectMs : 0);
    // A peer that stops taking data must not hold a request for ever.
    if (!connected || !connected.value()->setSendTimeout(kSocketSendTimeoutMs)) {
        return false;
    }
    CSocket = std::move(connected.value());
    socketReceiveMs_ = readWaitMs();
    IsUDP = !tcp;
    EthAddr = address;
    EthPort = PortE;
    EthBSize = 0;
    EthBPos = 0;
    if (tcp) {
        os_.clock.sleepMs(kTcpSettleMs);
    }
    if (IsLogging) {
        log_.Open(unit_.LogPath);
    }
    return true;
}

void TRegistrator::Close() {
    COMHnd.reset();
    CSocket.reset();
    log_.Close();
}

bool TRegistrator::GetCOMPortInfo(std::string& PortC, int32_t& Baud, bool& IsCTS,
                                  bool& IsLog) const {
    if (!IsCOMPort) {
        return false;
    }
    PortC = COMName;
    Baud = BaudRate;
    IsCTS = Is5Lines;
    IsLog = IsLogging;
    return true;
}

bool TRegistrator::GetEthInfo(std::string& AddrE, int32_t& PortE) const {
    if (IsCOMPort) {
        return false;
    }
    AddrE = EthAddr;
    PortE = EthPort;
    return true;
}

void TRegistrator::SetTimeOuts(int32_t RInt, int32_t RMult, int32_t RConst, int32_t WMult,
                               int32_t WConst) {
    // A read constant of 0 would let a read wait for its first byte without limit, and the
    // answer reader needs silence to end a read: it gets the same finite wait as an open.
    const uint32_t readConstant =
        RConst > 0 ? static_cast<uint32_t>(RConst) : unit_.Misc.IdleReadWaitMs;
    if (IsCOMPort) {
        if (COMHnd) {
            (void)COMHnd->setTimeouts({static_cast<uint32_t>(RInt), static_cast<uint32_t>(RMult),
                                       readConstant, static_cast<uint32_t>(WMult),
                                       static_cast<uint32_t>(WConst)});
        }
        return;
    }
    socketReceiveMs_ = readConstant;
}

}  // namespace nvbackup
