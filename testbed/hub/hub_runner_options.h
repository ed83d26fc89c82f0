#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testbed/hub/hub_standin.h"

namespace standin {

struct HubRunnerOptions {
    HubConfig config;
    uint16_t port = 0;
    std::string portFile;  // the chosen port is written here once listening
    std::map<Route, Fault> faults;
    bool help = false;
};

// Parses the runner's arguments (without the program name); false with a message on the first
// bad one.
bool parseHubRunnerOptions(std::vector<std::string> args, HubRunnerOptions& options,
                           std::string& error);

std::string hubRunnerUsage();

}  // namespace standin
