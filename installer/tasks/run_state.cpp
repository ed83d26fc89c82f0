/*
 * Keeps the run's shared record behind one mutex: result code, last step, folded exit code and
 * statistics. Setting a result does not touch the exit code by itself. Each step report folds the
 * current result in and sends a statistics snapshot carrying that step and exit code. Every
 * accessor locks, so workers and the window's thread may call them concurrently.
 */
#include "installer/tasks/run_state.h"

RunState::RunState(StatisticsSender& sender, uint32_t resultCode)
    : sender_(sender), resultCode_(resultCode) {}

void RunState::reportStep(StepCode stepCode) {
    std::lock_guard lock(mutex_);
    lastStep_ = static_cast<uint32_t>(stepCode);
    // The result is folded only here, so a result set with no later step never reaches the exit
    // code. Because the fold is an OR, an earlier failure bit survives a later success.
    exitCode_.fold(resultCode_);
    statistics_.stepCode = lastStep_;
    statistics_.exitCode = static_cast<uint32_t>(exitCode_.value());
    // sendStat runs while the lock is still held.
    sender_.sendStat(statistics_);
}

uint32_t RunState::resultCode() const {
    std::lock_guard lock(mutex_);
    return resultCode_;
}

void RunState::setResultCode(uint32_t resultCode) {
    std::lock_guard lock(mutex_);
    resultCode_ = resultCode;
}

uint32_t RunState::lastStep() const {
    std::lock_guard lock(mutex_);
    return lastStep_;
}

int32_t RunState::exitCode() const {
    std::lock_guard lock(mutex_);
    return exitCode_.value();
}

void RunState::foldExitValue(int32_t value) {
    std::lock_guard lock(mutex_);
    exitCode_.foldValue(value);
}

void RunState::recordOs(const osInfo_t& os) {
    std::lock_guard lock(mutex_);
    statistics_.os = os;
}

void RunState::recordDevice(const std::string& modelName, const std::string& firmwareVersion) {
    std::lock_guard lock(mutex_);
    statistics_.modelName = modelName;
    statistics_.firmwareVersion = firmwareVersion;
}

Statistics RunState::statistics() const {
    std::lock_guard lock(mutex_);
    // Returned by value, as a snapshot taken under the lock.
    return statistics_;
}
