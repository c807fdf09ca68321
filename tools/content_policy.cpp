// Build-time tool: writes the Content-Security-Policy with which the page set
// is served. Scripts come only from the page set's own files: the markup has
// no event-handler attributes (onclick="…"; the views bind their controls'
// listeners), and the tool refuses markup that has one, so that no handler
// text, in the markup or written anywhere else, ever runs.
//
// Usage: content_policy <output.h> <page.html>...
// Writes a header defining zp::kContentSecurityPolicy.
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Markup {
    bool style_runtime = false;  // loads the script that builds its style sheet at run time
};

Markup read_markup(const std::string& html, const std::string& file) {
    Markup markup;
    std::size_t i = 0;
    const auto space = [&](std::size_t k) { return k < html.size() && std::isspace(static_cast<unsigned char>(html[k])); };
    while ((i = html.find('<', i)) != std::string::npos) {
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        ++i;
        if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
        std::size_t name_start = i;
        while (i < html.size() && !space(i) && html[i] != '>' && html[i] != '/') ++i;
        const std::string tag = lower(html.substr(name_start, i - name_start));
        // Attributes up to the end of the tag.
        for (;;) {
            while (space(i) || (i < html.size() && html[i] == '/')) ++i;
            if (i >= html.size() || html[i] == '>') break;
            const std::size_t attr_start = i;
            while (i < html.size() && !space(i) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
            const std::string attr = lower(html.substr(attr_start, i - attr_start));
            while (space(i)) ++i;
            std::string value;
            bool has_value = false;
            if (i < html.size() && html[i] == '=') {
                ++i;
                while (space(i)) ++i;
                has_value = true;
                if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                    const char quote = html[i];
                    const std::size_t end = html.find(quote, i + 1);
                    if (end == std::string::npos) throw std::runtime_error(file + ": unclosed attribute value");
                    value = html.substr(i + 1, end - i - 1);
                    i = end + 1;
                } else {
                    const std::size_t start = i;
                    while (i < html.size() && !space(i) && html[i] != '>') ++i;
                    value = html.substr(start, i - start);
                }
            }
            if (attr.size() > 2 && attr.compare(0, 2, "on") == 0)
                throw std::runtime_error(file + ": <" + tag + "> has the event-handler attribute " + attr +
                                         ": bind the listener from the view's script instead");
            if (tag == "script" && attr == "src" && value.find("tailwindcss") != std::string::npos)
                markup.style_runtime = true;
        }
        if (i < html.size()) ++i;
        // The text of these elements is not markup.
        if (tag == "script" || tag == "style" || tag == "textarea" || tag == "title") {
            const std::size_t end = lower(html.substr(i)).find("</" + tag);
            i = end == std::string::npos ? html.size() : i + end;
        }
    }
    return markup;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: content_policy <output.h> <page.html>...\n";
        return 2;
    }
    try {
        bool style_runtime = false;
        for (int a = 2; a < argc; ++a) style_runtime = read_markup(read_all(argv[a]), argv[a]).style_runtime || style_runtime;
        const std::string style_elements = style_runtime ? "'self' 'unsafe-inline'" : "'self'";
        // Everything comes from the app's own origin; nothing is framed,
        // embedded, submitted or fetched from anywhere else.
        //  - style elements: 'unsafe-inline' only while a page loads the script
        //    that builds the style sheet at run time (it injects <style>);
        //  - WebAssembly: the spelling and grammar checker's own binary, compiled
        //    in its worker ('wasm-unsafe-eval' allows compiling WebAssembly
        //    and nothing else; scripts still come only from the app);
        //  - style attributes: the editor's formatting is stored as inline
        //    styles, which the stored-content cleaning limits to formatting
        //    ('style-src' is the same for engines without the finer two).
        std::string policy =
            "default-src 'none'; "
            "script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; "
            "style-src-elem " + style_elements + "; "
            "style-src-attr 'unsafe-inline'; "
            "font-src 'self'; "
            "img-src 'self' data: blob:; "
            "connect-src 'self'; "
            "worker-src 'self'; "
            "frame-src 'none'; "
            "child-src 'none'; "
            "object-src 'none'; "
            "base-uri 'none'; "
            "form-action 'none'; "
            "frame-ancestors 'none'";
        std::ostringstream out;
        out << "// Generated by content_policy from the page's markup. Do not edit.\n#pragma once\n\n"
               "namespace zp {\ninline constexpr char kContentSecurityPolicy[] = \"" << policy << "\";\n}\n";
        const std::string text = out.str();
        std::ifstream old(argv[1], std::ios::binary);
        if (old) {
            std::ostringstream prev;
            prev << old.rdbuf();
            if (prev.str() == text) return 0;
        }
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << text;
        if (!file) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "content_policy: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
