#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "installer/context/result_code.h"
#include "installer/context/statistics_record.h"
#include "installer/context/step_code.h"
#include "installer/tasks/exit_code.h"

// The state of the run that the window's thread and the running task both touch: the result code,
// the last step, the process exit code, the statistics record, and whether a task runs. Steps are
// reported from whichever thread reaches them (a page change, a task's operation); one lock keeps
// every report whole (last step, exit code, record and message together) and in order.
//
// The result code may hold a Windows error code left by start-up; that is why it is a plain
// number here and a ResultCode everywhere else.
class RunState {
public:
    // resultCode: what start-up left (0, or the Windows error code of a failed extraction).
    // sender must outlive the state.
    explicit RunState(StatisticsSender& sender, uint32_t resultCode = 0);

    // The step hook: stores the code as the last step, folds the mapped result code into the exit
    // code, stores both in the statistics record and sends its message, then returns. Any thread.
    void reportStep(StepCode code);

    uint32_t resultCode() const;
    void setResultCode(uint32_t code);
    void setResult(ResultCode result) { setResultCode(code(result)); }
    uint32_t lastStep() const;
    int32_t exitCode() const;
    // Folds an exit-code value of no result code into the exit code; the next report carries it.
    void foldExitValue(int32_t value);

    // False from a task's launch until its Finish has run on the window's thread; the window
    // refuses to close while it is false.
    bool idle() const { return idle_.load(); }
    void setIdle(bool idle) { idle_.store(idle); }

    // The validation's Windows record, for every later message.
    void recordOs(const osInfo_t& os);
    // The identified printer's model name and firmware version, for every later message.
    void recordDevice(const std::string& modelName, const std::string& firmwareVersion);
    Statistics statistics() const;

private:
    StatisticsSender& sender_;
    mutable std::mutex mutex_;
    uint32_t resultCode_;
    uint32_t lastStep_ = 0;
    ExitCode exitCode_;
    Statistics statistics_;
    std::atomic<bool> idle_{true};
};
