#pragma once
// The requests to the Drive API for book copies in the application-data
// folder: list, upload (update or create by name), download, delete; and the
// two pure helpers the sync shares, a book's Drive file name and the version
// hash of a book file's bytes.
#include <string>
#include <string_view>
#include <vector>

#include "drive/google_config.h"
#include "platform/http_client.h"
#include "platform/result.h"

namespace zp::drive {

struct DriveFile {
    std::string id;
    std::string name;
};

// Every book file of the application-data folder (names ending in ".zpb"),
// all pages of the listing read, in listed order. A listing whose page token
// comes back, or that runs past a thousand pages, fails with a message.
Result<std::vector<DriveFile>> list_drive_files(platform::HttpClient& client, const GoogleConfig& config,
                                                const std::string& access_token);
std::vector<DriveFile> retain_book_files(std::vector<DriveFile> files);

// Creates a Drive file of that name and content. Answers its id; empty when
// Google's answer named none. Files are written by id only, never found by
// name: two books whose names coincide never write each other's file.
Result<std::string> create_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                                      const std::string& access_token, const std::string& name,
                                      std::string_view content);
// Gives one Drive file new content; its name stays.
Result<Unit> update_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                               const std::string& access_token, const std::string& file_id, std::string content);
// Gives one Drive file a new name and new content in one request; the file
// keeps its id, so devices that agreed on it see the same file.
Result<Unit> replace_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                                const std::string& access_token, const std::string& file_id,
                                const std::string& name, std::string_view content);
Result<std::string> download_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                                        const std::string& access_token, const std::string& file_id);
Result<Unit> delete_drive_file(platform::HttpClient& client, const GoogleConfig& config,
                               const std::string& access_token, const std::string& file_id);

// "Google Drive {op} failed (HTTP {status}): {message}{hint}".
std::string drive_error_message(long status, std::string_view body, std::string_view op);

// The multipart body of a create: metadata (name, parents) and the content.
std::string drive_multipart_body(const std::string& name, std::string_view content);
// The same with other metadata (an object's JSON text).
std::string drive_multipart_body_with(const std::string& metadata, std::string_view content);
inline constexpr char kMultipartBoundary[] = "vuvezudodaz-boundary";

// "{trimmed title or 'Untitled book'}-{bookId}.zpb".
std::string drive_file_name(std::string_view title, std::string_view book_id);
// Standard base64 of the SHA-256 digest of the bytes.
std::string content_hash(std::string_view bytes);

}  // namespace zp::drive
