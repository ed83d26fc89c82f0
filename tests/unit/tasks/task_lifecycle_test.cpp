// The task framework: what the window's thread sees of a task, and in which order; idle; an
// exception that escapes the task's work, its hand-over to the window or its Done; a task
// destroyed while it runs or from its own Done.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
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

// The window's thread of the fixture, whose hand-over of a call throws while `failing` is set, as
// when memory runs out while the call is queued.
class FailingDispatcher : public Dispatcher {
public:
    explicit FailingDispatcher(QueueDispatcher& inner) : inner_(inner) {}
    void synchronize(const std::function<void()>& call) override {
        if (failing) {
            throw std::bad_alloc();
        }
        inner_.synchronize(call);
    }
    void serveUntil(const std::function<bool()>& finished) override { inner_.serveUntil(finished); }
    std::atomic<bool> failing{false};

private:
    QueueDispatcher& inner_;
};

class TaskLifecycle : public TasksTest {
protected:
    // A task of the fixture's run, or of `state`.
    std::unique_ptr<ScriptedTask> make(std::function<void(ScriptedTask&)> work,
                                       std::function<void()> done = {}, RunState* state = nullptr) {
        RunState& taskRun = state ? *state : run;
        auto task = std::make_unique<ScriptedTask>(
            TaskHost{context(), failingDispatcher, taskRun}, std::move(work),
            [this, &taskRun, done = std::move(done)] {
                doneOnWindow = dispatcher.onWindowThread();
                events.add("done result " + std::to_string(taskRun.resultCode()) +
                           (taskRun.idle() ? " idle" : " busy"));
                if (done) {
                    done();
                }
            });
        task->Bind(&label, &bar);
        return task;
    }

    void pumpUntilDone(ScriptedTask& task) {
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return task.Finished(); }));
    }

    FailingDispatcher failingDispatcher{dispatcher};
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

// Memory running out anywhere in a task's course ends neither the program nor the window's
// ability to close: the run fails with 255, and the log says where.
TEST_F(TaskLifecycle, AnExceptionAnywhereInATaskFailsTheRunAndLeavesTheWindowFreeToClose) {
    enum class Where { Work, HandOver, Done };
    const struct {
        const char* name;
        Where where;
        const char* line;
        bool doneRuns;
    } rows[] = {
        {"the work", Where::Work, "Задача прервана исключением: std::bad_alloc", true},
        {"the hand-over to the window", Where::HandOver,
         "Задача не передала результат окну: std::bad_alloc", false},
        {"the finished-handler", Where::Done,
         "Обработчик задачи прерван исключением: std::bad_alloc", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunState rowRun(statistics);
        std::atomic<bool> doneRan{false};
        auto task = make(
            [&](ScriptedTask& t) {
                t.SetStatus("работа");
                if (row.where == Where::Work) {
                    throw std::bad_alloc();
                }
                failingDispatcher.failing = row.where == Where::HandOver;
            },
            [&] {
                doneRan = true;
                if (row.where == Where::Done) {
                    throw std::bad_alloc();
                }
            },
            &rowRun);
        task->Launch();
        pumpUntilDone(*task);
        failingDispatcher.failing = false;

        EXPECT_EQ(doneRan, row.doneRuns);
        EXPECT_TRUE(rowRun.idle()) << "the window must be able to close";
        EXPECT_EQ(rowRun.resultCode(), 254u);
        EXPECT_EQ(rowRun.exitCode(), 255) << "the failure is in the exit status at once";
        EXPECT_TRUE(logHas(row.line));
        EXPECT_TRUE(events.has("text работа")) << "the window still took the task's reports";
    }
}

// A task destroyed by its own finished-handler, as when the window starts the next task of the
// same kind there, ends: it does not wait for its thread, which waits for the handler to return.
// Run in a child process, so that a task waiting for itself fails the test instead of hanging it.
TEST_F(TaskLifecycle, ATaskDestroyedByItsOwnDoneDoesNotWaitForItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(10);
            std::unique_ptr<ScriptedTask> task;
            task = make([](ScriptedTask& t) { t.SetProgress(50); }, [&] { task.reset(); });
            task->Launch();
            const bool destroyed = dispatcher.pumpUntil([&] { return task == nullptr; });
            // The task's thread may still be on its way out: leave without the exit handlers.
            std::_Exit(destroyed && events.has("done result 0 idle") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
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
