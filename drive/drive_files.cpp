/*
 * Talks to the Drive v3 REST API about the books in the application-data folder: listing,
 * creating, updating, replacing, downloading and deleting files, each a single request with the
 * access token as a bearer header. Listing walks every page through list_all, which stops a
 * service that never ends its answer, and keeps only names ending in .zpb. Uploads build a
 * multipart/related body from JSON metadata and raw bytes. drive_error_message turns a refused
 * answer into text, and drive_file_name and content_hash give a book's Drive name and the hash its
 * bytes are compared by.
 */
#include "drive/drive_files.h"

#include <array>
#include <set>

#include "platform/base64.h"
#include "platform/form_encoding.h"
#include "platform/http_status.h"
#include "platform/json_text.h"
#include "platform/sha256.h"
#include "platform/strict_json.h"

namespace zp::drive {
namespace {

using platform::JsonField;
using platform::JsonFieldType;

// The listing must be an object with a files array; nextPageToken is optional, and its absence
// ends the listing.
constexpr std::array<JsonField, 2> kListFields = {{
    {"files", JsonFieldType::Array, true},
    {"nextPageToken", JsonFieldType::String, false},
}};
// Each file needs an id string and a name string; one entry missing either fails the whole page.
constexpr std::array<JsonField, 2> kFileFields = {{
    {"id", JsonFieldType::String, true},
    {"name", JsonFieldType::String, true},
}};

// The service's largest page: few requests for a large library.
constexpr char kPageSize[] = "1000";
// More pages than any application-data folder of books fills (a million
// files): a listing past it is a service that never ends its answer.
constexpr size_t kMostPages = 1000;
constexpr char kEndlessListing[] =
    "Google Drive kept sending more pages of the same file listing, so the listing was stopped. Try again later.";

// Only 2xx counts as success; any other status, a redirect included, is a refusal.
bool ok_status(long status) { return status >= 200 && status <= 299; }

std::string bearer(const std::string& token) { return "Bearer " + token; }

struct Page {
    std::vector<DriveFile> files;
    std::string next;
};

Result<Page> read_page(const std::string& body) {
    auto list = platform::read_json_record(body, "struct DriveFileList", kListFields);
    // A body that does not match is reported through http_decode_error rather than as a refusal.
    if (!list) return fail(platform::http_decode_error(list.error()));
    Page page;
    for (const auto& entry : (*list)["files"]) {
        // Each entry is dumped and read again so that the same strict field check applies to every
        // file.
        auto file = platform::read_json_record(entry.dump(), "struct DriveFile", kFileFields);
        if (!file) return fail(platform::http_decode_error(file.error()));
        page.files.push_back({(*file)["id"].get<std::string>(), (*file)["name"].get<std::string>()});
    }
    if (list->contains("nextPageToken")) page.next = (*list)["nextPageToken"].get<std::string>();
    return page;
}

// Every page of a listing with this query. rejected() turns a refused answer into the text.
template <class Rejected>
Result<std::vector<DriveFile>> list_all(platform::HttpClient& client, const GoogleConfig& config,
                                        const std::string& access_token, const std::string& query, Rejected rejected) {
    std::vector<DriveFile> files;
    std::string token;
    // A token seen before would start the same pages again.
    std::set<std::string> tokens;
    for (size_t pages = 0;; ++pages) {
        // Checked before each request: with kMostPages at 1000, requests 1 to 1000 are sent and
        // the 1001st is not.
        if (pages == kMostPages) return fail(kEndlessListing);
        platform::FormPairs pairs = {{"spaces", "appDataFolder"},
                                     {"q", query},
                                     {"fields", "nextPageToken,files(id,name)"},
                                     {"pageSize", kPageSize}};
        // The first request has no pageToken; each later one carries the token of the page before.
        if (!token.empty()) pairs.emplace_back("pageToken", token);
        platform::HttpRequest request;
        request.url = config.api_url + "/drive/v3/files?" + platform::form_encode_pairs(pairs);
        request.headers = {{"Authorization", bearer(access_token)}};
        auto response = client.send(request);
        if (!response) return response.take_error();
        // rejected words a non-2xx answer for its caller, while a transport failure from send is
        // passed on as it is.
        if (!ok_status(response->status)) return fail(rejected(*response));
        auto page = read_page(response->body);
        if (!page) return page.take_error();
        for (auto& f : page->files) files.push_back(std::move(f));
        // An empty page may still carry a token: only its absence ends the listing.
        if (page->next.empty()) return files;
        // A token already seen ends in failure instead of a loop: with next tokens A, B, A the
        // third is refused and no fourth request goes out.
        if (!tokens.insert(page->next).second) return fail(kEndlessListing);
        token = std::move(page->next);
    }
}

}  // namespace

std::vector<DriveFile> retain_book_files(std::vector<DriveFile> files) {
    std::vector<DriveFile> kept;
    for (auto& f : files) {
        // Case-sensitive match on the last four characters; a name shorter than four cannot match,
        // and ".zpb" alone is kept.
        if (f.name.size() >= 4 && f.name.compare(f.name.size() - 4, 4, ".zpb") == 0) kept.push_back(std::move(f));
    }
    return kept;
}

Result<std::vector<DriveFile>> list_drive_files(platform::HttpClient& client, const GoogleConfig& config,
                                                const std::string& access_token) {
    // A refused token or a missing Drive permission says so, with Google's
    // words, so that the author is told to reconnect; other failures keep
    // the plain text.
    auto files = list_all(client, config, access_token, "trashed = false", [](const platform::HttpResponse& r) {
        // Only 401 and 403 get Google's message with the reconnect hint; every other status gets
        // the fixed text.
        if (r.status == 401 || r.status == 403) return drive_error_message(r.status, r.body, "file listing");
        return std::string("Google Drive file listing failed");
    });
    if (!files) return files.take_error();
    // The query leaves out trashed files, and retain_book_files leaves out names that are not
    // books.
    return retain_book_files(std::move(*files));
}

std::string drive_multipart_body(const std::string& name, std::string_view content) {
    // json_string escapes the name, so quotes in a title cannot break the metadata, which also
    // places the file in appDataFolder.
    return drive_multipart_body_with("{\"name\":" + platform::json_string(name) + ",\"parents\":[\"appDataFolder\"]}",
                                     content);
}

std::string drive_multipart_body_with(const std::string& metadata, std::string_view content) {
    const std::string b = kMultipartBoundary;
    std::string body;
    // The extra 256 bytes cover the boundary lines and part headers, so the body is normally built
    // with one allocation.
    body.reserve(content.size() + metadata.size() + 256);
    body += "--" + b + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadata;
    body += "\r\n--" + b + "\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += content;
    // The boundary followed by two dashes closes the multipart body.
    body += "\r\n--" + b + "--\r\n";
    return body;
}

Result<std::string> create_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                                      const std::string& access_token, const std::string& name,
                                      std::string_view content) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = config.api_url + "/upload/drive/v3/files?uploadType=multipart";
    request.headers = {{"Authorization", bearer(access_token)},
                       {"Content-Type", std::string("multipart/related; boundary=") + kMultipartBoundary}};
    request.body = drive_multipart_body(name, content);
    auto response = client.send(request);
    if (!response) return response.take_error();
    if (!ok_status(response->status)) return fail(drive_error_message(response->status, response->body, "upload"));
    // The created file's id is in the answer's resource.
    std::string file_id;
    // A 2xx answer without a string id still succeeds, returning an empty id.
    if (auto created = platform::read_json_value(response->body);
        created && created->is_object() && created->contains("id") && (*created)["id"].is_string()) {
        file_id = (*created)["id"].get<std::string>();
    }
    return file_id;
}

Result<Unit> update_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                               const std::string& access_token, const std::string& file_id, std::string content) {
    platform::HttpRequest request;
    request.method = "PATCH";
    // uploadType=media sends only the bytes, with no metadata, so the name is not changed.
    request.url = config.api_url + "/upload/drive/v3/files/" + file_id + "?uploadType=media";
    request.headers = {{"Authorization", bearer(access_token)}, {"Content-Type", "application/octet-stream"}};
    request.body = std::move(content);
    auto response = client.send(request);
    if (!response) return response.take_error();
    if (!ok_status(response->status)) return fail(drive_error_message(response->status, response->body, "upload"));
    return Unit{};
}

Result<Unit> replace_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                                const std::string& access_token, const std::string& file_id,
                                const std::string& name, std::string_view content) {
    platform::HttpRequest request;
    request.method = "PATCH";
    // Multipart sends new metadata with the content; only the name is in it, parents are not.
    request.url = config.api_url + "/upload/drive/v3/files/" + file_id + "?uploadType=multipart";
    request.headers = {{"Authorization", bearer(access_token)},
                       {"Content-Type", std::string("multipart/related; boundary=") + kMultipartBoundary}};
    request.body = drive_multipart_body_with("{\"name\":" + platform::json_string(name) + "}", content);
    auto response = client.send(request);
    if (!response) return response.take_error();
    if (!ok_status(response->status)) return fail(drive_error_message(response->status, response->body, "upload"));
    return Unit{};
}

Result<std::string> download_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                                        const std::string& access_token, const std::string& file_id) {
    platform::HttpRequest request;
    request.url = config.api_url + "/drive/v3/files/" + file_id + "?alt=media";
    request.headers = {{"Authorization", bearer(access_token)}};
    auto response = client.send(request);
    if (!response) return response.take_error();
    // Refusals here and in deletion get fixed texts, without Google's message or the reconnect
    // hint.
    if (!ok_status(response->status)) return fail("Google Drive download failed");
    return std::move(response->body);
}

Result<Unit> delete_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                               const std::string& access_token, const std::string& file_id) {
    platform::HttpRequest request;
    request.method = "DELETE";
    request.url = config.api_url + "/drive/v3/files/" + file_id;
    request.headers = {{"Authorization", bearer(access_token)}};
    auto response = client.send(request);
    if (!response) return response.take_error();
    if (!ok_status(response->status)) return fail("Google Drive deletion failed");
    return Unit{};
}

std::string drive_error_message(long status, std::string_view body, std::string_view op) {
    // For status 403, body {"error":{"message":"Insufficient permissions"}} and op "upload", the
    // result is "Google Drive upload failed (HTTP " plus http_status_text(403) plus "):
    // Insufficient permissions" and the reconnect hint.
    std::string message = "Google Drive rejected the request.";
    // Google's words only from {"error":{"message":"..."}}; any other body
    // (another JSON value, HTML, nothing) keeps the plain text.
    if (auto json = platform::read_json_value(body); json && json->is_object()) {
        auto error = json->find("error");
        if (error != json->end() && error->is_object()) {
            auto text = error->find("message");
            if (text != error->end() && text->is_string()) message = text->get<std::string>();
        }
    }
    const std::string hint =
        status == 401 || status == 403 ? " Disconnect and reconnect Google Drive to refresh its permissions." : "";
    return "Google Drive " + std::string(op) + " failed (HTTP " + platform::http_status_text(status) + "): " + message +
           hint;
}

std::string drive_file_name(std::string_view title, std::string_view book_id) {
    // Unicode White_Space, as UTF-8 sequences.
    static const std::array<std::string_view, 25> spaces = {
        "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
        "\xE2\x81\x9F", "\xE3\x80\x80"};
    auto strip = [&](bool front) {
        // One whole sequence is removed at a time before searching again, so runs of mixed spaces
        // go; multi-byte entries match only as complete sequences.
        for (bool again = true; again && !title.empty();) {
            again = false;
            for (auto s : spaces) {
                if (front ? title.starts_with(s) : title.ends_with(s)) {
                    front ? title.remove_prefix(s.size()) : title.remove_suffix(s.size());
                    again = true;
                    break;
                }
            }
        }
    };
    strip(true);
    strip(false);
    // Title "  Notes " and id b1 give "Notes-b1.zpb"; a title made only of spaces gives "Untitled
    // book-b1.zpb". Spaces inside the title stay.
    return std::string(title.empty() ? std::string_view("Untitled book") : title) + "-" + std::string(book_id) + ".zpb";
}

std::string content_hash(std::string_view bytes) {
    // SHA-256 of the bytes, base64-encoded; equal bytes always give equal hashes, which is what
    // the sides are compared by.
    const auto digest = platform::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return platform::base64_encode(digest);
}

}  // namespace zp::drive
