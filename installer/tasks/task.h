#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "installer/context/operation_context.h"
#include "installer/context/task_sink.h"
#include "installer/tasks/dispatcher.h"
#include "installer/tasks/run_state.h"
#include "installer/tasks/task_view.h"

// What a task reaches through its window: the run's context (a task reports to itself), the way
// to the window's thread, and the run's shared state.
struct TaskHost {
    OperationContext context;
    Dispatcher& dispatcher;
    RunState& run;
};

// One worker of the wizard on a thread of its own: Launch starts Execute, which runs Run, then has
// the window's thread run Finish (idle again, then Done) and waits for it. Status texts and
// progress reach the bound controls through UpdateView on the window's thread, in the order the
// task reported them; steps and results go to the run's state from the worker thread.
//
// No exception ends the program from here. Each is logged, the result becomes 254 and 255 is
// folded into the exit code at once:
// - one that escapes Run: the task then ends as usual, so Done runs (seeing 254) and idle is true
//   again;
// - one that escapes the hand-over to the window's thread (Dispatcher::synchronize): Done does not
//   run; idle is true again, the page stays where it is;
// - one that escapes Done: the page stays where Done left it.
//
// Lifetime: the window owns the task; destroying it while its thread runs waits for the thread,
// serving its synchronize calls meanwhile. The task may also be destroyed from its own Done (the
// window starting the next task of its kind there): the thread is then not waited for, as it uses
// nothing of the task after Done. A class derived from Task must call WaitForEnd() first thing in
// its destructor, before its own members go, because Run may still be using them.
class Task : public TaskSink {
public:
    // What Launch does to the run's result code: the wizard's tasks start from 0; a page's own
    // work (printing, the log upload, the registration) leaves it as it is, so that the error
    // page's upload does not clear the failure that page shows.
    enum class LaunchResult { Cleared, Kept };

    explicit Task(const TaskHost& host, LaunchResult launchResult = LaunchResult::Cleared);
    ~Task() override;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Window's thread, before Launch: the controls that show status and progress; either may be
    // null. Not owned; they must outlive the task's run.
    void Bind(StatusLabel* label, ProgressBar* bar);
    // Window's thread: result code 0 (unless Kept), idle false, then the thread starts. Once per
    // task.
    void Launch();

    // --- reports, from the worker thread ---
    // Stores the text, logs it, then UpdateView on the window's thread.
    void SetStatus(const std::string& text) override;
    // Position := value (or += delta), maximum := 100, then UpdateView on the window's thread.
    void SetProgress(int value) override;
    void AddProgress(int delta) override;
    // The step hook, in the calling thread.
    void Step(StepCode code) override;
    void SetResult(ResultCode code) override;
    uint32_t Result() const;

    // Window's thread: shows the stored progress (maximum, then position) and status text on the
    // bound controls, both on every call.
    void UpdateView();

    // The thread has run to its end (Finish included).
    bool Finished() const { return finished_->load(); }

protected:
    // The task's work (worker thread).
    virtual void Run() = 0;
    // Hands the task's result to the window (window's thread, after idle is true again).
    virtual void Done() = 0;

    // Waits for a running thread (see the class comment); does nothing when none runs.
    void WaitForEnd();

    // The run's context with this task as the sink.
    const OperationContext& Context() const { return context_; }
    RunState& State() const { return run_; }
    void Log(const std::string& text) const { context_.Log(text); }

private:
    void Execute();
    // Window's thread.
    void Finish();
    // The worker's end when the hand-over to the window's thread threw.
    void HandOverFailed() noexcept;

    OperationContext context_;
    Dispatcher& dispatcher_;
    RunState& run_;
    LaunchResult launchResult_;
    StatusLabel* label_ = nullptr;
    ProgressBar* bar_ = nullptr;

    mutable std::mutex viewMutex_;
    std::string statusText_;
    int progressMax_ = 0;
    int progressPosition_ = 0;

    // Shared with the thread, which sets it as its very last act: the task may be gone by then
    // (destroyed by its own Done).
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
    // While Done runs: Finish's flag that the task has been destroyed from there.
    std::atomic<bool*> destroyedInDone_{nullptr};
    std::thread thread_;
};
