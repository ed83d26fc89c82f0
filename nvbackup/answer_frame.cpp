/*
 * Splits one printer answer into an AnswerFrame. A lone ACK byte becomes a fixed frame. Otherwise
 * the bytes between STX and ETX are checked against the two checksum digits after ETX. Then the
 * packet byte, the command and error numbers (a hex pair each) and the FS-separated fields are
 * taken in that order, with readHexByte decoding each pair.
 */
#include "nvbackup/answer_frame.h"

#include "nvbackup/hex_text.h"
#include "nvbackup/link_bytes.h"

namespace nvbackup {
namespace {

// False when fewer than two characters remain from pos or either is not a hex digit, leaving value
// untouched; "1A" gives 26.
bool readHexByte(std::string_view text, size_t pos, uint8_t& value) {
    if (pos + 1 >= text.size()) {
        return false;
    }
    int high = HexDigitValue(text[pos]);
    int low = HexDigitValue(text[pos + 1]);
    if (high < 0 || low < 0) {
        return false;
    }
    value = static_cast<uint8_t>(high << 4 | low);
    return true;
}

}  // namespace

bool ParseAnswer(std::string_view answer, AnswerFrame& frame) {
    // Resetting first means an early return never leaves numbers or fields from an earlier call.
    frame = AnswerFrame{};
    if (answer.size() == 1 && static_cast<uint8_t>(answer[0]) == ACK) {
        frame.isAck = true;
        frame.packetNo = 0x20;
        return true;
    }
    if (answer.size() < 9) {
        return false;
    }
    size_t stx = answer.find(static_cast<char>(STX));
    size_t etx = answer.find(static_cast<char>(ETX));
    if (stx == std::string_view::npos || etx == std::string_view::npos || etx < stx ||
        answer.size() - etx - 1 < 2) {
        return false;
    }
    // The XOR covers everything after STX up to and including ETX. It is compared as text, so
    // lower-case checksum digits in the answer count as a mismatch.
    if (ChecksumText(answer.substr(stx + 1, etx - stx)) != answer.substr(etx + 1, 2)) {
        frame.checksumOk = false;
        frame.errorCode = kErrMalformed;
        return true;
    }
    // The packet byte sits right after STX; the digits follow it. An ETX this early makes the
    // digit test fail, so the field range below is never inverted.
    if (stx + 1 >= answer.size() || !readHexByte(answer, stx + 2, frame.commNo) ||
        !readHexByte(answer, stx + 4, frame.errorCode) || stx + 6 > etx) {
        return false;
    }
    frame.packetNo = static_cast<uint8_t>(answer[stx + 1]);
    // The body starts after the packet byte and the two hex pairs (STX+1 to STX+5) and stops
    // before ETX.
    std::string_view body = answer.substr(stx + 6, etx - stx - 6);
    size_t start = 0;
    // A body "a<FS><FS>b" gives "a", "" and "b"; a trailing FS adds no empty field.
    for (size_t fs; (fs = body.find(static_cast<char>(FS), start)) != std::string_view::npos;) {
        frame.fields.emplace_back(body.substr(start, fs - start));
        start = fs + 1;
    }
    if (start < body.size()) {
        frame.fields.emplace_back(body.substr(start));
    }
    return true;
}

}  // namespace nvbackup
