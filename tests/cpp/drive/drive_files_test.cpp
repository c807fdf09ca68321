// The Drive file requests against the fake: exact requests, every page of a
// listing, names with quotes and backslashes, uploads by name, error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "drive/drive_files.h"
#include "platform/http_status.h"
#include "platform/form_encoding.h"
#include "tests/fake_google/fake_google.h"

namespace zp::drive {
namespace {

// Each test gets its own fake Google, a config aimed at it, one HTTP client and a bearer token
// obtained in SetUp, so no state carries over between tests.
struct DriveFilesTest : ::testing::Test {
    test::FakeGoogle google;
    GoogleConfig config = google.config();
    platform::HttpClient client = std::move(*platform::HttpClient::create());
    std::string token;
    const std::string account = "a@example.com";

    void SetUp() override {
        const std::string refresh = google.issue_refresh_token(account);
        // Trades a refresh token that the fake issued for this account at the fake's /token
        // endpoint, with a form-encoded body, the same way a signed-in device would get its access
        // token.
        auto answer = client.send({"POST", google.url() + "/token", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                   platform::form_encode_pairs({{"client_id", test::kFakeClientId},
                                                                {"client_secret", test::kFakeClientSecret},
                                                                {"refresh_token", refresh},
                                                                {"grant_type", "refresh_token"}})});
        token = nlohmann::json::parse(answer->body)["access_token"];
        google.clear_requests();
    }
    // Renders each Drive file as "name=content" in the fake's order, so one vector comparison
    // checks names and contents together.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& f : google.drive_files(account)) out.push_back(f.name + "=" + f.content);
        return out;
    }
};

TEST(DriveNames, FileNamesAndHashes) {
    // Surrounding spaces and tabs are trimmed, then "-", the book id and ".zpb" are appended: "
    // My Book \t" with "b-1" gives "My Book-b-1.zpb".
    EXPECT_EQ(drive_file_name("  My Book \t", "b-1"), "My Book-b-1.zpb");
    // A title made only of these characters falls back to "Untitled book".
    EXPECT_EQ(drive_file_name(" \t\xC2\xA0\xE3\x80\x80", "b"), "Untitled book-b.zpb");
    EXPECT_EQ(drive_file_name("a/b 'c' \\d", "x_1"), "a/b 'c' \\d-x_1.zpb");
    EXPECT_EQ(content_hash(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    // Only the count is checked, so which two of the four names pass is left to retain_book_files.
    EXPECT_EQ(retain_book_files({{"1", "a.zpb"}, {"2", "b.ZPB"}, {"3", "c.zpb.bak"}, {"4", ".zpb"}}).size(), 2u);
}

TEST(DriveNames, ErrorMessages) {
    // The hint follows the text only for 401 and 403; the 500 and 404 cases end without it.
    const std::string hint = " Disconnect and reconnect Google Drive to refresh its permissions.";
    const std::string plain = "Google Drive rejected the request.";
    struct Case {
        long status;
        std::string body;
        std::string text;  // after "Google Drive upload failed (HTTP ...): "
    };
    // A non-empty string at error.message is used as the text. Anything else (an empty string, a
    // number, a non-object error, a bare JSON value, HTML, an empty body) gives the plain
    // sentence. The exception is an empty message on 401, which yields only the hint.
    const std::vector<Case> cases = {
        {403, R"({"error":{"code":403,"message":"Request had insufficient authentication scopes."}})",
         "Request had insufficient authentication scopes." + hint},
        {500, "<html>", plain},
        {401, R"({"error":{"message":""}})", hint},
        {404, R"({"error":{"message":7}})", plain},
        // Bodies that are JSON but not Google's error object, and no JSON at all.
        {403, "[]", plain + hint},
        {401, R"("expired")", plain + hint},
        {401, "42", plain + hint},
        {403, "null", plain + hint},
        {403, "<!doctype html><title>Forbidden</title>", plain + hint},
        {401, "", plain + hint},
        {403, R"({"error":"denied"})", plain + hint},
        {403, R"({"error":[{"message":"x"}]})", plain + hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(drive_error_message(c.status, c.body, "upload"),
                  "Google Drive upload failed (HTTP " + platform::http_status_text(c.status) + "): " + c.text);
    }
}

TEST_F(DriveFilesTest, CreateThenUpdateByIdWithExactRequests) {
    // An apostrophe, a backslash and double quotes test the JSON escaping of the metadata part.
    const std::string name = R"(It's C:\Drafts "one"-b1.zpb)";
    auto id = create_drive_file(client, config, token, name, "first");
    ASSERT_TRUE(id.ok()) << id.error();
    ASSERT_FALSE(id->empty());
    ASSERT_TRUE(update_drive_file(client, config, token, *id, "second").ok());
    EXPECT_EQ(names(), std::vector<std::string>{name + "=second"});
    // gtest evaluates the streamed message only when the check fails, that is, when violations is
    // non-empty, so indexing [0] there has an element.
    EXPECT_TRUE(google.violations().empty()) << google.violations()[0];

    const auto log = google.requests();
    ASSERT_EQ(log.size(), 2u);
    // A create is a single multipart request: a JSON metadata part followed by the content part.
    EXPECT_EQ(log[0].method + " " + log[0].path + "?" + log[0].query, "POST /upload/drive/v3/files?uploadType=multipart");
    EXPECT_EQ(log[0].authorization, "Bearer " + token);
    EXPECT_EQ(log[0].content_type, "multipart/related; boundary=vuvezudodaz-boundary");
    EXPECT_EQ(log[0].body,
              "--vuvezudodaz-boundary\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
              "{\"name\":\"It's C:\\\\Drafts \\\"one\\\"-b1.zpb\",\"parents\":[\"appDataFolder\"]}\r\n"
              "--vuvezudodaz-boundary\r\nContent-Type: application/octet-stream\r\n\r\nfirst\r\n--vuvezudodaz-boundary--\r\n");
    // An update is addressed by id and carries only the bytes (uploadType=media). The name stays
    // as created, as names() showed.
    EXPECT_EQ(log[1].method + " " + log[1].path + "?" + log[1].query, "PATCH /upload/drive/v3/files/" + *id + "?uploadType=media");
    EXPECT_EQ(log[1].content_type, "application/octet-stream");
    EXPECT_EQ(log[1].body, "second");
}

// A service that keeps answering with a page token that comes back (or with
// ever new tokens) ends the listing with a message, not after minutes.
TEST_F(DriveFilesTest, AListingThatNeverEndsIsStopped) {
    const std::string endless =
        "Google Drive kept sending more pages of the same file listing, so the listing was stopped. Try again later.";
    for (int i = 0; i < 3; ++i) google.script("list", {200, R"({"files":[],"nextPageToken":"again"})"});
    EXPECT_EQ(list_drive_files(client, config, token).error(), endless);
    EXPECT_EQ(google.requests_to("/drive/v3/files").size(), 2u);
    // Clears the third, unused answer so it cannot serve a later listing.
    google.clear_scripts();
    google.clear_requests();
    // With a new token on every page there is no repeat to detect. The listing still stops, after
    // exactly 1000 requests, and one scripted answer is left over.
    for (int i = 0; i < 1001; ++i)
        google.script("list", {200, R"({"files":[],"nextPageToken":"t)" + std::to_string(i) + R"("})"});
    EXPECT_EQ(list_drive_files(client, config, token).error(), endless);
    EXPECT_EQ(google.requests_to("/drive/v3/files").size(), 1000u);
    google.clear_scripts();
}

TEST_F(DriveFilesTest, EveryPageIsReadEmptyPagesIncluded) {
    // With two files per page and empty pages mixed in, the listing must follow page tokens past
    // empty pages to reach all eight files.
    google.set_page_size(2);
    google.set_empty_pages(true);
    for (int i = 0; i < 5; ++i) google.put_drive_file(account, "B" + std::to_string(i) + "-b" + std::to_string(i) + ".zpb", "x");
    google.put_drive_file(account, "notes.txt", "x");
    for (int i = 5; i < 7; ++i) google.put_drive_file(account, "B-b" + std::to_string(i) + ".zpb", "x");
    auto files = list_drive_files(client, config, token);
    ASSERT_TRUE(files.ok()) << files.error();
    // notes.txt is dropped, leaving the seven .zpb files. The last one put is last in the list.
    EXPECT_EQ(files->size(), 7u);
    EXPECT_EQ(files->back().name, "B-b6.zpb");
    EXPECT_TRUE(google.violations().empty());
}

TEST_F(DriveFilesTest, FailuresAndRedirects) {
    test::FakeGoogle elsewhere;
    // The 302 points at a second fake. Nothing reaches it, so the listing fails without following
    // the redirect.
    google.script("list", {302, "", "text/html", elsewhere.url() + "/drive/v3/files"});
    EXPECT_EQ(list_drive_files(client, config, token).error(), "Google Drive file listing failed");
    EXPECT_TRUE(elsewhere.requests().empty());

    google.script("update", {403, R"({"error":{"message":"Insufficient Permission"}})"});
    EXPECT_EQ(update_drive_file(client, config, token, "x", "c").error(),
              "Google Drive upload failed (HTTP 403 Forbidden): Insufficient Permission Disconnect and reconnect "
              "Google Drive to refresh its permissions.");
    google.script("create", {500, "oops", "text/plain"});
    EXPECT_EQ(create_drive_file(client, config, token, "x.zpb", "c").error(),
              "Google Drive upload failed (HTTP 500 Internal Server Error): Google Drive rejected the request.");
    // A listed file without a name fails the decoding of the whole listing. Only the start of the
    // decoder's text is checked.
    google.script("list", {200, R"({"files":[{"id":"1"}]})"});
    EXPECT_EQ(list_drive_files(client, config, token).error().rfind("error decoding response body: missing field `name`", 0), 0u);

    // For an unknown id, download and delete give a bare failure text with no HTTP detail. A
    // second delete of the same id fails the same way.
    EXPECT_EQ(download_drive_file(client, config, token, "missing").error(), "Google Drive download failed");
    EXPECT_EQ(delete_drive_file(client, config, token, "missing").error(), "Google Drive deletion failed");
    const std::string id = google.put_drive_file(account, "d.zpb", "bytes");
    EXPECT_EQ(*download_drive_file(client, config, token, id), "bytes");
    EXPECT_TRUE(delete_drive_file(client, config, token, id).ok());
    EXPECT_EQ(delete_drive_file(client, config, token, id).error(), "Google Drive deletion failed");
    EXPECT_EQ(list_drive_files(client, config, "wrong").error(),
              "Google Drive file listing failed (HTTP 401 Unauthorized): Request had invalid authentication "
              "credentials. Disconnect and reconnect Google Drive to refresh its permissions.");
    google.script("list", {500, R"({"error":{"message":"Backend Error"}})"});
    EXPECT_EQ(list_drive_files(client, config, token).error(), "Google Drive file listing failed");
}

// A connection closed without an answer and an answer later than the
// client's time-out both end each request with the client's own text, which
// names the request's address without its query. A dropped request was not
// carried out; a late one was, though the client gave up on it.
TEST_F(DriveFilesTest, DroppedConnectionsAndLateAnswersGiveTheClientsOwnTexts) {
    const std::string kept = google.put_drive_file(account, "Kept-k.zpb", "kept");
    const std::string up = google.put_drive_file(account, "Up-u.zpb", "old");
    struct Case {
        const char* endpoint;
        std::string path;
        std::function<std::string()> run;  // the error text, or "" on success
        int drops;  // closed connections until the client gives up
    };
    // Maps any result to its error text, or "" on success, so all five operations share one Case
    // shape.
    const auto text = [](auto result) { return result.ok() ? std::string() : result.error(); };
    // Each case starts on a new client.
    const std::vector<Case> cases = {
        {"list", "/drive/v3/files", [&] { return text(list_drive_files(client, config, token)); }, 1},
        {"update", "/upload/drive/v3/files/" + up, [&] { return text(update_drive_file(client, config, token, up, "new")); }, 1},
        {"create", "/upload/drive/v3/files", [&] { return text(create_drive_file(client, config, token, "New-n.zpb", "c")); }, 1},
        {"download", "/drive/v3/files/" + kept, [&] { return text(download_drive_file(client, config, token, kept)); }, 1},
        {"delete", "/drive/v3/files/" + kept, [&] { return text(delete_drive_file(client, config, token, kept)); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        client = std::move(*platform::HttpClient::create({std::chrono::milliseconds(500)}));
        for (int i = 0; i < c.drops; ++i) google.script(c.endpoint, test::FakeAnswer::dropped());
        const std::string dropped = c.run();
        // rfind(x, 0) == 0 tests that the text starts with the request's address on the fake.
        EXPECT_EQ(dropped.rfind("error sending request for url (" + google.url() + c.path, 0), 0u) << dropped;
        EXPECT_NE(dropped.find("): Empty reply from server"), std::string::npos) << dropped;
        EXPECT_EQ(dropped.find('?'), std::string::npos) << dropped;

        client = std::move(*platform::HttpClient::create({std::chrono::milliseconds(500)}));
        google.script(c.endpoint, test::FakeAnswer::delayed(std::chrono::milliseconds(1500)));
        const std::string late = c.run();
        EXPECT_EQ(late.rfind("error sending request for url (" + google.url() + c.path, 0), 0u) << late;
        // The time it names depends on how busy the machine is.
        EXPECT_NE(late.find("): Operation timed out after "), std::string::npos) << late;
        EXPECT_EQ(late.find('?'), std::string::npos) << late;
    }
    // Only the late requests were carried out: the update and the create
    // reached Drive, the download left the file, the delete removed it.
    EXPECT_EQ(names(), (std::vector<std::string>{"Up-u.zpb=new", "New-n.zpb=c"}));
    // A create, sent on a connection of its own, went out once each time.
    EXPECT_EQ(google.requests_to("/upload/drive/v3/files").size(), 2u);
    EXPECT_TRUE(google.violations().empty()) << google.violations()[0];
}

}  // namespace
}  // namespace zp::drive
