#pragma once

#include <string>

#include "installer/cloud/json_text.h"
#include "installer/settings/settings.h"
#include "platform/http.h"

// The installer's version, sent in the statistics.
inline constexpr const char* kInstallerVersion = "1.7.28.0";

// The User-Agent of every request to the hub and the cabinet service: the one the services have
// always been sent, which they may tell the installer's requests by.
inline constexpr const char* kCloudUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

// The address of path on a service whose base URL is a setting: "scheme://host:port" with the
// port always written (443 or 80 when the setting gives none), then the setting's own path (without
// a trailing "/") and path. A setting that is not an http(s) URL is joined as it is, so the request
// fails and the log shows what was configured.
std::string serviceUrl(const std::string& baseUrl, const std::string& path);

// The longest reply body the cloud services are taken at: their answers are small JSON objects
// (a ticket, a code, a result) of a few hundred bytes, and an error page of a proxy between is a
// few KiB. A longer reply fails the request.
inline constexpr size_t kCloudReplyLimitBytes = 64 * 1024;

// A request of the cloud services: a fresh one per call, nothing kept between requests. Carries the
// installer's User-Agent, the connect and receive time-outs and the deadline of the settings, and
// the reply limit above; the platform's HTTP client adds TLS 1.2 or newer with certificate
// verification.
platform::HttpRequest cloudRequest(const Settings& settings, const std::string& method,
                                   const std::string& url);

// A POST with a JSON body: Accept and Content-Type "application/json", Content-Encoding "utf-8",
// the body in its JSON text form.
platform::HttpRequest jsonPost(const Settings& settings, const std::string& url, const Json& body);
// The same with a body already in its JSON text form.
platform::HttpRequest jsonPostText(const Settings& settings, const std::string& url,
                                   std::string bodyText);

// A reply status the services count as success (2xx).
bool isSuccessStatus(int status);
