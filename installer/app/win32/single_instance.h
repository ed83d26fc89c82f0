#pragma once

#include <windows.h>

#include "platform/win32/win32_handles.h"

// One installer at a time on a computer: the first one holds a named mutex for its whole run.
// A second one finds it taken before it touches any port, service, folder or log.
//
// The name is one that a user without administrator rights cannot take first (which would keep
// administrators from starting the installer):
// - Where Windows has private namespaces, the mutex "SingleInstance" lives in the private
//   namespace "VelmoraInstaller" whose boundary holds the Administrators group: only a member of
//   that group can create or open the namespace, and the namespace and the mutex give access to
//   SYSTEM and Administrators alone.
// - Where it has none (wine), it is "Global\VelmoraInstaller.SingleInstance", made with the owner
//   Administrators and the same access. An object of that name that no installer made (a mutex
//   owned by anyone but Administrators or SYSTEM, one whose owner cannot be read, or an object of
//   another kind) is another program's: it is ignored and the installer runs, unguarded
//   (foreignHolder() tells).
// Both are seen across the sessions of the computer.
class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another installer already runs.
    bool first() const { return first_; }
    // Another program holds the fallback name: this installer runs, but no second one can find
    // it.
    bool foreignHolder() const { return foreignHolder_; }
    // Brings the running installer's window to the front; false when it has none (silent run).
    static bool activateRunning();

private:
    struct NamespaceTraits {
        static HANDLE none() { return nullptr; }
        static bool valid(HANDLE h) { return h != nullptr; }
        static void close(HANDLE h) { ClosePrivateNamespace(h, 0); }
    };

    // The mutex in the private namespace; false when this Windows has none to give (nothing is
    // decided then).
    bool claimInPrivateNamespace();
    // The mutex under its global name, for Windows without private namespaces.
    void claimGlobalName();

    platform::win32::UniqueHandle<HANDLE, NamespaceTraits> namespace_;
    platform::win32::UniqueKernelHandle mutex_;  // closed before the namespace
    bool first_ = true;
    bool foreignHolder_ = false;
};
