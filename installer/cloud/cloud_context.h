#pragma once

#include "installer/logging/log_file.h"
#include "installer/settings/settings.h"
#include "platform/http.h"

// What the cloud requests use: the platform's HTTP client, the run's settings (hosts,
// credentials, time-outs) and the run's log. Held by reference for one operation.
struct CloudContext {
    platform::HttpClient& http;
    const Settings& settings;
    TLogFile& log;
};
