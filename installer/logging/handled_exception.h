#pragma once

#include "installer/logging/log_file.h"

// For the top of a thread or a callback, where nothing may escape: what to do with the exception
// being handled. Both are called inside a catch block only.

// What the exception says: what() of a std::exception, a fixed text for anything else. Valid until
// the handler ends. Never throws.
const char* handledExceptionText() noexcept;

// One log entry "<prefix>: <what the exception says>". Never throws: when memory is too short
// even for the entry (std::bad_alloc is the usual exception here), the entry is lost.
void logHandledException(TLogFile& log, const char* prefix) noexcept;
