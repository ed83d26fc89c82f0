#pragma once

#include <cstdint>
#include <optional>

#include "installer/context/com_port.h"

// How an operation ended, as a value its caller cannot drop unread: End is the operation's own
// enum of endings, with Ok for the one that succeeded. code is the Windows error or the protocol's
// number behind the ending where there is one (0 otherwise); port is the port it ended on, where
// it reached one. Only the tasks turn an outcome into result codes, steps and log lines.
template <class End>
struct [[nodiscard]] Outcome {
    Outcome() = default;
    Outcome(End end, uint32_t code = 0, std::optional<ComPort> port = std::nullopt)
        : end(end), code(code), port(port) {}

    End end{};
    uint32_t code = 0;
    std::optional<ComPort> port;

    bool ok() const { return end == End::Ok; }
};
