#pragma once

#include <string>

#include "installer/context/os_info.h"
#include "installer/tasks/task.h"
#include "installer/tasks/task_handlers.h"

// The readable Windows name: "Windows", the version's name (" 2000", " XP", " Vista", " 7",
// " 8", " 8.1", " 10" with "." and the release id when there is one), " " and the edition when
// there is one, then " x64" on 64-bit Windows or " x86".
std::string windowsName(const platform::OsVersion& version, const std::string& edition,
                        const std::string& releaseId, bool is64BitWindows);

// The first page's task: the Windows version check, then the remote-access repair. Result 1 when
// Windows is older than 2000 or a repair could not be written.
class ValidateTask final : public Task {
public:
    ValidateTask(const TaskHost& host, TaskHandlers& handlers) : Task(host), handlers_(handlers) {}
    ~ValidateTask() override { WaitForEnd(); }

    // Reads the version and the edition and release id of "SOFTWARE\Microsoft\Windows
    // NT\CurrentVersion" (a value of another type than a string reads as empty), builds and logs
    // the name, sets result 1 below Windows 2000, and copies the record into the statistics.
    void checkWindows();
    // Writes "SvcHostSplitDisable" = 1 (REG_DWORD) under the RasMan and RemoteAccess service keys
    // where it is missing, not a DWORD, or not 1; a key that does not open is skipped; a refused
    // write sets result 1 and the other key is still done.
    void repairRemoteAccess();

    // The task's Windows record; read it after Done.
    const osInfo_t& OsInfo() const { return os_; }

protected:
    void Run() override;
    void Done() override { handlers_.validationFinished(); }

private:
    TaskHandlers& handlers_;
    osInfo_t os_;
};
