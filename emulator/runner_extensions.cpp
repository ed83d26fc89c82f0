#include "emulator/runner_extensions.h"

namespace emulator {
namespace {

// A function-local list, so registrations from other files' initialisers find it constructed.
std::vector<RunnerExtensionFactory>& factories() {
    static std::vector<RunnerExtensionFactory> list;
    return list;
}

}  // namespace

bool registerRunnerExtension(RunnerExtensionFactory factory) {
    factories().push_back(std::move(factory));
    return true;
}

std::vector<std::unique_ptr<RunnerExtension>> makeRunnerExtensions() {
    std::vector<std::unique_ptr<RunnerExtension>> made;
    for (const auto& factory : factories()) {
        made.push_back(factory());
    }
    return made;
}

}  // namespace emulator
