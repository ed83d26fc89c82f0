#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/virtual_printer.h"

namespace emulator {

class RunnerEventLog;

// What the runner hands its extensions once the printer has its pseudo-terminal.
struct RunnerServing {
    // The record of events (--log FILE); null without one.
    RunnerEventLog* log = nullptr;
    // Makes PATH the link to the slave in place of the one made so far; false when it fails.
    std::function<bool(const std::string& path)> moveLink;
    // Removes the link made so far; programs that open it fail until moveLink makes another.
    std::function<void()> dropLink;
};

// A part of the runner that another file adds without touching the runner: options of its own
// and what it does to the printer before and after serving.
class RunnerExtension {
public:
    virtual ~RunnerExtension() = default;
    // Takes its own options out of args and leaves the rest; false with a message on a bad one.
    virtual bool takeOptions(std::vector<std::string>& args, std::string& error) = 0;
    // Lines for the usage text, each ended by a line break.
    virtual std::string usage() const = 0;
    // Once the printer exists, before it serves; false with a message ends the runner.
    virtual bool start(VirtualPrinter& printer, std::string& error) = 0;
    // Once the pseudo-terminal exists, right before serving (nothing has crossed the line yet).
    virtual void serving(const RunnerServing&) {}
    // After serving has ended; false with a message makes the runner's exit status 1.
    virtual bool finish(std::string& error) = 0;
};

using RunnerExtensionFactory = std::function<std::unique_ptr<RunnerExtension>()>;

// Adds an extension; meant for a namespace-scope initialiser in the extension's own file:
//   const bool registered = emulator::registerRunnerExtension([] { return ...; });
// The runner links the whole library, so such a file needs nothing else to be picked up.
bool registerRunnerExtension(RunnerExtensionFactory factory);

// One new instance of every registered extension, in registration order.
std::vector<std::unique_ptr<RunnerExtension>> makeRunnerExtensions();

}  // namespace emulator
