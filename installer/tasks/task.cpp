#include "installer/tasks/task.h"

#include "installer/logging/handled_exception.h"

namespace {

// In the handler of an exception that escaped a task's code: the run's result is 254, and 255 is
// folded into the exit code at once (a later task's launch clears the result); the log says where.
// Never throws.
void failRun(RunState& run, TLogFile& log, const char* where) noexcept {
    run.setResult(ResultCode::UnexpectedState);
    run.foldExitValue(ExitCode::mapResultCode(code(ResultCode::UnexpectedState)));
    logHandledException(log, where);
}

}  // namespace

Task::Task(const TaskHost& host, LaunchResult launchResult)
    : context_(host.context.withSink(*this)),
      dispatcher_(host.dispatcher),
      run_(host.run),
      launchResult_(launchResult) {}

Task::~Task() {
    WaitForEnd();
}

void Task::WaitForEnd() {
    if (!thread_.joinable()) {
        return;
    }
    if (bool* destroyed = destroyedInDone_.load()) {
        // Destroyed from its own Done: the thread waits for Done to return and then touches
        // nothing of the task (see Execute), so it is left to end alone. Waiting for it here would
        // wait for ourselves.
        *destroyed = true;
        thread_.detach();
        return;
    }
    dispatcher_.serveUntil([this] { return Finished(); });
    thread_.join();
}

void Task::Bind(StatusLabel* label, ProgressBar* bar) {
    label_ = label;
    bar_ = bar;
}

void Task::Launch() {
    if (launchResult_ == LaunchResult::Cleared) {
        run_.setResult(ResultCode::Success);
    }
    // Set here and not only in Execute: the window must refuse to close from this moment on.
    run_.setIdle(false);
    thread_ = std::thread([this, finished = finished_] {
        Execute();
        finished->store(true);
    });
}

void Task::Execute() {
    run_.setIdle(false);
    // Nothing may escape the thread: an exception would end the program (the elevated installer,
    // maybe in the middle of the bridge install), and the window would never see idle again.
    try {
        Run();
    } catch (...) {
        failRun(run_, context_.log(), "Задача прервана исключением");
    }
    // The last use of the task: Done may destroy it.
    try {
        dispatcher_.synchronize([this] { Finish(); });
    } catch (...) {
        HandOverFailed();
    }
}

void Task::HandOverFailed() noexcept {
    // Finish has not run and will not (see Dispatcher::synchronize), so the task is still whole.
    failRun(run_, context_.log(), "Задача не передала результат окну");
    // The window may close again; its page stays where it is, as no Done moves it on.
    run_.setIdle(true);
}

void Task::Finish() {
    // Done may destroy the task: from its start on, only what outlives the task is used.
    RunState& run = run_;
    TLogFile& log = context_.log();
    bool destroyed = false;
    destroyedInDone_.store(&destroyed);
    run.setIdle(true);
    try {
        Done();
    } catch (...) {
        // The page did not move on as it should.
        failRun(run, log, "Обработчик задачи прерван исключением");
    }
    if (!destroyed) {
        destroyedInDone_.store(nullptr);
    }
}

void Task::SetStatus(const std::string& text) {
    {
        std::lock_guard lock(viewMutex_);
        statusText_ = text;
    }
    Log(text);
    dispatcher_.synchronize([this] { UpdateView(); });
}

void Task::SetProgress(int value) {
    {
        std::lock_guard lock(viewMutex_);
        progressPosition_ = value;
        progressMax_ = 100;
    }
    dispatcher_.synchronize([this] { UpdateView(); });
}

void Task::AddProgress(int delta) {
    {
        std::lock_guard lock(viewMutex_);
        progressPosition_ += delta;
        progressMax_ = 100;
    }
    dispatcher_.synchronize([this] { UpdateView(); });
}

void Task::Step(StepCode code) {
    run_.reportStep(code);
}

void Task::SetResult(ResultCode code) {
    run_.setResult(code);
}

uint32_t Task::Result() const {
    return run_.resultCode();
}

void Task::UpdateView() {
    std::string text;
    int max = 0;
    int position = 0;
    {
        std::lock_guard lock(viewMutex_);
        text = statusText_;
        max = progressMax_;
        position = progressPosition_;
    }
    if (bar_) {
        bar_->setMax(max);
        bar_->setValue(position);
    }
    if (label_) {
        label_->setText(text);
    }
}
