#pragma once

#include <cstdint>
#include <string>

// The numbered steps that mark the course of a run. Each report reaches the statistics hub with
// the step's number and its text (stepText). Codes that nothing reports today keep their numbers
// and texts, because the hub knows them.
enum class StepCode : uint32_t {
    Start = 0,
    OsCheck = 1,
    OsCheckSucceeded = 2,
    OsCheckFailed = 3,
    SearchBegin = 4,
    SearchFoundCom = 5,
    SearchFoundPpp = 6,
    SearchUnidentified = 7,
    SearchNotFound = 8,
    PppUpdate = 9,
    PppUpdateBegin = 10,
    PppUpdateDone = 11,
    BridgeUpdate = 12,
    BridgeUpdateBegin = 13,
    BridgeUpdateDone = 14,
    Check = 15,
    CheckBegin = 16,
    CheckSucceeded = 17,
    CheckPppError = 18,
    CheckOfdError = 19,
    RebootNeeded = 20,
    StartAfterReboot = 21,
    SearchAfterRebootBegin = 22,
    SearchAfterRebootFoundPpp = 23,
    SearchAfterRebootFoundCom = 24,
    SearchAfterRebootUnidentified = 25,
    SearchAfterRebootNotFound = 26,
    CheckAfterReboot = 27,
    CheckAfterRebootBegin = 28,
    CheckAfterRebootSucceeded = 30,
    RollBack = 31,
    RollBackBegin = 32,
    RollBackDone = 33,
    CabinetInfo = 34,
    CabinetRegistration = 35,
    CabinetRegistered = 36,
    CheckAfterUpdate = 37,
    CheckAfterUpdateBegin = 38,
    Exit = 41,
    BackupBegin = 42,
    BackupDone = 43,
    BackupFailed = 44,
    BridgeUpdateFailed = 45,
    PppUpdateFailed = 46,
    ComUpdateFailed = 47,
    NothingToUpdate = 50,
    AgentUpdated = 53,
    AgentFailed = 54,
};

// The text of a step code; "Неизвестный шаг" for a code without a row of the table (29, 39, 40,
// 50, 53, 54 among them: they are reported, and reach the hub with that text).
std::string stepText(uint32_t code);
inline std::string stepText(StepCode code) {
    return stepText(static_cast<uint32_t>(code));
}
