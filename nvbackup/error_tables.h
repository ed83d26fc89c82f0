#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvbackup {

// The printer's error numbers and the link's own ones (252 to 255) with their texts. Each
// object holds its own copy of the fixed table, so ReplaceFNErrors changes only that copy.
class ErrorTable {
public:
    struct Row {
        uint8_t number;
        std::string text;
    };

    ErrorTable();

    // The row's text, or "Ошибка " + two upper-case hexadecimal digits + "h" for a number
    // without a row.
    std::string GetErrorDesc(uint8_t ErrNo) const;

    // Rewrites the texts for the fiscal drive: 0x4A and 0x4B get their FN texts, every other
    // row has "ЭКЛЗ" replaced by deviceWord.
    void ReplaceFNErrors(const std::string& deviceWord);

    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

// The text of an extended error number reported by the detail query; "Неизвестная ошибка" for
// a number the selected list (fiscal drive or protected tape) does not know.
std::string GetExtErrorDesc(uint8_t ExtErrNo, bool isFNMode);

}  // namespace nvbackup
