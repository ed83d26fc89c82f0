#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/http.h"

namespace fakes {

// An HTTP peer in memory. Every request is recorded, then answered by the handler (default:
// status 200 with {"result":"OK"}); a reply body longer than the request's maxBodyBytes comes
// back as the real clients give it, an HttpErrorKind::Other error with platform::kHttpReplyTooLong.
// hold() makes it a peer that accepts and never answers: requests block until release() (or the
// fake is destroyed), then fail as a time-out. Safe to use from several threads.
class FakeHttp : public platform::HttpClient {
public:
    using Handler = std::function<platform::HttpOutcome(const platform::HttpRequest&)>;

    FakeHttp();
    ~FakeHttp() override;

    platform::HttpOutcome send(const platform::HttpRequest& request) override;

    void setHandler(Handler handler);
    void hold();
    void release();
    // Requests blocked by hold() right now.
    size_t held() const;
    std::vector<platform::HttpRequest> requests() const;

    static platform::HttpOutcome reply(int status, std::string body);
    static platform::HttpOutcome failure(platform::HttpErrorKind kind, std::string message);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    Handler handler_;
    bool holding_ = false;
    size_t held_ = 0;
    std::vector<platform::HttpRequest> requests_;
};

}  // namespace fakes
