/*
 * Installs, as the printer's exchange observer, a callback that queues count extra answers for
 * each recorded request, each under another packet number and repeating the recorded error and
 * fields; count 0 clears the observer instead.
 */
#include "emulator/stale_answers.h"

#include <string>
#include <vector>

#include "emulator/printer_frame.h"

namespace emulator {

void repeatStaleAnswers(VirtualPrinter& printer, size_t count, uint32_t spacingMs) {
    if (count == 0) {
        printer.setExchangeObserver(nullptr);
        return;
    }
    // The observer runs under the printer's lock before the printer queues its own answer, so
    // what it sends goes out first.
    printer.setExchangeObserver([&printer, count, spacingMs](const ExchangeRecord& record) {
        // All copies start after the printer's own delay, e.g. delay 100 and spacing 20 make them
        // due at 100, 120 and 140; transmit only takes from the front, so the real answer queued
        // next waits behind the last.
        const uint32_t delayMs = printer.config().faults.answerDelayMs;
        uint8_t error = 0;
        std::vector<std::string> fields;
        if (record.answer) {
            error = record.answer->error;
            for (const auto& field : record.answer->fields) {
                fields.push_back(
                    printer.text().fromUtf8(field, platform::CodePage::Oem866).value());
            }
        }
        for (size_t i = 0; i < count; ++i) {
            const auto step = static_cast<unsigned>(i + 1);
            printer.send(buildAnswer(otherPacketId(record.request.packetId, step),
                                     record.request.command, error, fields),
                         delayMs + static_cast<uint32_t>(i) * spacingMs);
        }
    });
}

}  // namespace emulator
