#pragma once
// Looks up the files the web view asks for in the embedded page set.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/embedded_files.h"

namespace zp {

struct PageFile {
    std::string path;       // the embedded path that was served
    std::string content;    // decompressed bytes
    std::string mime_type;
};

// The path reported for the fallback page.
inline constexpr std::string_view kFallbackPath = "(fallback)";

// Resolves a request path (query and fragment allowed) against the files,
// with the fallbacks: the path itself, the path + ".html", the path +
// "/index.html", and finally, when the files hold a start page
// "/index.html", the fallback page: a page of the host's own that sends the
// view to the start page by its absolute path "/". Nothing otherwise.
std::optional<PageFile> lookup_page(std::span<const EmbeddedFile> files, std::string_view request_path);

// The same over the program's own page set.
std::optional<PageFile> lookup_page(std::string_view request_path);

// A file as the web view is served it: the content is the file's decompressed
// bytes, decompressed once on the first request and kept for the rest of the
// program's life (the page set is read-only), so a request costs no
// decompression and no copy.
struct ServedFile {
    std::string path;
    std::string_view content;
    std::string mime_type;
};

// Resolves like lookup_page; nothing when no file fits or a file is damaged.
std::optional<ServedFile> serve_page(std::span<const EmbeddedFile> files, std::string_view request_path);

// Whether serve_page would first have to decompress the file the path
// resolves to, and that file is at least `compressed_bytes` as embedded: a
// file worth decompressing away from the window's thread. Once served, a
// file is kept, so this holds only until its first serve_page.
bool serve_would_decompress(std::span<const EmbeddedFile> files, std::string_view request_path,
                            std::size_t compressed_bytes);

// The content type for a served file: recognised from the content where it
// carries a signature, otherwise from the extension.
std::string mime_type_for(std::string_view path, std::string_view content);

// Percent-decodes a URL path; malformed escapes are kept as they stand.
std::string percent_decode(std::string_view text);

// Decompresses one embedded file.
std::optional<std::string> decompress(const EmbeddedFile& file);

}  // namespace zp
