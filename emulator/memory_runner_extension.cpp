// Puts the memory commands' options ("--memory...") into the runner.

#include "emulator/memory_options.h"
#include "emulator/runner_extensions.h"

namespace emulator {
namespace {

// Collects the memory options, installs the memory commands at start when any was given, and
// writes the dumps at finish.
class MemoryRunnerExtension : public RunnerExtension {
public:
    bool takeOptions(std::vector<std::string>& args, std::string& error) override {
        return takeMemoryOptions(args, options_, error);
    }

    std::string usage() const override { return memoryOptionsUsage(); }

    bool start(VirtualPrinter& printer, std::string& error) override {
        if (!options_.enabled) {
            return true;
        }
        auto started = startMemory(printer, options_);
        if (!started) {
            // The number is the failed Result's code, such as the one readImage gives for a file
            // that cannot be opened.
            error = "cannot read a memory image (error " + std::to_string(started.code()) + ")";
            return false;
        }
        memory_ = started.value();
        return true;
    }

    bool finish(std::string& error) override {
        // memory_ stays null when the commands are off or their start failed, so finish then
        // writes nothing and succeeds.
        if (memory_ && !saveMemoryDumps(*memory_, options_)) {
            error = "cannot write a memory dump";
            return false;
        }
        return true;
    }

private:
    MemoryRunnerOptions options_;
    std::shared_ptr<MemoryCommands> memory_;
};

// Registers this extension's factory during static initialisation.
const bool registered =
    registerRunnerExtension([] { return std::make_unique<MemoryRunnerExtension>(); });

}  // namespace
}  // namespace emulator
