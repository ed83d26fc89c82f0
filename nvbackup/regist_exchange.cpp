// TRegistrator: one exchange of request and answer, and the error texts.
#include "nvbackup/link_bytes.h"
#include "nvbackup/regist.h"
#include "nvbackup/request_frame.h"
#include "nvbackup/text_numbers.h"

namespace nvbackup {
namespace {

// Command number of the detail query that SendCommand sends after a failed command; its one field
// ("1" or "3") selects what comes back in the answer's second field.
constexpr uint8_t kDetailQuery = 0x06;
// The one command the printer does not answer.
constexpr uint8_t kNoAnswerCommand = 0x9C;
// Late answers to earlier requests skipped while waiting for one request's own.
constexpr int kMaxStaleAnswers = 16;

}  // namespace

// Reads one answer byte by byte and returns true only when it is whole: either a lone ACK while
// WaitACK is set, or a frame from STX through ETX plus the two checksum bytes after it. With no
// link open it returns true with an empty answer. On break or time-out Answer becomes a single
// CAN; on silence or a failed read it keeps the part that arrived and returns false. LastAnswer
// ends up equal to Answer in every case.
bool TRegistrator::GetBytes(std::string& Answer) {
    Answer.clear();
    if (!isOpen()) {
        LastAnswer.clear();
        return true;
    }
    // A break pressed before this call is forgotten; only one pressed while waiting stops the
    // read.
    PressBreak = false;
    const uint64_t start = os_.clock.monotonicMs();
    bool inFrame = false;
    bool enqSent = false;
    int checksumLeft = -1;  // bytes still to come after ETX; -1 before ETX
    bool complete = false;
    for (;;) {
        if (CanBreak && PressBreak) {
            (void)SendString(std::string(1, static_cast<char>(CAN)));
            Answer.assign(1, static_cast<char>(CAN));
            break;
        }
        // Whole seconds are compared. With AskTO 5, 5999 ms gives 5 and the wait goes on, while
        // 6000 ms gives 6 and it stops, so the wait can run up to a second past AskTO.
        if ((os_.clock.monotonicMs() - start) / 1000 > AskTO) {
            Answer.assign(1, static_cast<char>(CAN));
            break;
        }
        uint8_t ch = 0;
        const ReadOutcome outcome = readOne(ch);
        if (outcome == ReadOutcome::Failed) {
            break;
        }
        if (!inFrame) {
            // Before a frame, the first silence sends ENQ. A later silence then ends the read
            // unanswered, unless an ACK came in between.
            if (outcome == ReadOutcome::Nothing) {
                if (enqSent) {
                    break;
                }
                (void)SendString(std::string(1, static_cast<char>(ENQ)));
                enqSent = true;
            } else if (ch == STX) {
                Answer.assign(1, static_cast<char>(STX));
                inFrame = true;
            } else if (ch == ACK) {
                if (WaitACK) {
                    Answer.assign(1, static_cast<char>(ACK));
                    complete = true;
                    break;
                }
                // The printer is busy with the request: the next silence may ask again.
                enqSent = false;
            } else if (ch == ENQ) {
                // When the printer sends its own ENQ, it gets NAK and the wait goes on.
                const uint8_t nak = NAK;
                (void)writeRaw(&nak, 1);
            }
            continue;
        }
        // Inside a frame, any silence ends the read with the partial frame, and no ENQ is sent.
        if (outcome == ReadOutcome::Nothing) {
            break;
        }
        // A repeated STX inside a frame is dropped, not added to Answer.
        if (ch == STX) {
            continue;
        }
        Answer += static_cast<char>(ch);
        // The checksum count is tested before ETX, so an ETX byte among the two checksum bytes
        // counts as checksum. Example: ETX, '3', 'A' sets checksumLeft to 2, then 1, then 0, and
        // the frame completes on 'A'.
        if (checksumLeft > 0) {
            if (--checksumLeft == 0) {
                complete = true;
                break;
            }
        } else if (ch == ETX) {
            checksumLeft = 2;
        }
    }
    if (!Answer.empty()) {
        log("<-" + Answer);
    }
    LastAnswer = Answer;
    return complete;
}

// Params gets every field of the frame in UTF-8, or nothing at all if parsing or the conversion of
// any field fails.
bool TRegistrator::analyze(const std::string& answer, AnswerFrame& frame,
                           std::vector<std::string>& Params) {
    Params.clear();
    if (!ParseAnswer(answer, frame)) {
        return false;
    }
    for (const auto& field : frame.fields) {
        auto text = os_.text.toUtf8(field, platform::CodePage::Ansi);
        if (!text) {
            Params.clear();
            return false;
        }
        Params.push_back(std::move(*text));
    }
    return true;
}

// Returns false only when the text does not parse. With a bad checksum it returns true and sets
// only ErrorCode, leaving CommNo and ID as they were.
bool TRegistrator::AnalyzeCommand(const std::string& Comm, uint8_t& CommNo, char& ID,
                                  uint8_t& ErrorCode, std::vector<std::string>& Params) {
    ErrorCode = 0;
    AnswerFrame frame;
    if (!analyze(Comm, frame, Params)) {
        return false;
    }
    if (!frame.checksumOk) {
        ErrorCode = frame.errorCode;
        return true;
    }
    CommNo = frame.commNo;
    ID = static_cast<char>(frame.packetNo);
    ErrorCode = frame.errorCode;
    return true;
}

bool TRegistrator::SendCommandPrim(uint8_t CommNo, const std::string& /*CommName*/,
                                   std::vector<std::string>& Params) {
    // The number is taken before the fields are encoded, so a request that fails to encode still
    // uses one up.
    const uint8_t packetNo = unit_.TakePacketNo();
    std::vector<std::string> fields;
    fields.reserve(Params.size());
    for (const auto& param : Params) {
        auto field = EncodeField(param, os_.text, unit_.OEMConvert);
        if (!field) {
            // The request cannot be written as asked; sending it with an empty field could make
            // the printer act on the wrong value.
            ErrNo = kErrWrite;
            return false;
        }
        fields.push_back(std::move(*field));
    }
    const std::string request = BuildRequest(unit_.Password, packetNo, CommNo, fields);

    // Bytes left over from earlier exchanges are dropped first, so they are not read as this
    // request's answer.
    drainInput();
    if (!sendRequest(request)) {
        ErrNo = kErrWrite;
        // Only TCP reconnects; a COM port or a UDP socket stays as it is.
        if (!IsCOMPort && !IsUDP) {
            ReconnectTCP();
        }
        return false;
    }
    if (CommNo == kNoAnswerCommand) {
        ErrNo = 0;
        return true;
    }
    // Params holds the request's fields on entry and the answer's fields on return, since analyze
    // clears and refills it.
    for (int skipped = 0;; ++skipped) {
        std::string answer;
        if (!GetBytes(answer)) {
            // GetBytes leaves a lone CAN on both break and time-out, so both report kErrBroken.
            ErrNo = answer.size() == 1 && static_cast<uint8_t>(answer[0]) == CAN ? kErrBroken
                                                                                 : kErrRead;
            return false;
        }
        AnswerFrame frame;
        if (!analyze(answer, frame, Params)) {
            ErrNo = kErrMalformed;
            return false;
        }
        // ErrNo takes the printer's error code from every parsed answer, including one whose
        // checksum is wrong.
        ErrNo = frame.errorCode;
        if (!frame.checksumOk) {
            return false;
        }
        // An answer to an earlier request that came late: wait for ours, but not for ever, since
        // each answer restarts AskTO and a line repeating old answers would never end otherwise.
        if (frame.packetNo != packetNo && !frame.isAck && frame.commNo != 0) {
            // skipped counts from 0, so 16 late answers are passed over and the 17th fails the
            // command.
            if (skipped == kMaxStaleAnswers) {
                ErrNo = kErrRead;
                return false;
            }
            continue;
        }
        // A matching answer with a nonzero error code returns false, with that code left in ErrNo.
        return ErrNo == 0;
    }
}

bool TRegistrator::SendCommand(uint8_t CommNo, const std::string& CommName,
                               std::vector<std::string>& Params) {
    const bool result = SendCommandPrim(CommNo, CommName, Params);
    // Error texts are built only for a failure while IsShowMBox is set. The value returned is the
    // first call's result, whatever the detail queries give.
    if (result || !IsShowMBox) {
        return result;
    }
    std::string desc = GetErrorDesc(ErrNo);
    // The detail queries use the shared Params2 list, so their answer fields stay there
    // afterwards.
    std::vector<std::string>& detail = unit_.Params2;
    if (ErrNo == 1) {
        detail.assign(1, "1");
        int32_t extErrNo = 0;
        if (SendCommandPrim(kDetailQuery, CommName, detail) && detail.size() >= 2 &&
            ParseWholeNumber(detail[1], extErrNo)) {
            // An extended code outside 0..255 is shown as 0xFF.
            const uint8_t known = extErrNo >= 0 && extErrNo <= 0xFF
                                      ? static_cast<uint8_t>(extErrNo)
                                      : uint8_t{0xFF};  // no list reaches that far
            desc += ":\r\r< " + GetExtErrorDesc(known) + " >";
        }
    }
    if (ErrNo == 75 || ErrNo == 76 || ErrNo == 88) {
        detail.assign(1, "3");
        if (SendCommandPrim(kDetailQuery, CommName, detail) && detail.size() >= 2) {
            desc += " <" + detail[1] + ">";
        }
    }
    lastErrorDesc_ = std::move(desc);
    return result;
}

std::string TRegistrator::GetErrorDesc(uint8_t Number) const {
    return unit_.Errors.GetErrorDesc(Number);
}

std::string TRegistrator::GetExtErrorDesc(uint8_t ExtErrNo) const {
    return nvbackup::GetExtErrorDesc(ExtErrNo, unit_.Misc.IsFNMode);
}

void TRegistrator::ReplaceFNErrors() {
    unit_.Errors.ReplaceFNErrors(unit_.Misc.DeviceWord);
}

}  // namespace nvbackup
