#include "tests/fake_google/fake_google.h"

#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <condition_variable>
#include <deque>
#include <optional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "drive/google_oauth.h"
#include "platform/form_encoding.h"
#include "tests/cpp/support/wait.h"

namespace zp::test {

using Json = nlohmann::json;

namespace {

// Set while a request whose answer is delayed runs its endpoint: the
// endpoint gives its own answer, not the next scripted one.
thread_local bool answering_late = false;

// A write to a connection the client has closed (after its time-out, or one
// the fake dropped) fails with an error instead of ending the process.
void ignore_broken_pipes_on_this_thread() {
    // done is thread_local, so each server thread blocks the signal on its first request only.
    thread_local bool done = false;
    if (done) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    done = true;
}

// Returns the port in host order for IPv4 or IPv6, or -1 for any other family, which then never
// matches a request's port.
int inet_port(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// Shuts the server's end of the request's connection down, so the client
// reads the end of the stream where it waits for an answer. The connection is
// the socket of this process whose own port is the server's and whose peer's
// port is the request's.
void drop_connection(const httplib::Request& req) {
    std::error_code ec;
    // Every open descriptor is tried. Descriptors that are not connected sockets fail getsockname
    // or getpeername and are skipped. A client socket in the same process has the two ports
    // swapped, so only the server's end matches.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage own{}, peer{};
        socklen_t own_size = sizeof own, peer_size = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
            continue;
        if (inet_port(own) == req.local_port && inet_port(peer) == req.remote_port) {
            // shutdown leaves the descriptor open for the server to close later; the client reads
            // end of stream with no answer.
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

}  // namespace

// Server, thread and port are set while constructing, before any request arrives; every other
// member is read and written under mutex.
struct FakeGoogle::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    Consent consent = Consent::grant;
    std::string account = "author@example.com";
    // Holds one queue of scripted answers per endpoint name, consumed from the front. A fault at
    // the front is taken by serve, and a plain answer by log_and_script.
    std::map<std::string, std::deque<FakeAnswer>> scripts;
    std::vector<FakeRequest> log;
    // Each refuse appends its reason here, and clear_requests empties it together with the log.
    std::vector<std::string> violations;
    struct Grant {
        std::string email, challenge, redirect_uri;
    };
    std::map<std::string, Grant> codes;                   // unused codes
    std::map<std::string, std::string> refresh_tokens;    // token -> email
    std::map<std::string, std::string> access_tokens;     // token -> email
    std::set<std::string> revoked;
    unsigned counter = 0;
    std::map<std::string, std::vector<FakeDriveFile>> drives;  // account -> files
    int page_size = 100;
    bool empty_pages = false;
    bool insufficient_scope = false;
    std::condition_variable gate_changed;
    // gates lists the endpoints currently held, and waiting counts how many requests of each
    // endpoint are blocked at its gate; held() reports a count above zero.
    std::set<std::string> gates;
    std::map<std::string, int> waiting;

    // The request is counted before blocking, so held() can see it, and other waiters are woken to
    // recheck. The wait releases the mutex until release() removes this endpoint's gate. An
    // endpoint that is not held passes straight through.
    void pass_gate(const std::string& endpoint) {
        std::unique_lock lock(mutex);
        ++waiting[endpoint];
        gate_changed.notify_all();
        gate_changed.wait(lock, [&] { return !gates.contains(endpoint); });
        --waiting[endpoint];
    }

    // Runs a request through the endpoint's gate, a scripted fault if the
    // next scripted answer is one, and the endpoint itself.
    template <class Endpoint>
    void serve(const std::string& endpoint, const httplib::Request& req, httplib::Response& res, Endpoint&& run) {
        // SIGPIPE is blocked first because a dropped connection or a late answer can leave the
        // server writing to a socket the client has closed.
        ignore_broken_pipes_on_this_thread();
        pass_gate(endpoint);
        FakeAnswer fault;
        {
            std::lock_guard lock(mutex);
            auto it = scripts.find(endpoint);
            // Only a fault at the front is taken here; a plain scripted answer stays queued for
            // the endpoint's log_and_script. Because the gate comes first, a held request takes
            // whatever fault is queued when it is released, not when it arrived.
            if (it != scripts.end() && !it->second.empty() && it->second.front().fault != FakeAnswer::Fault::none) {
                fault = it->second.front();
                it->second.pop_front();
            }
            // A dropped request never reaches its endpoint, so it is logged here to still appear
            // in requests().
            if (fault.fault == FakeAnswer::Fault::drop) record(req);
        }
        if (fault.fault == FakeAnswer::Fault::drop) return drop_connection(req);
        // answering_late makes log_and_script leave the queue alone, so the delayed request gets
        // the endpoint's own answer. The sleep comes after the handler because httplib writes the
        // response only once the handler returns, so the answer itself arrives late.
        answering_late = fault.fault == FakeAnswer::Fault::delay;
        run(req, res);
        answering_late = false;
        if (fault.fault == FakeAnswer::Fault::delay) std::this_thread::sleep_for(fault.wait);
    }

    // Makes a unique value from the counter and the port, so two fakes never collide: the third
    // value made on port 40000 with prefix "4/code-" is "4/code-3-40000".
    std::string fresh(const char* prefix) { return std::string(prefix) + std::to_string(++counter) + "-" + std::to_string(port); }

    // Under the mutex.
    void refuse(httplib::Response& res, int status, const std::string& why, const std::string& error = "invalid_request") {
        // Unlike the Google-style errors of drive_account and not_found, a refusal marks a request
        // the program should never send, so its reason is kept as a violation.
        violations.push_back(why);
        res.status = status;
        res.set_content(Json{{"error", error}, {"error_description", "fake: " + why}}.dump(), "application/json");
    }
    void json(httplib::Response& res, const Json& body) { res.set_content(body.dump(), "application/json"); }

    // Under the mutex.
    void record(const httplib::Request& req) {
        // The query is kept as the raw text after '?', still encoded, so tests can compare exactly
        // what was sent.
        const size_t q = req.target.find('?');
        log.push_back({req.method, req.path, q == std::string::npos ? "" : req.target.substr(q + 1), req.body,
                       req.get_header_value("Authorization"), req.get_header_value("Content-Type")});
    }

    // Logs the request; plays a scripted answer when one is queued.
    bool log_and_script(const std::string& endpoint, const httplib::Request& req, httplib::Response& res) {
        record(req);
        // A delayed request is logged, but it neither consumes nor plays a scripted answer.
        if (answering_late) return false;
        auto it = scripts.find(endpoint);
        if (it == scripts.end() || it->second.empty()) return false;
        FakeAnswer a = it->second.front();
        it->second.pop_front();
        // A scripted answer replaces the endpoint's work entirely, so none of its checks run and
        // no state changes.
        res.status = a.status;
        if (!a.location.empty()) res.set_header("Location", a.location);
        res.set_content(a.body, a.content_type);
        return true;
    }

    // The pairs must be exactly these keys in this order, encoded as the form encoder does.
    bool exact_pairs(const std::string& raw, const std::vector<std::string>& keys, platform::FormPairs& pairs,
                     std::string& why) {
        // Decoding and then re-encoding must give back the raw text, so a different
        // percent-encoding or stray separators are caught even when the keys are right.
        pairs = platform::form_decode_pairs(raw);
        std::vector<std::string> got;
        for (auto& p : pairs) got.push_back(p.first);
        if (got != keys) {
            why = "unexpected pairs or order: " + raw.substr(0, 200);
            return false;
        }
        if (platform::form_encode_pairs(pairs) != raw) {
            why = "pairs not encoded as a form: " + raw.substr(0, 200);
            return false;
        }
        return true;
    }
    // Returns the first value for the key, or empty when the key is absent; every check then
    // treats an absent key as a wrong value.
    static std::string value(const platform::FormPairs& pairs, const std::string& key) {
        for (auto& p : pairs)
            if (p.first == key) return p.second;
        return {};
    }

    // The account of a valid bearer token, or empty.
    std::string bearer(const httplib::Request& req) {
        const std::string h = req.get_header_value("Authorization");
        // Only the exact prefix "Bearer " is accepted, and the token is everything after it.
        if (h.rfind("Bearer ", 0) != 0) return {};
        auto it = access_tokens.find(h.substr(7));
        return it == access_tokens.end() ? std::string() : it->second;
    }

    void authorize(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("authorize", req, res)) return;
        platform::FormPairs pairs;
        std::string why;
        const size_t q = req.target.find('?');
        const std::string raw = q == std::string::npos ? "" : req.target.substr(q + 1);
        // The query must hold exactly these nine keys in this order.
        if (!exact_pairs(raw,
                         {"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                          "code_challenge_method", "access_type", "prompt", "state"},
                         pairs, why))
            return refuse(res, 400, why);
        const std::string redirect = value(pairs, "redirect_uri");
        if (value(pairs, "client_id") != kFakeClientId) return refuse(res, 401, "unknown client", "invalid_client");
        if (!std::regex_match(redirect, std::regex("http://127\\.0\\.0\\.1:[0-9]+")))
            return refuse(res, 400, "redirect_uri is not a loopback address", "redirect_uri_mismatch");
        // An S256 code_challenge is unpadded base64url of a 32-byte digest, which is 43
        // characters; state must have that same length.
        if (value(pairs, "response_type") != "code" || value(pairs, "scope") != drive::kGoogleScopes ||
            value(pairs, "code_challenge_method") != "S256" || value(pairs, "access_type") != "offline" ||
            value(pairs, "prompt") != "consent" || value(pairs, "code_challenge").size() != 43 ||
            value(pairs, "state").size() != 43)
            return refuse(res, 400, "unexpected authorization parameters");
        std::string state = value(pairs, "state");
        // silence answers a plain page with no redirect, so the callback never hears back. refuse
        // redirects with access_denied. wrong_state issues a real code but changes the first state
        // character (A becomes B, anything else becomes A), so the returned state never matches
        // the one sent.
        switch (consent) {
            case Consent::silence:
                res.set_content("<p>Choose an account</p>", "text/html");
                return;
            case Consent::refuse:
                res.status = 302;
                res.set_header("Location", redirect + "/?" + platform::form_encode_pairs({{"error", "access_denied"}, {"state", state}}));
                return;
            case Consent::wrong_state:
                state[0] = state[0] == 'A' ? 'B' : 'A';
                [[fallthrough]];
            case Consent::grant: {
                const std::string code = fresh("4/code-");
                // The code remembers the account as it is now, the challenge and the redirect
                // address, so token() can check them.
                codes[code] = {account, value(pairs, "code_challenge"), redirect};
                res.status = 302;
                res.set_header("Location", redirect + "/?" + platform::form_encode_pairs({{"state", state},
                                                                                         {"code", code},
                                                                                         {"scope", drive::kGoogleScopes}}));
                return;
            }
        }
    }

    void token(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("token", req, res)) return;
        if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded")
            return refuse(res, 400, "token request is not a form");
        platform::FormPairs pairs;
        std::string why;
        // The grant kind is decided by a substring of the raw body before parsing; it only selects
        // which key order exact_pairs then requires.
        const bool refresh = req.body.find("grant_type=refresh_token") != std::string::npos;
        const std::vector<std::string> keys =
            refresh ? std::vector<std::string>{"client_id", "client_secret", "refresh_token", "grant_type"}
                    : std::vector<std::string>{"client_id", "client_secret", "code", "code_verifier", "redirect_uri",
                                               "grant_type"};
        if (!exact_pairs(req.body, keys, pairs, why)) return refuse(res, 400, why);
        if (value(pairs, "client_id") != kFakeClientId || value(pairs, "client_secret") != kFakeClientSecret)
            return refuse(res, 401, "unknown client", "invalid_client");
        std::string email;
        if (refresh) {
            auto it = refresh_tokens.find(value(pairs, "refresh_token"));
            if (it == refresh_tokens.end() || revoked.contains(it->first))
                return refuse(res, 400, "unknown or revoked refresh token", "invalid_grant");
            email = it->second;
        } else {
            if (value(pairs, "grant_type") != "authorization_code") return refuse(res, 400, "unexpected grant type");
            auto it = codes.find(value(pairs, "code"));
            // The code is erased before the verifier and redirect checks, so even a failed
            // exchange uses it up.
            if (it == codes.end()) return refuse(res, 400, "unknown or used code", "invalid_grant");
            const Grant grant = it->second;
            codes.erase(it);
            if (drive::pkce_challenge(value(pairs, "code_verifier")) != grant.challenge)
                return refuse(res, 400, "code_verifier does not match the challenge", "invalid_grant");
            if (value(pairs, "redirect_uri") != grant.redirect_uri)
                return refuse(res, 400, "redirect_uri differs from the authorization request", "redirect_uri_mismatch");
            email = grant.email;
        }
        // A refresh grant gets only a new access token; a code grant also gets a new refresh token
        // tied to the same account.
        const std::string access = fresh("ya29.access-");
        access_tokens[access] = email;
        Json body{{"access_token", access}, {"expires_in", 3599}, {"scope", drive::kGoogleScopes}, {"token_type", "Bearer"}};
        if (!refresh) {
            const std::string refresh_token = fresh("1//refresh-");
            refresh_tokens[refresh_token] = email;
            body["refresh_token"] = refresh_token;
        }
        json(res, body);
    }

    void userinfo(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("userinfo", req, res)) return;
        const std::string email = bearer(req);
        if (email.empty()) return refuse(res, 401, "userinfo without a valid bearer token", "invalid_token");
        // The target must be the bare path, so any query string is refused.
        if (req.target != "/oauth2/v2/userinfo") return refuse(res, 400, "unexpected userinfo query");
        json(res, {{"id", "1000"}, {"email", email}, {"verified_email", true}});
    }

    void about(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("about", req, res)) return;
        const std::string email = bearer(req);
        if (email.empty()) return refuse(res, 401, "about without a valid bearer token", "invalid_token");
        // The fields selector must arrive percent-encoded exactly like this, parentheses included.
        if (req.target != "/drive/v3/about?fields=user%28emailAddress%29") return refuse(res, 400, "unexpected about query");
        json(res, {{"kind", "drive#about"}, {"user", {{"displayName", "Author"}, {"emailAddress", email}}}});
    }

    void revoke(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("revoke", req, res)) return;
        platform::FormPairs pairs;
        std::string why;
        if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" ||
            !exact_pairs(req.body, {"token"}, pairs, why))
            return refuse(res, 400, why.empty() ? "revocation is not a form" : why);
        const std::string token = value(pairs, "token");
        // Both refresh and access tokens can be revoked. An unknown or already revoked token gets
        // Google's invalid_token answer, which is not recorded as a violation.
        if ((!refresh_tokens.contains(token) && !access_tokens.contains(token)) || revoked.contains(token)) {
            res.status = 400;
            return json(res, {{"error", "invalid_token"}, {"error_description", "Token expired or revoked"}});
        }
        revoked.insert(token);
        json(res, Json::object());
    }


    // The account of a Drive request, or an error answer already given.
    std::string drive_account(const httplib::Request& req, httplib::Response& res) {
        // A missing or unknown token gives 401, and the scope switch gives 403, both in Drive's
        // error shape. An empty result tells the caller the answer is already set.
        const std::string email = bearer(req);
        if (email.empty()) {
            res.status = 401;
            json(res, {{"error", {{"code", 401}, {"message", "Request had invalid authentication credentials."}}}});
            return {};
        }
        if (insufficient_scope) {
            res.status = 403;
            json(res, {{"error", {{"code", 403}, {"message", "Request had insufficient authentication scopes."}}}});
            return {};
        }
        return email;
    }

    static std::string raw_query(const httplib::Request& req) {
        const size_t q = req.target.find('?');
        return q == std::string::npos ? "" : req.target.substr(q + 1);
    }

    // Reads a quoted literal of a Drive query at text[at] (just after the opening quote).
    static bool read_literal(const std::string& text, size_t& at, std::string& out) {
        // Only a backslash or a quote may be escaped. For the query text name = 'it\'s' the loop
        // produces it's and leaves at just past the closing quote; running out of text or a bad
        // escape answers false.
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '\\') {
                if (at + 1 >= text.size() || (text[at + 1] != '\\' && text[at + 1] != '\'')) return false;
                out.push_back(text[++at]);
            } else if (c == '\'') {
                ++at;
                return true;
            } else {
                out.push_back(c);
            }
        }
        return false;
    }

    void list(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("list", req, res)) return;
        const std::string email = drive_account(req, res);
        if (email.empty()) return;
        const std::string raw = raw_query(req);
        platform::FormPairs pairs = platform::form_decode_pairs(raw);
        std::vector<std::string> keys;
        for (auto& p : pairs) keys.push_back(p.first);
        // The first three keys must be spaces, q and fields in this order, optionally followed by
        // pageSize and then pageToken, and the whole query must re-encode to itself.
        const std::vector<std::string> base = {"spaces", "q", "fields"};
        if (keys.size() < 3 || std::vector<std::string>(keys.begin(), keys.begin() + 3) != base ||
            platform::form_encode_pairs(pairs) != raw)
            return refuse(res, 400, "unexpected listing query: " + raw);
        size_t next = 3;
        int size = 100;
        std::string page_token;
        // pageSize can only shrink a page, because the fake's own page_size caps it below.
        if (next < keys.size() && keys[next] == "pageSize") size = std::stoi(pairs[next++].second);
        if (next < keys.size() && keys[next] == "pageToken") page_token = pairs[next++].second;
        if (next != keys.size()) return refuse(res, 400, "unexpected listing pairs: " + raw);
        if (value(pairs, "spaces") != "appDataFolder") return refuse(res, 400, "listing outside appDataFolder");
        const std::string fields = value(pairs, "fields");
        if (fields != "files(id,name)" && fields != "nextPageToken,files(id,name)")
            return refuse(res, 400, "unexpected fields: " + fields);
        const std::string q = value(pairs, "q");
        std::optional<std::string> name;
        // q either lists every untrashed file or names one file exactly, built from head, a quoted
        // literal and tail.
        if (q != "trashed = false") {
            const std::string head = "name = '";
            const std::string tail = " and 'appDataFolder' in parents and trashed = false";
            if (q.rfind(head, 0) != 0) return refuse(res, 400, "unexpected q: " + q);
            size_t at = head.size();
            std::string literal;
            if (!read_literal(q, at, literal) || q.substr(at) != tail) return refuse(res, 400, "malformed q: " + q);
            name = literal;
        }
        std::vector<const FakeDriveFile*> matching;
        for (const auto& f : drives[email])
            if (!name || f.name == *name) matching.push_back(&f);
        size = std::min(size, page_size);
        size_t offset = 0;
        bool empty = false;
        // A page token is p or e followed by an offset. With five files and size 2, the first page
        // gives files 0 and 1 with p2, then p2 gives 2 and 3 with p4, and p4 gives file 4 with no
        // token. With empty_pages on, the first request gets no files and p0, each later token is
        // e followed by the end, and an e page is empty and points on to p at the same offset.
        if (!page_token.empty()) {
            if (page_token.size() < 2 || (page_token[0] != 'p' && page_token[0] != 'e'))
                return refuse(res, 400, "unknown page token");
            empty = page_token[0] == 'e';
            offset = std::stoul(page_token.substr(1));
        } else if (empty_pages && !matching.empty()) {
            empty = true;
        }
        Json files = Json::array();
        std::string next_token;
        if (empty) {
            next_token = "p" + std::to_string(offset);
        } else {
            size_t end = std::min(matching.size(), offset + static_cast<size_t>(size));
            for (size_t i = offset; i < end; ++i) files.push_back({{"id", matching[i]->id}, {"name", matching[i]->name}});
            if (end < matching.size()) next_token = (empty_pages ? "e" : "p") + std::to_string(end);
        }
        Json body = {{"files", files}};
        // The token is sent only when fields asks for nextPageToken, so with files(id,name) alone
        // the listing stops after the first page.
        if (!next_token.empty() && fields.rfind("nextPageToken", 0) == 0) body["nextPageToken"] = next_token;
        json(res, body);
    }

    // drives[email] creates an empty list for an unknown account. The returned pointer is valid
    // only until that account's list changes.
    FakeDriveFile* find_file(const std::string& email, const std::string& id) {
        for (auto& f : drives[email])
            if (f.id == id) return &f;
        return nullptr;
    }

    void not_found(httplib::Response& res, const std::string& id) {
        res.status = 404;
        json(res, {{"error", {{"code", 404}, {"message", "File not found: " + id + "."}}}});
    }

    void download(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("download", req, res)) return;
        const std::string email = drive_account(req, res);
        if (email.empty()) return;
        if (raw_query(req) != "alt=media") return refuse(res, 400, "download without alt=media");
        // The id is the first capture of the route's path pattern: one segment without a slash.
        const std::string id = req.matches[1];
        FakeDriveFile* f = find_file(email, id);
        if (!f) return not_found(res, id);
        res.set_content(f->content, "application/octet-stream");
    }

    void remove(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("delete", req, res)) return;
        const std::string email = drive_account(req, res);
        if (email.empty()) return;
        const std::string id = req.matches[1];
        auto& files = drives[email];
        // Deletes the first file with this id, then answers 204 with no body.
        auto it = std::find_if(files.begin(), files.end(), [&](const FakeDriveFile& f) { return f.id == id; });
        if (it == files.end()) return not_found(res, id);
        files.erase(it);
        res.status = 204;
    }

    // A multipart body as the program writes it: the metadata object's text and the content.
    struct Multipart {
        std::string metadata;
        std::string content;
    };
    static std::optional<Multipart> multipart_parts(const httplib::Request& req) {
        // The content type, boundary and part headers must match byte for byte.
        const std::string b = "vuvezudodaz-boundary";
        if (req.get_header_value("Content-Type") != "multipart/related; boundary=" + b) return std::nullopt;
        const std::string& body = req.body;
        const std::string head = "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
        const std::string middle = "\r\n--" + b + "\r\nContent-Type: application/octet-stream\r\n\r\n";
        const std::string end = "\r\n--" + b + "--\r\n";
        const size_t m = body.find(middle);
        // The last test keeps the content's start at or before the closing boundary, so the
        // content length below cannot underflow when middle and end overlap.
        if (body.rfind(head, 0) != 0 || m == std::string::npos || !body.ends_with(end) || m + middle.size() > body.size() - end.size())
            return std::nullopt;
        return Multipart{body.substr(head.size(), m - head.size()),
                         body.substr(m + middle.size(), body.size() - end.size() - m - middle.size())};
    }
    // The name of metadata that must be exactly {"name":...} followed by the rest.
    static std::optional<std::string> metadata_name(const std::string& metadata, const std::string& rest) {
        const Json meta = Json::parse(metadata, nullptr, false);
        if (!meta.is_object() || !meta.contains("name") || !meta["name"].is_string()) return std::nullopt;
        const std::string name = meta["name"].get<std::string>();
        // The parsed name is dumped again compactly with non-ASCII left as is, so any other
        // spacing, key order, escaping or extra field fails. For create, rest is the parents
        // array; for update, it is empty.
        if (metadata != "{\"name\":" + Json(name).dump(-1, ' ', false) + rest + "}") return std::nullopt;
        return name;
    }

    // Content only (uploadType=media), or a new name and content (uploadType=multipart).
    void update(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("update", req, res)) return;
        const std::string email = drive_account(req, res);
        if (email.empty()) return;
        const std::string id = req.matches[1];
        FakeDriveFile* f = find_file(email, id);
        // In multipart form the body is checked before the file is looked up, so a malformed
        // update is refused even for an unknown id; a valid one replaces both name and content.
        if (raw_query(req) == "uploadType=multipart") {
            auto parts = multipart_parts(req);
            if (!parts) return refuse(res, 400, "malformed multipart update");
            auto name = metadata_name(parts->metadata, "");
            if (!name) return refuse(res, 400, "unexpected update metadata: " + parts->metadata);
            if (!f) return not_found(res, id);
            f->name = *name;
            f->content = parts->content;
            return json(res, {{"id", f->id}, {"name", f->name}});
        }
        // A media update needs both the query and the octet-stream type, and changes only the
        // content.
        if (raw_query(req) != "uploadType=media") return refuse(res, 400, "update without uploadType=media");
        if (req.get_header_value("Content-Type") != "application/octet-stream")
            return refuse(res, 400, "update content type");
        if (!f) return not_found(res, id);
        f->content = req.body;
        json(res, {{"id", f->id}, {"name", f->name}});
    }

    void create(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (log_and_script("create", req, res)) return;
        const std::string email = drive_account(req, res);
        if (email.empty()) return;
        if (raw_query(req) != "uploadType=multipart") return refuse(res, 400, "create without uploadType=multipart");
        auto parts = multipart_parts(req);
        if (!parts) return refuse(res, 400, "malformed multipart body");
        auto name = metadata_name(parts->metadata, ",\"parents\":[\"appDataFolder\"]");
        if (!name) return refuse(res, 400, "unexpected metadata: " + parts->metadata);
        // The new file is appended, so listings return files in the order they were created.
        FakeDriveFile f{fresh("drive-file-"), *name, parts->content};
        drives[email].push_back(f);
        json(res, {{"id", f.id}, {"name", f.name}});
    }

    // These routes bypass serve, so they are never gated, scripted or logged. Each one calls the
    // public methods, which take the mutex themselves.
    void control(httplib::Server& s, FakeGoogle& fake) {
        s.Post("/__fake/consent", [&fake](const httplib::Request& req, httplib::Response& res) {
            static const std::map<std::string, Consent> names = {{"grant", Consent::grant},
                                                                 {"refuse", Consent::refuse},
                                                                 {"wrong_state", Consent::wrong_state},
                                                                 {"silence", Consent::silence}};
            // An unknown consent name answers 400 and changes nothing.
            auto it = names.find(req.body);
            if (it == names.end()) {
                res.status = 400;
                return;
            }
            fake.set_consent(it->second);
            res.set_content("null", "application/json");
        });
        s.Post("/__fake/account", [&fake](const httplib::Request& req, httplib::Response& res) {
            fake.set_account(req.body);
            res.set_content("null", "application/json");
        });
        s.Post("/__fake/script", [&fake](const httplib::Request& req, httplib::Response& res) {
            const Json j = Json::parse(req.body, nullptr, false);
            if (!j.is_object() || !j.contains("endpoint")) {
                res.status = 400;
                return;
            }
            const std::string fault = j.value("fault", "");
            // Missing keys fall back to no fault, zero wait, status 200, an empty body, JSON
            // content and no Location.
            FakeAnswer a = fault == "drop"    ? FakeAnswer::dropped()
                           : fault == "delay" ? FakeAnswer::delayed(std::chrono::milliseconds(j.value("waitMs", 0)))
                                              : FakeAnswer();
            a.status = j.value("status", 200);
            a.body = j.value("body", "");
            a.content_type = j.value("contentType", "application/json");
            a.location = j.value("location", "");
            fake.script(j["endpoint"].get<std::string>(), a);
            res.set_content("null", "application/json");
        });
        s.Get("/__fake/requests", [&fake](const httplib::Request&, httplib::Response& res) {
            Json list = Json::array();
            for (const auto& r : fake.requests()) {
                list.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"body", r.body},
                                {"authorization", r.authorization}, {"contentType", r.content_type}});
            }
            res.set_content(list.dump(), "application/json");
        });
        s.Get("/__fake/violations", [&fake](const httplib::Request&, httplib::Response& res) {
            res.set_content(Json(fake.violations()).dump(), "application/json");
        });
        s.Post("/__fake/clear", [&fake](const httplib::Request&, httplib::Response& res) {
            fake.clear_requests();
            res.set_content("null", "application/json");
        });
        // Gates: a request to the endpoint named in the body waits until released.
        s.Post("/__fake/hold", [&fake](const httplib::Request& req, httplib::Response& res) {
            fake.hold(req.body);
            res.set_content("null", "application/json");
        });
        s.Post("/__fake/release", [&fake](const httplib::Request& req, httplib::Response& res) {
            fake.release(req.body);
            res.set_content("null", "application/json");
        });
        s.Get("/__fake/held", [&fake](const httplib::Request& req, httplib::Response& res) {
            // Answers whether a request to the endpoint named in the query is waiting at its gate
            // right now.
            res.set_content(fake.held(req.get_param_value("endpoint")) ? "true" : "false", "application/json");
        });
        // The Drive files of an account, as {id, name, size}.
        s.Get("/__fake/drive-files", [&fake](const httplib::Request& req, httplib::Response& res) {
            Json list = Json::array();
            for (const auto& f : fake.drive_files(req.get_param_value("account")))
                list.push_back({{"id", f.id}, {"name", f.name}, {"size", f.content.size()}});
            res.set_content(list.dump(), "application/json");
        });
    }
};

FakeGoogle::FakeGoogle(bool control_routes) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.server.set_tcp_nodelay(true);
    // Nagle is off, and one connection may carry up to 100000 requests before the server closes
    // it.
    s.server.set_keep_alive_max_count(100000);
    // Each endpoint's route: its name for scripts and gates, and its work.
    const auto route = [&s](const char* endpoint, void (State::*work)(const httplib::Request&, httplib::Response&)) {
        return [&s, endpoint, work](const httplib::Request& req, httplib::Response& res) {
            s.serve(endpoint, req, res, [&](const httplib::Request& q, httplib::Response& r) { (s.*work)(q, r); });
        };
    };
    s.server.Get("/o/oauth2/v2/auth", route("authorize", &State::authorize));
    s.server.Post("/token", route("token", &State::token));
    s.server.Post("/revoke", route("revoke", &State::revoke));
    s.server.Get("/oauth2/v2/userinfo", route("userinfo", &State::userinfo));
    s.server.Get("/drive/v3/about", route("about", &State::about));
    s.server.Get("/drive/v3/files", route("list", &State::list));
    // The download, delete and update routes capture the file id as the first match.
    s.server.Get(R"(/drive/v3/files/([^/]+))", route("download", &State::download));
    s.server.Delete(R"(/drive/v3/files/([^/]+))", route("delete", &State::remove));
    s.server.Patch(R"(/upload/drive/v3/files/([^/]+))", route("update", &State::update));
    s.server.Post("/upload/drive/v3/files", route("create", &State::create));
    if (control_routes) s.control(s.server, *this);
    // bind_to_any_port picks a free port, so several fakes can run at once; port is stored before
    // listening starts, so fresh() sees it.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    // stop() does nothing to a server that is not running yet: wait for it.
    if (!test::wait_until([&s] { return s.server.is_running(); })) {
        s.server.stop();
        s.thread.join();
        throw std::runtime_error("the fake Google server did not start listening");
    }
}

FakeGoogle::~FakeGoogle() {
    // stop() makes listen_after_bind return, so the server thread can be joined.
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int FakeGoogle::port() const { return state_->port; }
std::string FakeGoogle::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

drive::GoogleConfig FakeGoogle::config(std::chrono::milliseconds sign_in_time_limit) const {
    // The config's three address fields all point at this one server, which tells endpoints apart
    // by path.
    drive::GoogleConfig c{kFakeClientId, kFakeClientSecret, url(), url(), url()};
    c.sign_in_time_limit = sign_in_time_limit;
    return c;
}

void FakeGoogle::set_consent(Consent consent) {
    std::lock_guard lock(state_->mutex);
    state_->consent = consent;
}

void FakeGoogle::set_account(const std::string& email) {
    std::lock_guard lock(state_->mutex);
    state_->account = email;
}

void FakeGoogle::script(const std::string& endpoint, FakeAnswer answer) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[endpoint].push_back(std::move(answer));
}

void FakeGoogle::clear_scripts() {
    std::lock_guard lock(state_->mutex);
    state_->scripts.clear();
}

// Issues a refresh token for the account without any sign-in; token() accepts it exactly like one
// from a code grant.
std::string FakeGoogle::issue_refresh_token(const std::string& email) {
    std::lock_guard lock(state_->mutex);
    const std::string token = state_->fresh("1//refresh-");
    state_->refresh_tokens[token] = email;
    return token;
}

bool FakeGoogle::is_revoked(const std::string& refresh_token) const {
    std::lock_guard lock(state_->mutex);
    return state_->revoked.contains(refresh_token);
}

std::vector<FakeDriveFile> FakeGoogle::drive_files(const std::string& email) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->drives.find(email);
    return it == state_->drives.end() ? std::vector<FakeDriveFile>() : it->second;
}

// Places a file in the account's Drive directly, without logging a request, and returns its new
// id.
std::string FakeGoogle::put_drive_file(const std::string& email, const std::string& name, const std::string& content) {
    std::lock_guard lock(state_->mutex);
    FakeDriveFile f{state_->fresh("drive-file-"), name, content};
    state_->drives[email].push_back(f);
    return f.id;
}

// Caps every listing page; a smaller pageSize in the request still wins.
void FakeGoogle::set_page_size(int files) {
    std::lock_guard lock(state_->mutex);
    state_->page_size = files;
}

void FakeGoogle::set_empty_pages(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->empty_pages = on;
}

void FakeGoogle::set_insufficient_scope(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->insufficient_scope = on;
}

// Only requests that reach pass_gate after this call wait; one already past the gate goes on.
void FakeGoogle::hold(const std::string& endpoint) {
    std::lock_guard lock(state_->mutex);
    state_->gates.insert(endpoint);
}

// Every waiter is woken, and each one rechecks only its own endpoint's gate.
void FakeGoogle::release(const std::string& endpoint) {
    std::lock_guard lock(state_->mutex);
    state_->gates.erase(endpoint);
    state_->gate_changed.notify_all();
}

bool FakeGoogle::held(const std::string& endpoint) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->waiting.find(endpoint);
    return it != state_->waiting.end() && it->second > 0;
}

std::vector<FakeRequest> FakeGoogle::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// Filters a copy of the log, so the mutex is held only while copying.
std::vector<FakeRequest> FakeGoogle::requests_to(const std::string& path) const {
    std::vector<FakeRequest> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

// Scripts, gates, tokens and files are left as they are.
void FakeGoogle::clear_requests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
    state_->violations.clear();
}

std::vector<std::string> FakeGoogle::violations() const {
    std::lock_guard lock(state_->mutex);
    return state_->violations;
}

}  // namespace zp::test
