// The program's own shell showing an almost empty page instead of the
// application: the floor that the start-up benchmark sets the program's
// start beside (process start, the web engine, the window, one small page).
// Built for the benchmarks only; it is the shipping shell with another
// context, so it reads no setting the program does not.
#include <brotli/encode.h>

#include <string>
#include <vector>

#include "host/context.h"
#include "host/run.h"

namespace {

// One line of text, so the first frame is told apart from the blank window.
constexpr char kEmptyPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Zelto Pennet</title></head>"
    "<body style=\"margin:0;background:#fdfbf7;color:#1f2937;font:16px sans-serif\">"
    "<p style=\"margin:260px 0 0 120px\">Zelto Pennet</p></body></html>";

std::vector<unsigned char> compressed_page() {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(sizeof kEmptyPage - 1));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, sizeof kEmptyPage - 1,
                          reinterpret_cast<const std::uint8_t*>(kEmptyPage), &size, out.data());
    out.resize(size);
    return out;
}

zp::AppContext empty_page_context() {
    static const std::vector<unsigned char> page = compressed_page();
    static const zp::EmbeddedFile files[] = {{"/index.html", page.data(), page.size()}};
    zp::AppContext context = zp::generate_context();
    context.window.start_page = "index.html";
    context.page_set = files;
    return context;
}

}  // namespace

int main() { return zp::run(empty_page_context); }
