#pragma once
// A blocking HTTP client over libcurl. One client serves the requests of one
// command (its connections are reused between them) and is dropped with it.
//
// Every request is bounded: 30 seconds by default from sending to the end of
// the answer, and a connect bound where the caller sets one. Redirects are
// never followed: a 3xx answer comes back as it is, and its target is never
// contacted. Only HTTPS is spoken, except to a test server on the loopback
// address, which is reached directly, never through a proxy. A POST goes on a
// new connection, so that it is never sent twice. Error texts name
// the scheme, host and path of the request, never its query, headers or body.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace zp::platform {

// Sets libcurl up for the process. Call it once on the main thread before any
// other thread starts; later calls do nothing.
void http_global_init();

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PATCH or DELETE
    std::string url;             // with its query, already encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent for POST and PATCH
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string location;  // the Location header of a redirect, if any
};

struct HttpClientSettings {
    std::chrono::milliseconds request_timeout{30'000};
    std::chrono::milliseconds connect_timeout{0};  // 0: bounded by the request time-out only
};

class HttpClient {
public:
    // Fails with libcurl's text when no handle can be made.
    static Result<HttpClient> create(HttpClientSettings settings = {});

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // The answer, whatever its status; an error text when the request could
    // not be sent, the answer did not arrive in time or the URL is refused.
    Result<HttpResponse> send(const HttpRequest& request);

private:
    struct Handle;
    explicit HttpClient(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// The text for an answer body that cannot be read as the expected record.
std::string http_decode_error(std::string_view detail);

// The scheme, host, port and path of a URL: what error texts may show of it.
std::string url_without_query(std::string_view url);

}  // namespace zp::platform
