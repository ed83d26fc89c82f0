#include "installer/tasks/task.h"

#include <exception>

Task::Task(const TaskHost& host)
    : context_(host.context.withSink(*this)), dispatcher_(host.dispatcher), run_(host.run) {}

Task::~Task() {
    WaitForEnd();
}

void Task::WaitForEnd() {
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() != std::this_thread::get_id()) {
        dispatcher_.serveUntil([this] { return Finished(); });
        thread_.join();
    } else {
        // Destroyed from its own Done: the thread is about to end and cannot join itself.
        thread_.detach();
    }
}

void Task::Bind(StatusLabel* label, ProgressBar* bar) {
    label_ = label;
    bar_ = bar;
}

void Task::Launch() {
    run_.setResult(ResultCode::Success);
    // Set here and not only in Execute: the window must refuse to close from this moment on.
    run_.setIdle(false);
    thread_ = std::thread([this, finished = finished_] {
        Execute();
        finished->store(true);
    });
}

void Task::Execute() {
    run_.setIdle(false);
    // Nothing may escape the thread: an exception would end the program, and the window would
    // never see idle again.
    try {
        Run();
    } catch (const std::exception& e) {
        Log(std::string("Задача прервана исключением: ") + e.what());
        SetResult(ResultCode::UnexpectedState);
    } catch (...) {
        Log("Задача прервана исключением");
        SetResult(ResultCode::UnexpectedState);
    }
    // The last use of the task: Done may destroy it.
    dispatcher_.synchronize([this] { Finish(); });
}

void Task::Finish() {
    run_.setIdle(true);
    try {
        Done();
    } catch (const std::exception& e) {
        Log(std::string("Обработчик задачи прерван исключением: ") + e.what());
    } catch (...) {
        Log("Обработчик задачи прерван исключением");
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
