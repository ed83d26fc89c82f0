#pragma once

#include <windows.h>

// One installer at a time on a computer: the first one holds a named mutex for its whole run.
// A second one finds it taken before it touches any port, service, folder or log.
class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another installer already runs.
    bool first() const { return first_; }
    // Brings the running installer's window to the front; false when it has none (silent run).
    static bool activateRunning();

private:
    HANDLE mutex_ = nullptr;
    bool first_ = true;
};
