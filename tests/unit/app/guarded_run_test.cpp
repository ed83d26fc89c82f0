/*
 * Checks runGuarded, which runs a body with an exit-code reader and a text sink. A normal return
 * gives the body's value and shows nothing. An exception that escapes is shown once and gives 255,
 * even after 7 was folded into the exit code first. The guarded helper collects each shown text
 * and the returned exit into an Outcome.
 */
#include "installer/app/guarded_run.h"

#include "installer/tasks/exit_code.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int exit = 0;
    std::vector<std::string> shown;
};

// The reader hands runGuarded the exit code's current value for use after a failure, and each
// shown text is kept in the order it arrived.
Outcome guarded(ExitCode& exitCode, const std::function<int()>& body) {
    Outcome run;
    run.exit =
        runGuarded([&] { return exitCode.value(); }, body,
                   [&](const std::string& text) { run.shown.push_back(text); });
    return run;
}

TEST(RunGuarded, AnEscapingExceptionIsShownAndEndsWith255FoldedIn) {
    struct Row {
        const char* name;
        std::function<void()> raise;
        const char* shown;
    };
    const Row rows[] = {
        {"std::exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"anything else", [] { throw 42; }, "Непредвиденная ошибка."},
    };
    for (const Row& row : rows) {
        ExitCode exitCode;
        const Outcome run = guarded(exitCode, [&] {
            exitCode.fold(7);  // "printer not found" was reported before the failure
            row.raise();
            return 0;
        });
        EXPECT_EQ(run.exit, 255) << row.name;
        EXPECT_NE(run.exit, 1) << row.name;
        ASSERT_EQ(run.shown.size(), 1u) << row.name;
        EXPECT_EQ(run.shown.front(), row.shown) << row.name;
    }
}

TEST(RunGuarded, ANormalEndGivesTheBodysExitCodeAndShowsNothing) {
    ExitCode exitCode;
    const Outcome run = guarded(exitCode, [] { return 5; });
    EXPECT_EQ(run.exit, 5);
    EXPECT_TRUE(run.shown.empty());
}

}  // namespace
