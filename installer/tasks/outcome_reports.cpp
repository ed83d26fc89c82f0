/*
 * Turns each operation's ending into reports from one constant table. Each public overload tags
 * its outcome with an Operation and its ending as an int. report finds the matching row and
 * replays its entries, in order, to the context's sink or log. An ending with no row is logged and
 * sets the unexpected-state result. The boolean returned is the outcome's own ok(), never anything
 * read from the table.
 */
#include "installer/tasks/outcome_reports.h"

#include <array>

namespace {

// Tells which ending enum a Row's end belongs to. In the fallback log it appears as its number,
// from Flash as 0 up to Search as 3.
enum class Operation { Flash, BridgeInstall, AgentUpdate, Search };

// One report to the sink or the log.
struct Report {
    // None marks unused slots. A row lists fewer than five reports, the remaining array elements
    // take these defaults, and report skips them.
    enum class Kind { None, Status, Progress, Step, Result, Log } kind = Kind::None;
    const char* text = nullptr;  // Status, Log
    // Holds the progress value, step code or result code as a plain number, which report casts
    // back to its type on replay.
    uint32_t number = 0;         // Progress, Step, Result
};

constexpr Report status(const char* text) {
    return {Report::Kind::Status, text, 0};
}
constexpr Report progress(int value) {
    return {Report::Kind::Progress, nullptr, static_cast<uint32_t>(value)};
}
constexpr Report step(StepCode code) {
    return {Report::Kind::Step, nullptr, static_cast<uint32_t>(code)};
}
// The result code is stored through code(), and report turns the number back into a ResultCode
// with a cast.
constexpr Report result(ResultCode value) {
    return {Report::Kind::Result, nullptr, code(value)};
}
constexpr Report logLine(const char* text) {
    return {Report::Kind::Log, text, 0};
}

struct Row {
    Operation operation;
    // Endings of different enums share the int range. A row matches only on operation and end
    // together, so equal numbers in two enums never collide.
    int end;  // the operation's ending enum
    std::array<Report, 5> reports;
};

// Erases the ending enum's type so that all four operations fit the one Row type.
template <class End>
constexpr int ending(End value) {
    return static_cast<int>(value);
}

// Shared by the Flash Ok and AgentUpdate Ok rows.
constexpr const char* kUpdated = "Устройство успешно обновлено!";
constexpr const char* kNotUpdated = "Устройство не было обновлено!";

// Every ending of every operation that a task reports, with what it reports, in order.
constexpr std::array kTable = {
    Row{Operation::Flash,
        ending(FlashEnd::Ok),
        {status(kUpdated), result(ResultCode::Success), step(StepCode::RollBackDone)}},
    Row{Operation::Flash,
        ending(FlashEnd::NotFlashed),
        {step(StepCode::ComUpdateFailed), result(ResultCode::FirmwareFailed), status(kNotUpdated)}},
    Row{Operation::Flash,
        ending(FlashEnd::NotConfirmed),
        {step(StepCode::ComUpdateFailed), result(ResultCode::FirmwareFailed), status(kNotUpdated)}},
    Row{Operation::Flash,
        ending(FlashEnd::NoPrinter),
        {result(ResultCode::FirmwareFailed), status("Не удалось найти устройство!")}},

    Row{Operation::BridgeInstall,
        ending(BridgeInstallEnd::Ok),
        {status("Настройка службы устройства"), progress(70), step(StepCode::BridgeUpdateDone)}},
    Row{Operation::BridgeInstall,
        ending(BridgeInstallEnd::Failed),
        {status("Ошибка при установке службы"), result(ResultCode::BridgeFailed),
         logLine("installPortRelay false"), result(ResultCode::BridgeFailed),
         step(StepCode::BridgeUpdateFailed)}},

    Row{Operation::AgentUpdate,
        ending(AgentUpdateEnd::Ok),
        {progress(90), step(StepCode::AgentUpdated), status(kUpdated)}},
    Row{Operation::AgentUpdate,
        ending(AgentUpdateEnd::NoServiceFolder),
        {step(StepCode::AgentFailed), result(ResultCode::AgentFailed)}},
    Row{Operation::AgentUpdate,
        ending(AgentUpdateEnd::PackageRefused),
        {step(StepCode::AgentFailed), result(ResultCode::AgentFailed)}},
    Row{Operation::AgentUpdate,
        ending(AgentUpdateEnd::FolderNotProtected),
        {step(StepCode::AgentFailed), result(ResultCode::AgentFailed)}},
    Row{Operation::AgentUpdate,
        ending(AgentUpdateEnd::NotUnpacked),
        {step(StepCode::AgentFailed), result(ResultCode::AgentFailed)}},

    // A printer found: its step depends on what it turned out to be (the search's handler).
    Row{Operation::Search, ending(SearchEnd::Ok), {}},
    Row{Operation::Search,
        ending(SearchEnd::NotFound),
        {step(StepCode::SearchNotFound), result(ResultCode::PrinterNotFound)}},
    // The held ports are named in the search's log and on the error page.
    Row{Operation::Search,
        ending(SearchEnd::PortHeld),
        {step(StepCode::SearchNotFound), result(ResultCode::PrinterNotFound)}},
};

void report(const OperationContext& context, Operation operation, int ending) {
    TaskSink& sink = context.sink();
    // Linear scan: the first row matching both fields wins and the function returns after it. So a
    // row with no reports, such as Search Ok, reports nothing yet still avoids the fallback below.
    for (const Row& row : kTable) {
        if (row.operation != operation || row.end != ending) {
            continue;
        }
        // Replays in row order. For Flash Ok that is status, result and step, followed by two None
        // slots that do nothing.
        for (const Report& each : row.reports) {
            switch (each.kind) {
                case Report::Kind::None:
                    break;
                case Report::Kind::Status:
                    sink.SetStatus(each.text);
                    break;
                case Report::Kind::Progress:
                    sink.SetProgress(static_cast<int>(each.number));
                    break;
                case Report::Kind::Step:
                    sink.Step(static_cast<StepCode>(each.number));
                    break;
                case Report::Kind::Result:
                    sink.SetResult(static_cast<ResultCode>(each.number));
                    break;
                case Report::Kind::Log:
                    context.Log(each.text);
                    break;
            }
        }
        return;
    }
    // An ending without a row is a failure nobody described: the run must not pass for a success.
    context.Log("Unreported outcome " + std::to_string(static_cast<int>(operation)) + "." +
                std::to_string(ending));
    sink.SetResult(ResultCode::UnexpectedState);
}

}  // namespace

bool reportOutcome(const OperationContext& context, const FlashOutcome& outcome) {
    // The reports go out before ok() is read. The return value depends only on the outcome, never
    // on whether a row existed.
    report(context, Operation::Flash, ending(outcome.end));
    return outcome.ok();
}

bool reportOutcome(const OperationContext& context, const BridgeInstallOutcome& outcome) {
    report(context, Operation::BridgeInstall, ending(outcome.end));
    return outcome.ok();
}

bool reportOutcome(const OperationContext& context, const AgentUpdateOutcome& outcome) {
    report(context, Operation::AgentUpdate, ending(outcome.end));
    return outcome.ok();
}

bool reportOutcome(const OperationContext& context, const SearchOutcome& outcome) {
    report(context, Operation::Search, ending(outcome.end));
    return outcome.ok();
}
