/*
 * Exercises the answers given to requests for files in a project's node folders, together with the
 * percent coding and MIME lookup such answers need. The fixture builds a real project on disk,
 * with awkward names and links that lead out, and get() sends an address with optional Origin and
 * Range values through respond(). An address carries the base64url project path, then the node id,
 * then the file path. Tests compare status, body and the full header list, so an added, missing or
 * reordered header fails them. Bodies come either as a string or as a stream, and body_of() hides
 * the difference where a test needs the bytes.
 */
#include "canvas/nodes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::canvas {
namespace {

using test::TempDir;
namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::string> kOrigins = {"tovrin-app://app", "http://127.0.0.1:5174"};

// Joins a streamed body by asking for up to 1 MiB at the offset already reached, until a read
// gives an empty chunk. A failed read is recorded as a test failure and also ends the loop, which
// would otherwise ask for the same offset forever.
std::string body_of(const NodeResponse& r) {
    if (!r.stream) return r.body;
    std::string out;
    for (;;) {
        auto chunk = r.stream->read(out.size(), 1 << 20);
        EXPECT_TRUE(chunk.ok());
        if (!chunk || chunk->empty()) break;
        out += *chunk;
    }
    return out;
}

class RespondTest : public ::testing::Test {
protected:
    TempDir t;
    // Members are initialised in declaration order, so t has to stay above P and node, which are
    // both built from it.
    std::string P = base64url_encode(t.str());
    fs::path node = t / ".tovrin/nodes/n";

    void SetUp() override {
        test::write_file(node / "index.html", "<h1>hi</h1>");
        test::write_file(node / "PAGE.HTML", "upper");
        test::write_file(node / "assets/a b.png", "png-bytes");
        test::write_file(node / "data.bin", "bin");
        test::write_file(node / "README", "readme");
        test::write_file(node / "\xC3\xA9.txt", "accent");
        // This name and the next hold characters with a meaning in addresses. A bare # would start
        // a fragment, and %41 would turn into A if a path were decoded twice.
        test::write_file(node / "x#y.html", "hash");
        test::write_file(node / "a%41.html", "percent");
        test::write_file(t / "outside/secret.txt", "secret");
        test::write_file(t / "outside/index.html", "outside page");
        // One link sits inside a valid node, the other stands in for a whole node. The target
        // folder has its own index.html, so the refusal of the evil node cannot be put down to a
        // missing file.
        fs::create_symlink(t / "outside", node / "out");
        fs::create_symlink(t / "outside", t / ".tovrin/nodes/evil");
    }

    NodeResponse get(const std::string& address, std::optional<std::string> origin = {},
                     std::optional<std::string> range = {}) {
        return respond({address, std::move(origin), std::move(range)}, kOrigins);
    }
};

// Every row is sent with an allowed origin, yet the expected headers hold just the content type: a
// refusal carries no Access-Control-Allow-Origin.
TEST_F(RespondTest, RefusalsAnswerTheirStatusAndMessage) {
    const std::string N = "tovrin://localhost/" + P + "/n/";
    struct Case {
        std::string address;
        int status;
        std::string body;
    };
    // The rows follow the address from left to right: missing parts, the project segment, the node
    // id, then the file path. An escaped slash is decoded inside its segment and does not split
    // it, so "a%2Fb" is reported as the id "a/b". Both paths through the out link get the same
    // answer, whether or not the target exists. An escape with a single digit is truncated even
    // when other bytes follow it.
    const std::vector<Case> cases = {
        {"tovrin://localhost/", 400, "missing project"},
        {"tovrin://localhost", 400, "missing project"},
        {"tovrin://localhost/" + P, 400, "missing node"},
        {"tovrin://localhost/" + P + "/", 400, "missing node"},
        {"tovrin://localhost/" + P + "//index.html", 400, "missing node"},
        {"tovrin://localhost/" + P + "/n", 400, "missing file"},
        {"tovrin://localhost/" + P + "/n/", 400, "missing file"},
        {"tovrin://localhost/" + P + "=/n/index.html", 400, "the project segment is not base64url"},
        {"tovrin://localhost/" + P + "%2F/n/index.html", 400, "the project segment is not base64url"},
        {"tovrin://localhost/a+b/n/index.html", 400, "the project segment is not base64url"},
        {"tovrin://localhost/" + base64url_encode("\xff\xfe") + "/n/index.html", 400,
         "the project segment is not UTF-8"},
        {"tovrin://localhost/" + base64url_encode("rel/x") + "/n/index.html", 400,
         "the project path is not absolute: rel/x"},
        {"tovrin://localhost/" + base64url_encode(t.str() + "/nope") + "/n/index.html", 400,
         "not a folder: " + t.str() + "/nope"},
        {"tovrin://localhost/" + P + "/" + std::string(81, 'a') + "/index.html", 400,
         "not a valid node id: \"" + std::string(81, 'a') + "\""},
        {"tovrin://localhost/" + P + "/a.b/index.html", 400, "not a valid node id: \"a.b\""},
        {"tovrin://localhost/" + P + "/a%2Fb/index.html", 400, "not a valid node id: \"a/b\""},
        {N + "..%2Fother.html", 400, "the path leaves its folder: ../other.html"},
        {N + "out/secret.txt", 400, "the path resolves outside its folder: out/secret.txt"},
        {N + "out/missing.txt", 400, "the path resolves outside its folder: out/missing.txt"},
        {N + "index%4", 400, "truncated percent escape"},
        {N + "index%4\xC3\xA9", 400, "truncated percent escape"},
        {N + "%G1", 400, "bad percent escape"},
        {N + "%C3", 400, "path is not UTF-8"},
        {N + "missing.html", 404, "not found"},
        // A malformed path is a bad request; the message quotes only what the request sent.
        {N + "index.html%00.png", 400, R"(the path holds a NUL byte: "index.html\0.png")"},
        {N + "assets", 404, "not found"},
        {"tovrin://localhost/" + P + "/evil/index.html", 404, "not found"},
        {"tovrin://localhost/" + P + "/ghost/index.html", 404, "not found"},
    };
    for (const auto& c : cases) {
        auto r = get(c.address, kOrigins[0]);
        EXPECT_EQ(r.status, c.status) << c.address;
        EXPECT_EQ(r.body, c.body) << c.address;
        EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"}})) << c.address;
    }
}

TEST_F(RespondTest, ServesNodeFilesWithTheirTypes) {
    const std::string N = "tovrin://localhost/" + P + "/n/";
    struct Case {
        std::string address;
        std::string type;
        std::string body;
    };
    // Extra slashes before the project, a bare path without scheme and host, a query with a
    // fragment, and "./" or "//" inside the path must all reach the same files. "a%2541.html"
    // decodes once to "a%41.html" and finds the body "percent"; a second decoding would look for
    // "aA.html", which the fixture does not hold.
    const std::vector<Case> cases = {
        {N + "index.html", "text/html; charset=utf-8", "<h1>hi</h1>"},
        {"tovrin://localhost///" + P + "/n/index.html", "text/html; charset=utf-8", "<h1>hi</h1>"},
        {"/" + P + "/n/index.html?v=2#top", "text/html; charset=utf-8", "<h1>hi</h1>"},
        {N + "PAGE.HTML", "text/html; charset=utf-8", "upper"},
        {N + "assets/a%20b.png", "image/png", "png-bytes"},
        {N + "./assets//a%20b.png", "image/png", "png-bytes"},
        {N + "data.bin", "application/octet-stream", "bin"},
        {N + "README", "application/octet-stream", "readme"},
        {N + "%C3%A9.txt", "text/plain; charset=utf-8", "accent"},
        {N + "x%23y.html", "text/html; charset=utf-8", "hash"},
        {N + "a%2541.html", "text/html; charset=utf-8", "percent"},
    };
    for (const auto& c : cases) {
        auto r = get(c.address);
        EXPECT_EQ(r.status, 200) << c.address << ": " << r.body;
        EXPECT_EQ(r.body, c.body) << c.address;
        // No Origin was sent and none of these types is audio or video, so neither the origin
        // headers nor Accept-Ranges may appear.
        EXPECT_EQ(r.headers, (Headers{{"Content-Type", c.type}, {"Cache-Control", "no-cache"}}))
            << c.address;
    }
}

TEST_F(RespondTest, EchoesOnlyTheInterfaceOrigins) {
    const std::string a = "tovrin://localhost/" + P + "/n/index.html";
    for (const auto& origin : kOrigins) {
        auto r = get(a, origin);
        // The answer now depends on the request's Origin, and Vary tells caches not to reuse it
        // for another one.
        EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/html; charset=utf-8"},
                                      {"Cache-Control", "no-cache"},
                                      {"Access-Control-Allow-Origin", origin},
                                      {"Vary", "Origin"}}));
    }
    // A foreign origin, the literal text "null" and no origin at all still get the file. What they
    // lack is the permission header, so a browser keeps the content from a foreign page's script.
    for (std::optional<std::string> origin : {std::optional<std::string>("https://evil.example"),
                                              std::optional<std::string>("null"),
                                              std::optional<std::string>()}) {
        auto r = get(a, origin);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "<h1>hi</h1>");
        EXPECT_EQ(r.headers.size(), 2u) << origin.value_or("(none)");
    }
}

TEST_F(RespondTest, AnswersByteRangesOfMedia) {
    std::string video;
    // The byte at offset i is the digit i % 10, so a slice that is off by one shows in the body.
    // The length of 100 makes 99 the last valid offset.
    for (int i = 0; i < 100; ++i) video += static_cast<char>('0' + i % 10);
    test::write_file(node / "clip.mp4", video);
    const std::string a = "tovrin://localhost/" + P + "/n/clip.mp4";

    auto whole = get(a);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, video);
    EXPECT_EQ(whole.headers, (Headers{{"Content-Type", "video/mp4"},
                                      {"Cache-Control", "no-cache"},
                                      {"Accept-Ranges", "bytes"}}));

    struct Case {
        std::string range;
        std::size_t first, last;
    };
    // Both ends are inclusive. "bytes=-5" asks for the last five bytes, 100 - 5 = 95 up to 99. A
    // suffix longer than the file starts at 0 and is still a 206, an end past the file is cut to
    // 99, and blanks around the value are ignored.
    for (const auto& c : std::vector<Case>{{"bytes=10-19", 10, 19},
                                           {"bytes=90-", 90, 99},
                                           {"bytes=-5", 95, 99},
                                           {"bytes=-500", 0, 99},
                                           {"bytes=95-1000", 95, 99},
                                           {" bytes=0-0 ", 0, 0}}) {
        auto r = get(a, std::nullopt, c.range);
        EXPECT_EQ(r.status, 206) << c.range;
        // substr takes a length, hence the + 1: 10 to 19 is ten bytes.
        EXPECT_EQ(r.body, video.substr(c.first, c.last - c.first + 1)) << c.range;
        EXPECT_EQ(r.headers, (Headers{{"Content-Type", "video/mp4"},
                                      {"Cache-Control", "no-cache"},
                                      {"Accept-Ranges", "bytes"},
                                      {"Content-Range", "bytes " + std::to_string(c.first) + "-" +
                                                            std::to_string(c.last) + "/100"}}))
            << c.range;
    }
    // Well-formed ranges that select nothing: offset 100 is one past the end, and "-0" asks for
    // the last zero bytes. The 416 answer gives the total size so that the client can ask again.
    for (const std::string range : {"bytes=100-", "bytes=-0", "bytes=500-600"}) {
        auto r = get(a, std::nullopt, range);
        EXPECT_EQ(r.status, 416) << range;
        EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"},
                                      {"Content-Range", "bytes */100"}}))
            << range;
    }
    // Ranges that cannot be read are ignored: the whole file comes.
    for (const std::string range : {"bytes=5-2", "bytes=0-1,5-6", "items=0-5", "bytes=x-"}) {
        // In turn these are a reversed range, two ranges at once, another unit, and a start that
        // is no number.
        auto r = get(a, std::nullopt, range);
        EXPECT_EQ(r.status, 200) << range;
        EXPECT_EQ(r.body, video) << range;
    }
}

TEST_F(RespondTest, StreamsLargeFilesInsteadOfHoldingThem) {
    // Just over the size up to which a body is held whole, so the answer has to switch to a
    // stream.
    std::string big(kWholeBodyLimit + 1000, 'v');
    // Puts a letter at every 4093rd byte. That step shares no factor with the 1 MiB reads of
    // body_of(), so the marks sit at different places in each chunk and a repeated or swapped
    // chunk is noticed.
    for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
    test::write_file(node / "big.webm", big);
    const std::string a = "tovrin://localhost/" + P + "/n/big.webm";

    auto r = get(a);
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(r.stream);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.body_size(), big.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both huge strings on failure.
    EXPECT_TRUE(body_of(r) == big);

    // Leaves out ten bytes, so limit + 990 remain and the part is streamed as well. Stream offsets
    // count from the start of the range, not of the file: body_of() begins at 0 and must receive
    // byte 10 first.
    auto tail = get(a, std::nullopt, "bytes=10-");
    EXPECT_EQ(tail.status, 206);
    ASSERT_TRUE(tail.stream);
    EXPECT_TRUE(body_of(tail) == big.substr(10));
}

TEST_F(RespondTest, ANamedPipeIsNotFoundWithoutBlocking) {
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. If the
    // file were opened that way, the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((node / "pipe.html").c_str(), 0600), 0);
    auto r = get("tovrin://localhost/" + P + "/n/pipe.html");
    EXPECT_EQ(r.status, 404);
}

TEST(PercentDecode, DecodesOneSegment) {
    EXPECT_EQ(*percent_decode(""), "");
    // The plus sign stays a plus: this is path decoding, not the form encoding in which it means a
    // blank.
    EXPECT_EQ(*percent_decode("a+b%20c"), "a+b c");
    EXPECT_EQ(*percent_decode("%2f%2F"), "//");
    EXPECT_EQ(*percent_decode("%C3%A9"), "\xC3\xA9");
    EXPECT_EQ(percent_decode("%").error(), "truncated percent escape");
    EXPECT_EQ(percent_decode("a%4").error(), "truncated percent escape");
    // The position of the odd byte decides the error. After one good digit the escape is
    // truncated; directly after the percent sign it is bad.
    EXPECT_EQ(percent_decode("%4\xC3\xA9").error(), "truncated percent escape");
    EXPECT_EQ(percent_decode("%\xC3\xA9").error(), "bad percent escape");
    EXPECT_EQ(percent_decode("%zz").error(), "bad percent escape");
    // The escape itself is valid, but the byte 0xFF cannot occur in UTF-8, so the check has to run
    // on the decoded bytes.
    EXPECT_EQ(percent_decode("%FF").error(), "path is not UTF-8");
}

TEST(PercentEncode, KeepsOnlyUnreservedBytesAndRoundTrips) {
    // The percent sign is encoded too, so "%41" becomes "%2541" and decoding gives back "%41"
    // rather than "A".
    EXPECT_EQ(percent_encode("a b#c?d%41/e.html~_-"), "a%20b%23c%3Fd%2541%2Fe.html~_-");
    for (std::string s : {"x#y.html", "a%41.html", "d\xC3\xA9j\xC3\xA0 vu.png", "100%"})
        EXPECT_EQ(*percent_decode(percent_encode(s)), s);
}

// Letter case is ignored and the last dot of the final name counts. A name that merely starts with
// a dot has no extension, and a dot in a folder name, as in "dir.png/file", says nothing about the
// file.
TEST(MimeFor, ByTheExtensionOfTheFinalName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/index.html", "text/html; charset=utf-8"},  {"x.HTM", "text/html; charset=utf-8"},
        {"m.mjs", "text/javascript; charset=utf-8"},  {"s.css", "text/css; charset=utf-8"},
        {"d.json", "application/json"},                {"r.md", "text/plain; charset=utf-8"},
        {"i.svg", "image/svg+xml"},                    {"p.JPEG", "image/jpeg"},
        {"f.woff2", "font/woff2"},                     {"v.webm", "video/webm"},
        {"m.glb", "model/gltf-binary"},                {"m.gltf", "model/gltf+json"},
        {"fav.ico", "image/x-icon"},                   {".png", "application/octet-stream"},
        {"name.", "application/octet-stream"},         {"README", "application/octet-stream"},
        {"a.tar.gz", "application/octet-stream"},      {"dir.png/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mime_for(path), type) << path;
}

}  // namespace
}  // namespace tovrin::canvas
