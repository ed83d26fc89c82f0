#include "installer/app/guarded_run.h"

#include <exception>

int runGuarded(ExitCode& exitCode, const std::function<int()>& body,
               const std::function<void(const std::string&)>& showFatal) {
    try {
        return body();
    } catch (const std::exception& e) {
        showFatal(e.what());
    } catch (...) {
        showFatal("Непредвиденная ошибка.");
    }
    return exitCode.value() | kUnexpectedFailureExitCode;
}
