#include "installer/logging/handled_exception.h"

#include <exception>
#include <string>

const char* handledExceptionText() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        // The exception object lives on in the caller's handler, and with it this text.
        return e.what();
    } catch (...) {
        return "исключение неизвестного типа";
    }
}

void logHandledException(TLogFile& log, const char* prefix) noexcept {
    try {
        log.writeLine(std::string(prefix) + ": " + handledExceptionText());
    } catch (...) {
    }
}
