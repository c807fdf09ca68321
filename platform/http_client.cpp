/*
 * Sends HTTP requests over one reused libcurl easy handle, kept in a heap-held Handle so that
 * moving the client leaves the handle where it is. create runs the process-wide libcurl setup
 * before making the handle. send checks the URL's scheme and host, resets and sets the handle's
 * options, gathers the body and any Location header through two callbacks, performs the transfer
 * and returns status, body and redirect target. Every failure text shows the URL with its query
 * and fragment cut off.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace zp::platform {
namespace {

// Makes curl_global_init run once per process, even when clients are created on several threads at
// once.
std::once_flag global_init_once;

// The answer's body, made as large as the answer says it is before its first
// bytes go in, so that a large body is not copied again each time it grows.
struct BodySink {
    CURL* curl;
    std::string* body;
    bool sized = false;
};

// The most room made for a body on the answer's word alone.
constexpr curl_off_t kMostReserved = curl_off_t{128} << 20;

// libcurl aborts the transfer when a write callback returns less than it was given, so the full
// count is always returned. The reserve is tried only on the first call; an unknown length (-1)
// skips it, and an announced 300 MiB body gets at most 128 MiB reserved.
size_t collect_body(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    if (!sink->sized) {
        sink->sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            sink->body->reserve(static_cast<size_t>(std::min(length, kMostReserved)));
    }
    sink->body->append(data, size * count);
    return size * count;
}

// Only the text is lowered, so the prefix must already be lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Called once per header line, line ending included; a later Location line replaces an earlier
// one.
size_t collect_location(char* data, size_t size, size_t count, void* target) {
    std::string_view line(data, size * count);
    if (starts_with_ci(line, "location:")) {
        // Nine is the length of "location:".
        line.remove_prefix(9);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
        *static_cast<std::string*>(target) = std::string(line);
    }
    return size * count;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

// The URL is split by libcurl's own URL parser rather than by hand; a URL without a scheme or a
// host fails.
Result<UrlParts> url_parts(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return fail("out of memory");
    UrlParts parts;
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* value = nullptr;
    if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &value, 0) == CURLUE_OK) {
        parts.scheme = value;
        curl_free(value);
    } else {
        ok = false;
    }
    if (ok && curl_url_get(parsed, CURLUPART_HOST, &value, 0) == CURLUE_OK) {
        parts.host = value;
        curl_free(value);
    } else {
        ok = false;
    }
    curl_url_cleanup(parsed);
    if (!ok) return fail("the address is not a valid URL");
    return parts;
}

// An IPv6 host is compared in its bracketed form; any other name, even one that resolves to this
// machine, is not loopback.
bool is_loopback_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace

void http_global_init() {
    std::call_once(global_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string http_decode_error(std::string_view detail) { return "error decoding response body: " + std::string(detail); }

std::string url_without_query(std::string_view url) {
    const size_t cut = url.find_first_of("?#");
    return std::string(cut == std::string_view::npos ? url : url.substr(0, cut));
}

struct HttpClient::Handle {
    CURL* curl = nullptr;
    HttpClientSettings settings;
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(HttpClientSettings settings) {
    http_global_init();
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (!handle->curl) return fail("the HTTP client could not be initialised");
    handle->settings = settings;
    return HttpClient(std::move(handle));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
    const std::string shown_url = url_without_query(request.url);
    const auto refused = [&](const std::string& why) {
        return fail("error sending request for url (" + shown_url + "): " + why);
    };
    auto parts = url_parts(request.url);
    if (!parts) return refused(parts.error());
    const bool loopback = is_loopback_host(parts->host);
    if (parts->scheme != "https" && !(parts->scheme == "http" && loopback)) {
        return refused("only HTTPS is allowed for this host");
    }

    CURL* curl = handle_->curl;
    // Reset the options of the previous request; open connections stay for reuse.
    curl_easy_reset(curl);
    HttpResponse response;
    // Zeroed so that an empty first byte later means libcurl wrote no detail; it must outlive
    // curl_easy_perform.
    char detail[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // The same scheme rule is also enforced inside libcurl, and redirects are never followed: the
    // caller gets the target through response.location.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl's timeouts from relying on signals, which a program with several threads
    // cannot share.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    // A request timeout of zero means none in libcurl; the connect timeout is set only when
    // positive and otherwise keeps libcurl's default.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(handle_->settings.request_timeout.count()));
    if (handle_->settings.connect_timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(handle_->settings.connect_timeout.count()));
    }
    // Loopback requests bypass any configured proxy.
    if (loopback) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    // Lives on the stack, which is enough because the callbacks run only inside curl_easy_perform
    // below.
    BodySink body{curl, &response.body};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_location);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.location);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST" || request.method == "PATCH") {
        // libcurl sends a request once more when a kept-alive connection turns
        // out closed before any answer; the server may have carried the first
        // one out. A POST (a token grant, a file created) is never sent twice:
        // it goes on a connection of its own.
        if (request.method == "POST") curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl reads the body from request.body without copying it, which works because the
        // request outlives the perform call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        // PATCH goes out as a POST with its verb replaced, so the body is still sent.
        if (request.method == "PATCH") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
    } else if (request.method == "DELETE") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        return refused("unsupported method");
    }

    // Each header becomes one "name: value" line; the list is freed once the transfer is done.
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip before a body.
    headers = curl_slist_append(headers, "Expect:");
    // A body needs a type; libcurl would otherwise announce a form.
    if ((request.method == "POST" || request.method == "PATCH") && [&] {
            for (const auto& h : request.headers) {
                // Case-insensitive, and the exact length excludes longer names such as
                // "content-type-x".
                if (starts_with_ci(h.first, "content-type") && h.first.size() == 12) return false;
            }
            return true;
        }()) {
        // A header with no value tells libcurl to leave out its own Content-Type.
        headers = curl_slist_append(headers, "Content-Type:");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    // Cleared before the list is freed so the handle keeps no pointer to freed memory until the
    // next reset.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        std::string why = detail[0] ? detail : curl_easy_strerror(code);
        // libcurl's texts name hosts and ports; keep anything of the query out all the same.
        const size_t query = request.url.find('?');
        if (query != std::string::npos) {
            const std::string tail = request.url.substr(query);
            for (size_t at; (at = why.find(tail)) != std::string::npos;) why.erase(at, tail.size());
        }
        return refused(why);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // The Location value is kept only for a 3xx status: a 302 keeps it, a 201 drops it.
    if (response.status < 300 || response.status >= 400) response.location.clear();
    return response;
}

}  // namespace zp::platform
