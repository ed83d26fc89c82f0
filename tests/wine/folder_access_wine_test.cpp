// Wine tier: the descriptor of the folders that hold programs run with administrator rights
// (kProtectedFolderSddl) as Windows reads it, the way Files::createProtectedFolder hands it to
// Windows: Windows' own reader, not one of the test's, builds the access list that the rules below
// check (who may change what is inside, what is inherited). Wine keeps no access lists that it
// would enforce, so the rules are checked on the list itself.
#include <gtest/gtest.h>
// After gtest: windows.h first among the Windows headers.
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_access.h"
#include "platform/win32/wide.h"

namespace {

using platform::win32::toWide;

// Every right that changes a file or folder, its name, its access or its owner, or lets one
// delete what is inside (the generic ones included).
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                        FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// What the descriptor Windows makes of sddl lets anyone but LocalSystem and Administrators do to
// the folder or what is inside, one finding a line; empty when nothing. Also a finding: an owner
// (the folder keeps the one Windows gives its elevated creator), a list that is not protected
// (the parent's entries would count) or has flags beside "P", an entry that is not passed on to
// files and folders alike, a deny entry, no full control for LocalSystem or Administrators, and
// Users without read and execute.
std::vector<std::string> findings(const std::string& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(toWide(sddl).c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return {"Windows does not read it (error " + std::to_string(GetLastError()) + ")"};
    }
    std::vector<std::string> found;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present ||
        dacl == nullptr) {
        LocalFree(descriptor);
        return {"no access list"};
    }
    PSID owner = nullptr;
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr) {
        found.push_back("an owner is given");
    }
    if (!(control & SE_DACL_PROTECTED)) {
        found.push_back("not protected: the parent's entries count");
    }
    // "P" alone: no request to take in what the parent passes on later.
    if (control & (SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ)) {
        found.push_back("flags beside P");
    }
    bool system = false;
    bool administrators = false;
    bool users = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            found.push_back("entry " + std::to_string(i) + " unreadable");
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        const std::string at = "entry " + std::to_string(i) + ": ";
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            found.push_back(at + "not an allow entry");
            continue;
        }
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceFlags != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
            found.push_back(at + "not passed on to files and folders alike");
        }
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid)) {
            if (ace->Mask != FILE_ALL_ACCESS) {
                found.push_back(at + "no full control");
            }
            (isWellKnown(sid, WinLocalSystemSid) ? system : administrators) = true;
            continue;
        }
        if (ace->Mask & kChangingRights) {
            found.push_back(at + "may change what is inside");
        }
        if (isWellKnown(sid, WinBuiltinUsersSid)) {
            users = (ace->Mask & (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)) ==
                    (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE);
        }
    }
    if (!system || !administrators) {
        found.push_back("LocalSystem or Administrators without full control");
    }
    if (!users) {
        found.push_back("Users cannot read and run what is inside");
    }
    LocalFree(descriptor);
    return found;
}

TEST(ProtectedFolderDescriptor, OnlySystemAndAdministratorsMayChangeWhatIsInside) {
    EXPECT_EQ(findings(platform::kProtectedFolderSddl), std::vector<std::string>{})
        << platform::kProtectedFolderSddl;
}

// The rules above on descriptors that must fail them, so that they cannot pass by reading too
// little.
TEST(ProtectedFolderDescriptor, TheRulesSeeWhatWouldOpenTheFolder) {
    struct Row {
        const char* sddl;
        const char* finding;
    };
    const Row rows[] = {
        {"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
         "not protected: the parent's entries count"},
        {"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", "flags beside P"},
        {"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)",
         "entry 2: may change what is inside"},
        {"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FW;;;BU)",
         "entry 2: may change what is inside"},
        {"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;GA;;;AU)",
         "entry 3: may change what is inside"},
        {"D:P(A;OICIIO;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
         "entry 0: not passed on to files and folders alike"},
        {"D:P(A;OICI;FR;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", "entry 0: no full control"},
        {"D:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
         "LocalSystem or Administrators without full control"},
        {"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", "Users cannot read and run what is inside"},
        {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", "an owner is given"},
    };
    for (const Row& row : rows) {
        const auto found = findings(row.sddl);
        EXPECT_NE(std::find(found.begin(), found.end(), row.finding), found.end()) << row.sddl;
    }
}

}  // namespace
