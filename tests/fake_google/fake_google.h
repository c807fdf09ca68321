#pragma once
// A fake of Google's OAuth and API endpoints for tests, on 127.0.0.1 with a
// port the system picks. It is strict about the requests it takes (the exact
// pairs, their order and their encoding, the client, the PKCE proof, bearer
// tokens) and keeps a log of every request for assertions. Answers can be
// scripted per endpoint to play Google's failures.
//
// The same server runs in-process in the C++ tests and as the program
// zp-fake-google for the page tests, which script it over /__fake/ routes.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "drive/google_config.h"

namespace zp::test {

// The OAuth client the fake knows, in Google's formats.
inline constexpr char kFakeClientId[] = "123456789012-fakeclient0123456789abcdefghijkl.apps.googleusercontent.com";
inline constexpr char kFakeClientSecret[] = "GOCSPX-fake-secret_0123456789abcdef";

struct FakeRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::string body;
    std::string authorization;
    std::string content_type;
};

// An answer played instead of the endpoint's own. A location makes a redirect.
// Two faults of the network instead of an answer: a dropped connection (the
// request is read, not carried out, and the connection closed with nothing
// sent back) and a late answer (the endpoint's own work is done at once, its
// answer sent only after the wait, past the client's time-out).
struct FakeAnswer {
    enum class Fault { none, drop, delay };
    FakeAnswer(int status_ = 200, std::string body_ = "", std::string content_type_ = "application/json",
               std::string location_ = "")
        : status(status_), body(std::move(body_)), content_type(std::move(content_type_)), location(std::move(location_)) {}
    static FakeAnswer dropped() {
        FakeAnswer a;
        a.fault = Fault::drop;
        return a;
    }
    static FakeAnswer delayed(std::chrono::milliseconds wait) {
        FakeAnswer a;
        a.fault = Fault::delay;
        a.wait = wait;
        return a;
    }
    int status;
    std::string body;
    std::string content_type;
    std::string location;
    Fault fault = Fault::none;
    std::chrono::milliseconds wait{0};
};

// What the authorization page does with the browser: send it back with a
// code, with a refusal, with a state that is not the sign-in's, or not at all.
enum class Consent { grant, refuse, wrong_state, silence };

// One file of an account's Drive application-data folder.
struct FakeDriveFile {
    std::string id;
    std::string name;
    std::string content;
};

class FakeGoogle {
public:
    // With control_routes, the /__fake/ routes script it over HTTP.
    explicit FakeGoogle(bool control_routes = false);
    ~FakeGoogle();
    FakeGoogle(const FakeGoogle&) = delete;
    FakeGoogle& operator=(const FakeGoogle&) = delete;

    int port() const;
    std::string url() const;  // "http://127.0.0.1:{port}"
    // Every Google address pointed at this server, with the fake's client.
    drive::GoogleConfig config(std::chrono::milliseconds sign_in_time_limit = std::chrono::seconds(180)) const;

    void set_consent(Consent consent);
    // The account that consents at the authorization page.
    void set_account(const std::string& email);
    // Plays this answer (or fault) at the next request to the endpoint
    // ("authorize", "token", "userinfo", "revoke", "about", and for Drive
    // files "list", "download", "delete", "update", "create"); answers queue
    // up in order.
    void script(const std::string& endpoint, FakeAnswer answer);
    // Drops every answer still queued.
    void clear_scripts();
    // A refresh token for the account, as a finished sign-in would hold.
    std::string issue_refresh_token(const std::string& email);
    bool is_revoked(const std::string& refresh_token) const;

    // The Drive application-data folder of an account, in creation order.
    std::vector<FakeDriveFile> drive_files(const std::string& email) const;
    // Adds a file as another device would have; answers its id.
    std::string put_drive_file(const std::string& email, const std::string& name, const std::string& content);
    // The most files one listing page holds (Google's own default is 100).
    void set_page_size(int files);
    // Every page of a listing is preceded by an empty page that carries a token.
    void set_empty_pages(bool on);
    // Drive answers 403 for a token without the Drive scope.
    void set_insufficient_scope(bool on);

    // Holds every request to the endpoint until release(); held() tells
    // whether a request is waiting at the gate.
    void hold(const std::string& endpoint);
    void release(const std::string& endpoint);
    bool held(const std::string& endpoint) const;

    std::vector<FakeRequest> requests() const;
    std::vector<FakeRequest> requests_to(const std::string& path) const;
    void clear_requests();
    // Requests the fake refused as not what Google expects, with the reason.
    std::vector<std::string> violations() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zp::test
