/*
 * Returns the body's code, or on any escaped exception shows its text and returns the accumulated
 * code ORed with 255, which sets all of the low eight bits.
 */
#include "installer/app/guarded_run.h"

#include <exception>

int runGuarded(const std::function<int32_t()>& accumulated, const std::function<int()>& body,
               const std::function<void(const std::string&)>& showFatal) {
    try {
        return body();
    } catch (const std::exception& e) {
        showFatal(e.what());
    } catch (...) {
        showFatal("Непредвиденная ошибка.");
    }
    return accumulated() | kUnexpectedFailureExitCode;
}
