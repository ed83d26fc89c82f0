#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nvbackup/answer_frame.h"
#include "nvbackup/exchange_log.h"
#include "nvbackup/regist_unit.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace nvbackup {

// The operating system as the link needs it.
struct RegistPlatform {
    platform::SerialPorts& serialPorts;
    platform::Sockets& sockets;
    platform::Clock& clock;
    platform::Text& text;
    platform::Files& files;
};

// The printer link: one COM port or one UDP or TCP socket, one command at a time in the
// printer's request frame, answers read with the ENQ/ACK/NAK line discipline. Nothing is
// raised: operations answer false, and exchanges leave their outcome in ErrNo (the printer's
// error number from a valid answer, or 252 to 255 for the link's own failures).
// Single-threaded.
class TRegistrator {
public:
    TRegistrator(RegistUnit& unit, const RegistPlatform& os);
    ~TRegistrator();
    TRegistrator(const TRegistrator&) = delete;
    TRegistrator& operator=(const TRegistrator&) = delete;

    // Opens a COM port: names longer than four characters get the "\\.\" prefix (device paths
    // such as /dev/ttyUSB0 are taken as they are), queues of 4000 bytes, 8N1 at Baud, binary
    // mode with CTS flow control and RTS on (IsCTS) or no flow control with DTR and RTS off.
    // True at once when a COM port is open already. A failure leaves the link closed.
    bool Open(const std::string& PortC, int32_t Baud, bool IsCTS, bool IsLog);
    // Open a socket link to an IPv4 address in dotted decimal form (no name look-up), with a
    // send time-out of 1000 ms. True at once when a socket is open already. A failure (also of
    // the time-out option) leaves the link closed.
    bool OpenUDP(const std::string& AddrE, int32_t PortE, bool IsLog);
    bool OpenTCP(const std::string& AddrE, int32_t PortE, bool IsLog);
    // Closes the port or socket and the exchange log.
    void Close();

    // Only for a COM link (false otherwise, outputs untouched).
    bool GetCOMPortInfo(std::string& PortC, int32_t& Baud, bool& IsCTS, bool& IsLog) const;
    // Only for a socket link (false otherwise, outputs untouched).
    bool GetEthInfo(std::string& AddrE, int32_t& PortE) const;

    void PurgePort() {}
    void ReconnectTCP() {}
    // COM: the five port time-outs in milliseconds. Socket: the receive time-out RConst. A read
    // constant of 0 or less stands for the finite idle wait of MiscSettings, as in the opens.
    void SetTimeOuts(int32_t RInt, int32_t RMult, int32_t RConst, int32_t WMult, int32_t WConst);

    // Write bytes to the link; true when all were written. A link that is not open reports
    // success without writing. UDP: SendString sends one datagram, SendBuffer datagrams of at
    // most 512 bytes, stopping at the first short one.
    bool SendBuffer(const uint8_t* Buff, int32_t Len);
    bool SendString(const std::string& Comm);
    // Bytes read into Buff: UDP from the datagram buffer, receiving one datagram when it is used
    // up (0 on a receive error); TCP one receive (0 on time-out, -1 on another error).
    int32_t ReadUDP(uint8_t* Buff, int32_t Len);
    int32_t ReadTCP(uint8_t* Buff, int32_t Len);
    // True when one byte arrived.
    bool GetByte(uint8_t& Ch);
    // Reads one answer frame (or a lone ACK when WaitACK). False on silence after one ENQ, on a
    // read failure, on a gap inside the frame, and when AskTO seconds pass (the answer is then
    // CAN). A link that is not open gives true and an empty answer.
    bool GetBytes(std::string& Answer);
    // Parses one answer; Params receives its fields as UTF-8. False when malformed. A wrong
    // checksum is true with ErrorCode 255.
    bool AnalyzeCommand(const std::string& Comm, uint8_t& CommNo, char& ID, uint8_t& ErrorCode,
                        std::vector<std::string>& Params);
    // One exchange: Params holds the request's fields (UTF-8) on entry and the answer's on
    // return. True when the request was sent and answered with a right checksum and error 0.
    // Up to 16 late answers to earlier requests are skipped; a 17th fails with ErrNo 254.
    bool SendCommandPrim(uint8_t CommNo, const std::string& CommName,
                         std::vector<std::string>& Params);
    // SendCommandPrim, and after a failure the detail queries (0x06 "1" for error 1, 0x06 "3"
    // for 75, 76, 88). The result is the first exchange's; ErrNo is left by the last query.
    bool SendCommand(uint8_t CommNo, const std::string& CommName, std::vector<std::string>& Params);
    void SetBreak() { PressBreak = true; }

    std::string GetErrorDesc(uint8_t Number) const;
    std::string GetExtErrorDesc(uint8_t ExtErrNo) const;
    void ReplaceFNErrors();

    // The detailed description of the last failed SendCommand (error text, then what the
    // detail queries added). Nothing in the program shows it.
    const std::string& LastErrorDesc() const { return lastErrorDesc_; }

    bool IsCOMPort = true;
    std::string COMName;
    int32_t BaudRate = 0;
    bool Is5Lines = false;
    bool IsUDP = false;
    std::string EthAddr;
    int32_t EthPort = 0;
    std::array<uint8_t, 5001> EthBuff{};
    int32_t EthBSize = 0;
    int32_t EthBPos = 0;
    bool PressBreak = false;
    bool WaitACK = false;
    bool IsLogging = false;
    bool IsShowMBox = false;
    bool CanBreak = false;
    uint8_t ErrNo = 0;
    uint16_t AskTO = 15;
    bool AskBreak = true;
    std::string LastAnswer;

private:
    enum class ReadOutcome { Byte, Nothing, Failed };

    bool isOpen() const;
    bool openSocket(platform::SocketKind kind, const std::string& AddrE, int32_t PortE, bool IsLog);
    uint32_t readWaitMs() const;
    bool writeRaw(const uint8_t* data, size_t count);
    // SendString for a request frame, logged with "****" in place of the password.
    bool sendRequest(const std::string& request);
    ReadOutcome readOne(uint8_t& ch);
    void drainInput();
    bool analyze(const std::string& answer, AnswerFrame& frame, std::vector<std::string>& Params);
    void log(std::string_view bytes);

    RegistUnit& unit_;
    RegistPlatform os_;
    ExchangeLog log_;
    std::unique_ptr<platform::SerialPort> COMHnd;  // null: no port open
    std::unique_ptr<platform::Socket> CSocket;     // null: no socket open
    uint32_t socketReceiveMs_ = 0;
    std::string lastErrorDesc_;
};

}  // namespace nvbackup
