/*
 * Builds the addresses and requests of the cloud services. serviceUrl joins a service path onto a
 * configured base URL, cloudRequest gives every request the shared User-Agent, time-outs and reply
 * limit, and jsonPostText adds the JSON headers and the body on top of it.
 */
#include "installer/cloud/cloud_request.h"

#include "platform/url.h"

std::string serviceUrl(const std::string& baseUrl, const std::string& path) {
    auto parts = platform::parseUrl(baseUrl);
    // A base that does not parse, or whose target already holds a query, is joined as plain text,
    // because a path spliced in after "?" would land inside the query.
    if (!parts || parts->target.find_first_of("?") != std::string::npos) {
        return baseUrl + path;
    }
    std::string prefix = parts->target;
    // Trailing slashes are dropped, so a target "/api/" plus "/stats" gives "/api/stats" and not
    // "/api//stats".
    while (!prefix.empty() && prefix.back() == '/') {
        prefix.pop_back();
    }
    parts->target = prefix + path;
    return platform::urlText(*parts);
}

platform::HttpRequest cloudRequest(const Settings& settings, const std::string& method,
                                   const std::string& url) {
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"User-Agent", kCloudUserAgent}};
    request.connectTimeoutMs = settings.httpConnectTimeoutMs;
    request.receiveTimeoutMs = settings.httpReceiveTimeoutMs;
    request.deadlineMs = settings.httpDeadlineMs;
    request.maxBodyBytes = kCloudReplyLimitBytes;
    return request;
}

platform::HttpRequest jsonPost(const Settings& settings, const std::string& url, const Json& body) {
    return jsonPostText(settings, url, jsonText(body));
}

platform::HttpRequest jsonPostText(const Settings& settings, const std::string& url,
                                   std::string bodyText) {
    platform::HttpRequest request = cloudRequest(settings, "POST", url);
    request.headers.emplace_back("Accept", "application/json");
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Content-Encoding", "utf-8");
    request.body = std::move(bodyText);
    return request;
}

// Only 2xx counts; a 3xx redirect or a 1xx is a failure like any error status.
bool isSuccessStatus(int status) {
    return status >= 200 && status < 300;
}
