#pragma once

#include <functional>
#include <string>

#include <cstdint>

// The exit code of a failure nothing else accounts for.
inline constexpr int kUnexpectedFailureExitCode = 255;

// Runs the program's body and gives its exit code. An exception that escapes the body is shown
// through showFatal (its text, or a fixed one for anything that is not a std::exception) and the
// program ends with what the run had accumulated until then (accumulated(), which may be called
// after the body unwound), folded with 255.
int runGuarded(const std::function<int32_t()>& accumulated, const std::function<int()>& body,
               const std::function<void(const std::string&)>& showFatal);
