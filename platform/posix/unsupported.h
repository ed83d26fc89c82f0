/*
 * Answers the Windows-only platform interfaces on a POSIX host with err::kNotSupported from every
 * call, so code written against them runs here and meets the missing facility through its usual
 * error path. None of these classes holds state.
 */
#pragma once

#include "platform/http.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/services.h"

namespace platform {

// Windows facilities a POSIX host does not have: every call answers err::kNotSupported.
class UnsupportedRegistry : public Registry {
public:
    // The failure Status becomes a Result with ok() false and code() err::kNotSupported, which
    // isNotFound does not count as not-found, so a caller can tell it from a missing key.
    Result<std::unique_ptr<RegistryKey>> openKey(RegRoot, const std::string&, RegAccess,
                                                 bool) override {
        return failure(err::kNotSupported);
    }
    Status deleteTree(RegRoot, const std::string&) override { return failure(err::kNotSupported); }
};

class UnsupportedServices : public Services {
public:
    Result<std::unique_ptr<ServiceManagerHandle>> openManager(uint32_t) override {
        return failure(err::kNotSupported);
    }
};

class UnsupportedProcesses : public Processes {
public:
    Result<std::vector<ProcessEntry>> snapshot() override { return failure(err::kNotSupported); }
    Result<std::string> imagePath(uint32_t) override { return failure(err::kNotSupported); }
    Status terminate(uint32_t, uint32_t) override { return failure(err::kNotSupported); }
    Result<ProcessOutcome> create(const ProcessLaunch&) override {
        return failure(err::kNotSupported);
    }
    Status shellOpen(const std::string&, const std::string&, const std::string&, bool) override {
        return failure(err::kNotSupported);
    }
    Status openAsDesktopUser(const std::string&) override { return failure(err::kNotSupported); }
};

class UnsupportedResources : public Resources {
public:
    Result<std::string> rcdata(const std::string&) override { return failure(err::kNotSupported); }
};

class UnsupportedHttp : public HttpClient {
public:
    HttpOutcome send(const HttpRequest&) override {
        // send yields an HttpOutcome rather than a Status, so the refusal is an HttpError of kind
        // Other carrying the same code and a text.
        return HttpError{HttpErrorKind::Other, err::kNotSupported, "HTTP is not available here"};
    }
};

}  // namespace platform
