#include "installer/app/win32/single_instance.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

using platform::win32::UniqueHandle;
using platform::win32::UniqueKernelHandle;

const wchar_t* const kNamespace = L"VelmoraInstaller";
const wchar_t* const kMutexInNamespace = L"VelmoraInstaller\\SingleInstance";
const wchar_t* const kGlobalMutex = L"Global\\VelmoraInstaller.SingleInstance";
const wchar_t* const kWindowClass = L"VelmoraInstallerWindow";
// Owner Administrators (which a user outside that group cannot set); full access for SYSTEM and
// Administrators, none for anyone else, nothing inherited.
const wchar_t* const kDescriptor = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

struct LocalTraits {
    static HLOCAL none() { return nullptr; }
    static bool valid(HLOCAL h) { return h != nullptr; }
    static void close(HLOCAL h) { LocalFree(h); }
};
using UniqueLocal = UniqueHandle<HLOCAL, LocalTraits>;

struct BoundaryTraits {
    static HANDLE none() { return nullptr; }
    static bool valid(HANDLE h) { return h != nullptr; }
    static void close(HANDLE h) { DeleteBoundaryDescriptor(h); }
};

// Null when the descriptor cannot be made.
UniqueLocal makeDescriptor() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kDescriptor, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return UniqueLocal();
    }
    return UniqueLocal(descriptor);
}

// Whether an installer made the object: its owner is Administrators (as kDescriptor sets it) or
// SYSTEM. False when the owner cannot be read.
bool madeByAnInstaller(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const UniqueLocal held(descriptor);
    return owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                IsWellKnownSid(owner, WinLocalSystemSid));
}

}  // namespace

SingleInstance::SingleInstance() {
    if (!claimInPrivateNamespace()) {
        claimGlobalName();
    }
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claimInPrivateNamespace() {
    // Wine gives no boundary descriptor (and has none of the calls that follow).
    UniqueHandle<HANDLE, BoundaryTraits> boundary(CreateBoundaryDescriptorW(kNamespace, 0));
    if (!boundary) {
        return false;
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        return false;
    }
    // The call may move the descriptor.
    HANDLE grown = boundary.release();
    const BOOL added = AddSIDToBoundaryDescriptor(&grown, administrators);
    boundary.reset(grown);
    const UniqueLocal descriptor = makeDescriptor();
    if (!added || !descriptor) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    // The namespace is another installer's when it exists already; a second try covers that
    // installer ending between the two calls.
    for (int attempt = 0; attempt < 2 && !namespace_; ++attempt) {
        namespace_.reset(CreatePrivateNamespaceW(&attributes, boundary.get(), kNamespace));
        if (!namespace_ && GetLastError() == ERROR_ALREADY_EXISTS) {
            namespace_.reset(OpenPrivateNamespaceW(boundary.get(), kNamespace));
        }
    }
    if (!namespace_) {
        return false;  // not an administrator: the global name decides
    }
    mutex_.reset(CreateMutexW(&attributes, FALSE, kMutexInNamespace));
    // Only installers reach the namespace. A mutex that cannot be made does not stop this one.
    first_ = !(mutex_ && GetLastError() == ERROR_ALREADY_EXISTS);
    return true;
}

void SingleInstance::claimGlobalName() {
    const UniqueLocal descriptor = makeDescriptor();
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    mutex_.reset(CreateMutexW(descriptor ? &attributes : nullptr, FALSE, kGlobalMutex));
    const DWORD error = GetLastError();
    if (mutex_) {
        if (error == ERROR_ALREADY_EXISTS) {
            first_ = !madeByAnInstaller(mutex_.get());
            foreignHolder_ = first_;
            if (foreignHolder_) {
                mutex_.reset();
            }
        }
        return;
    }
    if (error == ERROR_ACCESS_DENIED) {
        // An installer's mutex refuses a program that is no administrator; anyone's may refuse
        // us. The owner tells them apart, where it can be read.
        const UniqueKernelHandle existing(OpenMutexW(READ_CONTROL, FALSE, kGlobalMutex));
        first_ = !(existing && madeByAnInstaller(existing.get()));
        foreignHolder_ = first_;
        return;
    }
    // Another kind of object holds the name (ERROR_INVALID_HANDLE); any other failure to make the
    // mutex does not stop the installer either.
    foreignHolder_ = error == ERROR_INVALID_HANDLE;
}

bool SingleInstance::activateRunning() {
    HWND window = FindWindowW(kWindowClass, nullptr);
    if (!window) {
        return false;
    }
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
    return true;
}
