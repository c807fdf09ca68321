#include "host/shell/scheme.h"

#include <cstring>

#include "host/content_policy.h"
#include "host/page_set.h"

namespace zp::shell {
namespace {

struct SchemeData {
    std::span<const EmbeddedFile> files;
};

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Answers the request with the file the path resolves to.
void respond(WebKitURISchemeRequest* request, std::span<const EmbeddedFile> files, const std::string& lookup) {
    auto file = serve_page(files, lookup);
    if (!file) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
        return;
    }
    // The served bytes live as long as the program: the stream reads them in place.
    gsize size = file->content.size();
    GBytes* bytes = g_bytes_new_static(file->content.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, file->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", app_origin);
    soup_message_headers_append(headers, "Content-Type", file->mime_type.c_str());
    const std::string policy(content_security_policy());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A file this large or larger (as embedded) is decompressed on a worker
// thread at its first request, and the request answered after: on the
// window's thread the writing checker's engine held keys and clicks for
// 60 ms on a quiet machine and up to half a second on a busy one.
constexpr std::size_t kDecompressAsideBytes = 256 * 1024;

struct PendingLookup {
    SchemeData* data;
    std::string lookup;
};

void decompress_aside(GTask* task, gpointer, gpointer task_data, GCancellable*) {
    const auto* pending = static_cast<const PendingLookup*>(task_data);
    // Fills the page set's cache; respond() then serves from it.
    serve_page(pending->data->files, pending->lookup);
    g_task_return_boolean(task, TRUE);
}

void respond_after_decompressing(GObject* source, GAsyncResult* result, gpointer) {
    const auto* pending = static_cast<const PendingLookup*>(g_task_get_task_data(G_TASK(result)));
    respond(WEBKIT_URI_SCHEME_REQUEST(source), pending->data->files, pending->lookup);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
    auto* data = static_cast<SchemeData*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!is_app_uri(uri)) {
        finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "unknown origin");
        return;
    }
    // WebKit hands the path without the query; keep the whole rest of the URI
    // so the lookup's own rules strip the query and fragment.
    std::string rest = uri + std::strlen(app_origin);
    std::string lookup = rest.empty() ? std::string(path ? path : "/") : rest;
    if (serve_would_decompress(data->files, lookup, kDecompressAsideBytes)) {
        // The task holds the request until it is answered on this thread.
        GTask* task = g_task_new(request, nullptr, respond_after_decompressing, nullptr);
        g_task_set_task_data(task, new PendingLookup{data, std::move(lookup)},
                             [](gpointer p) { delete static_cast<PendingLookup*>(p); });
        g_task_run_in_thread(task, decompress_aside);
        g_object_unref(task);
        return;
    }
    respond(request, data->files, lookup);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files) {
    auto* data = new SchemeData{files};  // lives as long as the program
    webkit_web_context_register_uri_scheme(context, app_scheme, serve, data, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
}

}  // namespace zp::shell
