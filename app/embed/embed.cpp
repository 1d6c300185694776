// Build step: compresses every file under a folder with Brotli and writes the table the
// executable carries: <out>/files.bin (the compressed bytes, one after the other),
// <out>/files.S (pulls files.bin into read-only data) and <out>/files.cpp (the sorted index of
// absolute paths with offsets and sizes). A missing folder gives a one-page placeholder, so the
// native build never depends on the interface having been built.
//
//   tovrin-embed <folder> <out folder>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kPlaceholder =
    "<!doctype html>\n"
    "<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tovrin</title>\n"
    "<style>html,body{margin:0;height:100%;background:#252525;color:#d8d8d8;"
    "font:15px/1.5 system-ui,sans-serif}main{display:grid;place-items:center;height:100%}"
    "</style></head>\n"
    "<body><main><p>The interface was not built into this program. Build it with "
    "<code>npm run build</code> in <code>web/</code>, then build the program again.</p></main>"
    "</body></html>\n";

struct Item {
    std::string path;  // "/index.html"
    std::string raw;
    std::string packed;
};

bool read_all(const fs::path& p, std::string& out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return static_cast<bool>(f) || f.eof();
}

bool is_text(const std::string& path) {
    for (const char* ext : {".html", ".htm", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".md",
                            ".map", ".xml"})
        if (path.size() >= std::char_traits<char>::length(ext) &&
            path.compare(path.size() - std::char_traits<char>::length(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}

bool compress(Item& it) {
    size_t cap = BrotliEncoderMaxCompressedSize(it.raw.size());
    if (cap == 0) cap = it.raw.size() + 1024;
    it.packed.resize(cap);
    size_t n = cap;
    BrotliEncoderMode mode = is_text(it.path) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, it.raw.size(),
                               reinterpret_cast<const uint8_t*>(it.raw.data()), &n,
                               reinterpret_cast<uint8_t*>(it.packed.data())))
        return false;
    it.packed.resize(n);
    return true;
}

// The path as a C++ string literal; octal escapes for anything but plain printable ASCII.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

bool write_if_changed(const fs::path& p, const std::string& content) {
    std::string old;
    if (read_all(p, old) && old == content) return true;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tovrin-embed <folder> <out folder>\n";
        return 2;
    }
    const fs::path in = argv[1];
    const fs::path out = argv[2];
    std::vector<Item> items;
    std::error_code ec;
    if (fs::is_directory(in, ec)) {
        for (auto it = fs::recursive_directory_iterator(in, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            Item item;
            item.path = "/" + fs::relative(it->path(), in).generic_string();
            if (!read_all(it->path(), item.raw)) {
                std::cerr << "tovrin-embed: cannot read " << it->path() << "\n";
                return 1;
            }
            items.push_back(std::move(item));
        }
        if (ec) {
            std::cerr << "tovrin-embed: cannot list " << in << ": " << ec.message() << "\n";
            return 1;
        }
    }
    if (items.empty()) items.push_back(Item{"/index.html", kPlaceholder, {}});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t i; (i = next++) < items.size();)
            if (!compress(items[i])) failed = true;
    };
    std::vector<std::thread> threads;
    unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    if (failed) {
        std::cerr << "tovrin-embed: compression failed\n";
        return 1;
    }

    fs::create_directories(out, ec);
    std::string blob;
    std::ostringstream index;
    size_t raw_total = 0;
    for (const auto& it : items) {
        index << "    {" << literal(it.path) << ", " << it.path.size() << ", " << blob.size() << ", "
              << it.packed.size() << ", " << it.raw.size() << "},\n";
        blob += it.packed;
        raw_total += it.raw.size();
    }
    if (blob.empty()) blob.push_back('\0');

    std::ostringstream cpp;
    cpp << "// Generated by tovrin-embed: the embedded interface files. Do not edit.\n"
        << "#include \"app/files.hpp\"\n\n"
        << "extern \"C\" const unsigned char tovrin_embedded_blob[];\n\n"
        << "namespace tovrin::context {\n\nnamespace {\n\n"
        << "const FileEntry kEntries[] = {\n"
        << index.str() << "};\n\n}  // namespace\n\n"
        << "const FileTable& interface_files() {\n"
        << "    static const FileTable table(kEntries, " << items.size()
        << ", tovrin_embedded_blob, " << raw_total << ");\n"
        << "    return table;\n}\n\n}  // namespace tovrin::context\n";

    const fs::path bin = fs::absolute(out / "files.bin");
    std::ostringstream as;
    as << "/* Generated by tovrin-embed. */\n"
       << "    .section .rodata\n"
       << "    .global tovrin_embedded_blob\n"
       << "    .type tovrin_embedded_blob, @object\n"
       << "    .balign 16\n"
       << "tovrin_embedded_blob:\n"
       << "    .incbin \"" << bin.string() << "\"\n"
       << "    .size tovrin_embedded_blob, . - tovrin_embedded_blob\n"
       << "    .section .note.GNU-stack,\"\",@progbits\n";

    if (!write_if_changed(bin, blob) || !write_if_changed(out / "files.cpp", cpp.str()) ||
        !write_if_changed(out / "files.S", as.str())) {
        std::cerr << "tovrin-embed: cannot write into " << out << "\n";
        return 1;
    }
    std::cout << "tovrin-embed: " << items.size() << " files, " << raw_total << " bytes, "
              << blob.size() << " compressed\n";
    return 0;
}
