// The task framework: what the window's thread sees of a task, and in which order; idle; an
// exception that escapes the task's work; a task destroyed while it runs.

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "installer/tasks/task.h"
#include "tests/unit/tasks/tasks_fixture.h"

namespace {

using tasktest::TasksTest;

class ScriptedTask final : public Task {
public:
    ScriptedTask(const TaskHost& host, std::function<void(ScriptedTask&)> work,
                 std::function<void()> done)
        : Task(host), work_(std::move(work)), done_(std::move(done)) {}
    ~ScriptedTask() override { WaitForEnd(); }
    using Task::Context;

protected:
    void Run() override { work_(*this); }
    void Done() override { done_(); }

private:
    std::function<void(ScriptedTask&)> work_;
    std::function<void()> done_;
};

class TaskLifecycle : public TasksTest {
protected:
    std::unique_ptr<ScriptedTask> make(std::function<void(ScriptedTask&)> work) {
        auto task = std::make_unique<ScriptedTask>(
            TaskHost{context(), dispatcher, run}, std::move(work), [this] {
                doneOnWindow = dispatcher.onWindowThread();
                events.add("done result " + std::to_string(run.resultCode()) +
                           (run.idle() ? " idle" : " busy"));
            });
        task->Bind(&label, &bar);
        return task;
    }

    void pumpUntilDone(ScriptedTask& task) {
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return task.Finished(); }));
    }

    tasktest::RecordingLabel label{events, dispatcher};
    tasktest::RecordingBar bar{events, dispatcher};
    bool doneOnWindow = false;
};

TEST_F(TaskLifecycle, WindowSeesStatusProgressAndResultInTheOrderReported) {
    auto task = make([](ScriptedTask& t) {
        t.SetStatus("Поиск");  // before any progress: the bar's maximum is still 0
        t.SetProgress(10);
        t.AddProgress(5);
        t.SetResult(ResultCode::BridgeFailed);
        t.SetStatus("Готово");
    });
    task->Launch();
    pumpUntilDone(*task);

    EXPECT_EQ(events.all(), (std::vector<std::string>{"max 0", "value 0", "text Поиск",     //
                                                      "max 100", "value 10", "text Поиск",  //
                                                      "max 100", "value 15", "text Поиск",  //
                                                      "max 100", "value 15", "text Готово",
                                                      "done result 4 idle"}));
    EXPECT_FALSE(label.offThread);
    EXPECT_FALSE(bar.offThread);
    EXPECT_TRUE(doneOnWindow);
    EXPECT_TRUE(logHas("Поиск"));
    EXPECT_TRUE(logHas("Готово"));
}

TEST_F(TaskLifecycle, BusyFromLaunchUntilFinishHasRunWithAFreshResult) {
    run.setResultCode(5);  // left by start-up
    std::atomic<bool> release{false};
    std::atomic<uint32_t> resultSeen{99};
    auto task = make([&](ScriptedTask& t) {
        resultSeen = t.Result();
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    task->Launch();
    EXPECT_FALSE(run.idle()) << "the window must refuse to close from the launch on";
    EXPECT_FALSE(
        dispatcher.pumpUntil([&] { return task->Finished(); }, std::chrono::milliseconds(30)));
    EXPECT_FALSE(run.idle());
    release = true;
    pumpUntilDone(*task);

    EXPECT_EQ(resultSeen, 0u);
    EXPECT_TRUE(run.idle());
    EXPECT_TRUE(events.has("done result 0 idle"));
}

TEST_F(TaskLifecycle, ExceptionEscapingTheWorkEndsWith254AndIdleAgain) {
    auto task = make([](ScriptedTask& t) {
        t.SetProgress(40);
        throw std::runtime_error("port vanished");
    });
    task->Launch();
    pumpUntilDone(*task);

    EXPECT_TRUE(events.has("done result 254 idle"));
    EXPECT_TRUE(run.idle());
    EXPECT_TRUE(logHas("Задача прервана исключением: port vanished"));
}

TEST_F(TaskLifecycle, DestroyingARunningTaskWaitsForItAndServesItsReports) {
    std::atomic<bool> release{false};
    std::atomic<bool> ranToEnd{false};
    auto task = make([&](ScriptedTask& t) {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        t.SetStatus("последний отчёт");  // needs the window's thread while it waits
        ranToEnd = true;
    });
    task->Launch();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });

    task.reset();
    releaser.join();

    EXPECT_TRUE(ranToEnd);
    EXPECT_TRUE(events.has("text последний отчёт"));
    EXPECT_TRUE(events.has("done result 0 idle"));
}

TEST_F(TaskLifecycle, StepsGoToTheHookFromTheWorkerThread) {
    auto task = make([](ScriptedTask& t) {
        t.Step(StepCode::SearchBegin);
        t.Context().sink().Step(StepCode::CheckAfterUpdateBegin);
    });
    task->Launch();
    pumpUntilDone(*task);

    EXPECT_EQ(events.starting("step"), (std::vector<std::string>{"step 4", "step 38"}));
    EXPECT_EQ(run.lastStep(), 38u);
}

}  // namespace
