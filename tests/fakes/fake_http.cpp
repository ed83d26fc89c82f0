/*
 * Answers requests in memory: send records each request under the mutex, then either blocks while
 * holding_ is set or copies the handler and calls it outside the lock, so a handler may call
 * setHandler or requests without deadlock. hold and release flip holding_ and wake blocked senders
 * through released_, and held_ counts those still waiting. The destructor releases, so no sender
 * stays blocked.
 */
#include "tests/fakes/fake_http.h"

#include <variant>

namespace fakes {

FakeHttp::FakeHttp()
    : handler_([](const platform::HttpRequest&) { return reply(200, R"({"result":"OK"})"); }) {}

FakeHttp::~FakeHttp() {
    release();
}

platform::HttpOutcome FakeHttp::send(const platform::HttpRequest& request) {
    Handler handler;
    {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        if (holding_) {
            ++held_;
            // The predicate guards against spurious wake-ups; held_ is raised first so held() sees
            // this sender. A held request never reaches the handler and fails as a socket
            // time-out.
            released_.wait(lock, [&] { return !holding_; });
            --held_;
            return failure(platform::HttpErrorKind::Socket, "the operation timed out");
        }
        // A copy lets setHandler replace the handler while this call still runs the old one.
        handler = handler_;
    }
    platform::HttpOutcome outcome = handler(request);
    // As the real clients: a body over the request's limit is an error, not a reply.
    const auto* response = std::get_if<platform::HttpResponse>(&outcome);
    // With maxBodyBytes 10, an 11-byte body becomes this error and a 10-byte body passes; errors
    // from the handler pass through unchanged.
    if (response && response->body.size() > request.maxBodyBytes) {
        return platform::HttpError{
            platform::HttpErrorKind::Other, platform::kHttpReplyTooLong,
            "the reply body is longer than " + std::to_string(request.maxBodyBytes) + " bytes"};
    }
    return outcome;
}

void FakeHttp::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeHttp::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeHttp::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

size_t FakeHttp::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::vector<platform::HttpRequest> FakeHttp::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

platform::HttpOutcome FakeHttp::reply(int status, std::string body) {
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

platform::HttpOutcome FakeHttp::failure(platform::HttpErrorKind kind, std::string message) {
    // Socket errors get one fixed code and every other kind the other.
    return platform::HttpError{kind, kind == platform::HttpErrorKind::Socket ? 12002u : 12175u,
                               std::move(message)};
}

}  // namespace fakes
