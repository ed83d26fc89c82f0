#pragma once

namespace platform {

// The access of a folder that holds programs the system runs with administrator rights (see
// Files::createProtectedFolder), as a security descriptor string (SDDL):
//   D:P                    the list is protected: nothing is inherited from the parent, whose
//                          entries (on "C:\", Authenticated Users may change new subfolders) no
//                          longer count;
//   (A;OICI;FA;;;SY)       LocalSystem: full control,
//   (A;OICI;FA;;;BA)       Administrators: full control,
//   (A;OICI;0x1200a9;;;BU) Users: read and execute (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE),
// every entry passed on to the files and folders inside (OI object inherit, CI container
// inherit). No owner is given: the folder keeps the one Windows gives the elevated creator.
inline constexpr const char* kProtectedFolderSddl =
    "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

}  // namespace platform
