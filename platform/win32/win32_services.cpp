/*
 * Wraps the service control manager. openManager opens the local manager, whose object opens or
 * creates services, and each service object starts, controls, queries and deletes its service. The
 * raw SERVICE_STATUS and QUERY_SERVICE_CONFIGW records are copied into portable structs, with wide
 * strings converted to UTF-8. Each object owns its SC handle through UniqueScHandle.
 */
#include "platform/win32/win32_services.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace platform {

namespace {

using win32::fromWide;
using win32::lastError;
using win32::toWide;
using win32::UniqueScHandle;

// Copies the seven SERVICE_STATUS members field for field; control and queryStatus share it.
ServiceStatus toStatus(const SERVICE_STATUS& s) {
    ServiceStatus status;
    status.serviceType = s.dwServiceType;
    status.currentState = s.dwCurrentState;
    status.controlsAccepted = s.dwControlsAccepted;
    status.win32ExitCode = s.dwWin32ExitCode;
    status.serviceSpecificExitCode = s.dwServiceSpecificExitCode;
    status.checkPoint = s.dwCheckPoint;
    status.waitHint = s.dwWaitHint;
    return status;
}

class Win32Service : public Service {
public:
    explicit Win32Service(UniqueScHandle handle) : handle_(std::move(handle)) {}

    Status start() override {
        // No start arguments are passed: the count is 0 and the vector is null.
        if (!StartServiceW(handle_.get(), 0, nullptr)) {
            return lastError();
        }
        return ok();
    }

    Result<ServiceStatus> control(uint32_t code) override {
        SERVICE_STATUS status{};
        // code is passed unchanged; on success the SERVICE_STATUS the manager fills in is
        // returned.
        if (!ControlService(handle_.get(), code, &status)) {
            return lastError();
        }
        return toStatus(status);
    }

    Result<ServiceStatus> queryStatus() override {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(handle_.get(), &status)) {
            return lastError();
        }
        return toStatus(status);
    }

    Result<ServiceConfig> queryConfig() override {
        // First with room for the fixed part only, which is how the size of the whole record
        // (fixed part plus strings) is learnt; then with that size.
        std::vector<BYTE> buffer(sizeof(QUERY_SERVICE_CONFIGW));
        DWORD needed = 0;
        // At most four tries, so a record that keeps growing between calls ends with
        // err::kInsufficientBuffer instead of looping.
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
            if (QueryServiceConfigW(handle_.get(), config, static_cast<DWORD>(buffer.size()),
                                    &needed)) {
                ServiceConfig result;
                result.serviceType = config->dwServiceType;
                result.startType = config->dwStartType;
                result.errorControl = config->dwErrorControl;
                result.tagId = config->dwTagId;
                // A null string pointer leaves its field empty.
                if (config->lpBinaryPathName != nullptr) {
                    result.binaryPath = fromWide(config->lpBinaryPathName);
                }
                if (config->lpDisplayName != nullptr) {
                    result.displayName = fromWide(config->lpDisplayName);
                }
                // When needed reads 0, the size of the buffer that held the record is reported
                // instead.
                result.bytesNeeded = needed > 0 ? needed : static_cast<uint32_t>(buffer.size());
                return result;
            }
            const DWORD error = GetLastError();
            // Any other error, or a size hint that would not grow the buffer, ends the loop at
            // once. For example, a first try with the fixed-size buffer that reports needed = 600
            // resizes the buffer to 600 bytes and tries again.
            if (error != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) {
                return failure(error);
            }
            buffer.resize(needed);
        }
        return failure(err::kInsufficientBuffer);
    }

    Status remove() override {
        if (!DeleteService(handle_.get())) {
            return lastError();
        }
        return ok();
    }

private:
    UniqueScHandle handle_;
};

class Win32ServiceManager : public ServiceManagerHandle {
public:
    explicit Win32ServiceManager(UniqueScHandle handle) : handle_(std::move(handle)) {}

    Result<std::unique_ptr<Service>> openService(const std::string& name,
                                                 uint32_t access) override {
        const std::wstring wname = toWide(name);
        // access is passed unchanged; a null handle means failure, and its error is read before
        // anything else runs.
        UniqueScHandle service(OpenServiceW(handle_.get(), wname.c_str(), access));
        if (!service) {
            return lastError();
        }
        return std::unique_ptr<Service>(std::make_unique<Win32Service>(std::move(service)));
    }

    Result<std::unique_ptr<Service>> createService(const std::string& name,
                                                   const std::string& displayName,
                                                   const std::string& binaryPath,
                                                   uint32_t startType) override {
        // The texts live until after the error is read: nothing may run between the call and
        // GetLastError().
        const std::wstring wname = toWide(name);
        const std::wstring wdisplay = toWide(displayName);
        const std::wstring wpath = toWide(binaryPath);
        // The new service runs in its own process with normal error control, and the returned
        // handle has full access. No load-order group, tag, dependencies, account or password are
        // given.
        UniqueScHandle service(CreateServiceW(handle_.get(), wname.c_str(), wdisplay.c_str(),
                                              SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                              startType, SERVICE_ERROR_NORMAL, wpath.c_str(),
                                              nullptr, nullptr, nullptr, nullptr, nullptr));
        if (!service) {
            return lastError();
        }
        return std::unique_ptr<Service>(std::make_unique<Win32Service>(std::move(service)));
    }

private:
    UniqueScHandle handle_;
};

}  // namespace

Result<std::unique_ptr<ServiceManagerHandle>> Win32Services::openManager(uint32_t access) {
    // Null machine and database names select the local computer's active service database.
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, access));
    if (!manager) {
        return lastError();
    }
    // The manager object owns this handle; each service opened through it holds its own.
    return std::unique_ptr<ServiceManagerHandle>(
        std::make_unique<Win32ServiceManager>(std::move(manager)));
}

}  // namespace platform
