/*
 * Serves requests from the embedded, Brotli-compressed page set. resolve turns a request path into
 * an embedded file or the fallback page. lookup_page decompresses afresh on each call and returns
 * owned copies. serve_page goes through a process-wide cache that decompresses each file once and
 * returns views into it. serve_would_decompress lets a caller learn beforehand whether serve_page
 * will have to decompress. Content types come from the content's signature first and the path's
 * extension second.
 */
#include "host/page_set.h"

#include <brotli/decode.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/hex_digit.h"

namespace zp {
namespace {

// Linear scan with exact comparison; the first file whose path matches wins, and nullptr means no
// file has that path.
const EmbeddedFile* find(std::span<const EmbeddedFile> files, std::string_view path) {
    for (const auto& f : files) {
        if (path == f.path) return &f;
    }
    return nullptr;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it: in "a%41" it becomes "A", while a trailing "%4" or
        // "%g1" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = platform::hex_digit(text[i + 1]);
            int lo = platform::hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // The byte is hi * 16 + lo: "%2F" gives 2 * 16 + 15 = 47, which is '/'.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
    std::string out;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    size_t available_in = file.size;
    const uint8_t* next_in = file.data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Runs while the decoder reports its 64 KiB buffer full, appending what each pass wrote. All
    // input is given at once, so any other result ends the loop: success, an error, or truncated
    // data (needing more input), and the last two return nothing.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[65536];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended even on a failing pass; that output is dropped with the nullopt below.
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

std::string mime_type_for(std::string_view path, std::string_view content) {
    // Signatures win over the extension: a file named "x.txt" that starts with the PNG signature
    // is served as image/png.
    if (content.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (content.starts_with("GIF8")) return "image/gif";
    if (content.starts_with("\xff\xd8\xff")) return "image/jpeg";
    if (content.starts_with("wOF2")) return "font/woff2";
    if (content.starts_with("wOFF")) return "font/woff";
    struct Ext {
        std::string_view ext, mime;
    };
    static constexpr Ext table[] = {
        {".html", "text/html"},       {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},         {".svg", "image/svg+xml"},    {".json", "application/json"},
        {".png", "image/png"},        {".woff2", "font/woff2"},     {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    };
    // First matching extension wins; a path with none of these endings gets
    // application/octet-stream.
    for (const auto& e : table) {
        if (ends_with(path, e.ext)) return std::string(e.mime);
    }
    return "application/octet-stream";
}

namespace {

// What an unknown path is answered with: a page that sends the view to the
// start page by its absolute path. The start page's own relative refresh,
// served under an unknown folder ("/missing/page"), would lead to that folder
// again and reload for ever.
constexpr std::string_view kFallbackPage =
    "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
    "    <meta http-equiv=\"refresh\" content=\"0; url=/\" />\n    <title>Zelto Pennet</title>\n  </head>\n"
    "  <body>\n    <p>Opening Zelto Pennet\u2026</p>\n  </body>\n</html>\n";

struct Resolved {
    const EmbeddedFile* file;  // null for the fallback page
    std::string path;
};

std::optional<Resolved> resolve(std::span<const EmbeddedFile> files, std::string_view request_path) {
    // Query and fragment are cut off before decoding, so an encoded "%3F" stays part of the name.
    std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
    std::string path = percent_decode(raw);
    // One trailing slash is dropped: "/docs/?x=1" becomes "/docs" and tries "/docs", "/docs.html",
    // "/docs/index.html". A request for "/" becomes "" and then "/index.html".
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) path = "/index.html";
    // Embedded paths begin with "/", so a relative request such as "page" is looked up as "/page".
    if (path.front() != '/') path.insert(path.begin(), '/');

    const std::string candidates[] = {path, path + ".html", path + "/index.html"};
    for (const auto& candidate : candidates) {
        if (const EmbeddedFile* file = find(files, candidate)) return Resolved{file, candidate};
    }
    // A page set with a start page sends every other path to it.
    if (find(files, "/index.html")) return Resolved{nullptr, std::string(kFallbackPath)};
    return std::nullopt;
}

// Decompressed files by their embedded data; entries are never removed, so
// the views handed out stay valid.
struct ContentCache {
    std::mutex mutex;
    // Keyed by the embedded data pointer. The string sits behind its own pointer, so a view into
    // it stays valid however the map grows.
    std::map<const unsigned char*, std::unique_ptr<const std::string>> files;
};

ContentCache& content_cache() {
    // Function-local static: initialised once on first use, thread-safely, and shared by every
    // thread.
    static ContentCache cache;
    return cache;
}

bool is_cached(const EmbeddedFile& file) {
    auto& cache = content_cache();
    std::lock_guard lock(cache.mutex);
    // Only a snapshot: another thread may cache the file right after the lock is released.
    return cache.files.contains(file.data);
}

std::optional<std::string_view> cached_content(const EmbeddedFile& file) {
    auto& cache = content_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.files.find(file.data); it != cache.files.end()) return std::string_view(*it->second);
    }
    // Decompressed outside the lock; two first requests at once both work and
    // the first stored result wins.
    auto content = decompress(file);
    if (!content) return std::nullopt;
    std::lock_guard lock(cache.mutex);
    // try_emplace keeps an entry stored first; the loser's freshly decompressed copy is freed and
    // the stored one is returned.
    auto [it, inserted] = cache.files.try_emplace(file.data, std::make_unique<const std::string>(std::move(*content)));
    return std::string_view(*it->second);
}

}  // namespace

std::optional<PageFile> lookup_page(std::span<const EmbeddedFile> files, std::string_view request_path) {
    auto resolved = resolve(files, request_path);
    if (!resolved) return std::nullopt;
    // The fallback page is copied into an owned string like every other result.
    if (!resolved->file) return PageFile{std::move(resolved->path), std::string(kFallbackPage), "text/html"};
    // No cache here: each call pays for a full decompression.
    auto content = decompress(*resolved->file);
    if (!content) return std::nullopt;
    std::string mime = mime_type_for(resolved->path, *content);
    return PageFile{std::move(resolved->path), std::move(*content), std::move(mime)};
}

std::optional<ServedFile> serve_page(std::span<const EmbeddedFile> files, std::string_view request_path) {
    auto resolved = resolve(files, request_path);
    if (!resolved) return std::nullopt;
    // kFallbackPage is a static constant, so this view stays valid for the whole run.
    if (!resolved->file) return ServedFile{std::move(resolved->path), kFallbackPage, "text/html"};
    auto content = cached_content(*resolved->file);
    if (!content) return std::nullopt;
    std::string mime = mime_type_for(resolved->path, *content);
    return ServedFile{std::move(resolved->path), *content, std::move(mime)};
}

bool serve_would_decompress(std::span<const EmbeddedFile> files, std::string_view request_path,
                            std::size_t compressed_bytes) {
    auto resolved = resolve(files, request_path);
    // False for the fallback page and for unresolved paths. The size compared is the compressed
    // size as embedded, not the decompressed one.
    return resolved && resolved->file && resolved->file->size >= compressed_bytes && !is_cached(*resolved->file);
}

std::optional<PageFile> lookup_page(std::string_view request_path) {
    return lookup_page(page_set_files(), request_path);
}

}  // namespace zp
