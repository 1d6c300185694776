/*
 * Checks how images are named, stored and listed in a node's assets folder. An offered file name
 * is first cleaned into a stored name, then the base64 text is decoded and written under that name
 * or a numbered one if it is taken. The fixture prepares a temporary project with one node, n, and
 * its helper encodes plain bytes so the tests can compare files directly. Later tests cover the
 * size limit, malformed input, links that lead out of the canvas and the order of listings.
 */
#include "canvas/assets.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::canvas {
namespace {

using test::TempDir;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const std::string kOnlyImages = "only png, jpg, gif, webp, avif and svg images can be added";

// A run of characters outside the kept set becomes one dash, while dashes already there stay: in
// "a - b" each space gives a dash beside the original one, hence "a---b". Dashes at the ends are
// trimmed, so "My Photo (1)" ends in "1".
TEST(AssetName, CleansTheOfferedName) {
    const std::string x60(60, 'x'), y59(59, 'y');
    // The last two rows pin the 60-character limit on the stem. In the final one, 59 y's, a dash
    // and a z make 61 characters; the cut drops the z and leaves the dash, so trimming comes
    // before cutting.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Photo.PNG", "photo.png"},
        {"My Photo (1).JPEG", "my-photo-1.jpeg"},
        {"a - b.gif", "a---b.gif"},
        {"C:\\fakepath\\shot.png", "shot.png"},
        {"some/dir/shot.webp", "shot.webp"},
        {"---.png", "image.png"},
        {"...png", "image.png"},
        {"été à la plage.avif", "t-la-plage.avif"},
        {"\xE2\x84\xAA" "elvin.svg", "kelvin.svg"},  // the Kelvin sign lowers to "k"
        {"\xC4\xB0stanbul.jpg", "i-stanbul.jpg"},    // a capital I with a dot lowers to "i" and a dot
        {"snake_case.v2.png", "snake_case.v2.png"},
        {x60 + "xxxxxxxxxx.png", x60 + ".png"},
        {y59 + " z.png", y59 + "-.png"},
    };
    for (const auto& [offered, stored] : cases) {
        auto r = asset_name(offered);
        ASSERT_TRUE(r.ok()) << offered << ": " << r.error();
        EXPECT_EQ(*r, stored) << offered;
    }
    // ".png" has nothing before its extension and is refused, whereas "---.png" has a stem that
    // cleans away to nothing and becomes "image.png".
    for (const std::string bad : {".png", "photo", "photo.", "dir/", "photo.tiff", "a.png.txt", ""})
        EXPECT_EQ(asset_name(bad).error(), kOnlyImages) << bad;
}

TEST(IsImageName, ByExtensionInAnyCase) {
    // A bare ".png" counts as an image name here, although asset_name refuses to store under it.
    for (const std::string yes : {"a.png", "B.JPG", "c.jpeg", "d.Gif", "e.webp", "f.avif", "g.svg", ".png"})
        EXPECT_TRUE(is_image_name(yes)) << yes;
    for (const std::string no : {"png", "a.pn", "notes.txt", "a.png.bak", "svg", ""})
        EXPECT_FALSE(is_image_name(no)) << no;
}

class StoreTest : public ::testing::Test {
protected:
    TempDir t;
    fs::path node = t / ".tovrin/nodes/n";
    void SetUp() override { test::write_file(node / "node.json", "{}"); }
    // The result is the stored path relative to the node folder, so tests can append it to `node`
    // to find the file.
    Result<std::string> store(const std::string& name, const std::string& bytes, std::string id = "n") {
        return write_node_asset_at(t.path(), id, name, base64_encode(bytes));
    }
};

// Names are lowered before the check for a taken one, so "PHOTO.PNG" competes with photo.png and
// becomes number 3.
TEST_F(StoreTest, NumbersNamesThatAreTaken) {
    EXPECT_EQ(*store("Photo.png", "one"), "assets/photo.png");
    EXPECT_EQ(*store("photo.png", "two"), "assets/photo-2.png");
    EXPECT_EQ(*store("PHOTO.PNG", "three"), "assets/photo-3.png");
    EXPECT_EQ(test::read_file(node / "assets/photo.png"), "one");
    EXPECT_EQ(test::read_file(node / "assets/photo-2.png"), "two");

    // The plain name is tried first again, so a freed name is reused even though higher numbers
    // exist.
    fs::remove(node / "assets/photo.png");
    EXPECT_EQ(*store("photo.png", "four"), "assets/photo.png") << "only photo-2 and -3 were taken";

    fs::create_directory(node / "assets/x.png");
    EXPECT_EQ(*store("x.png", "five"), "assets/x-2.png") << "a folder takes its name too";
    // Listing goes by name, so the folder x.png appears too. In byte order "-" sorts before ".",
    // which puts photo-2.png ahead of photo.png.
    EXPECT_EQ(*list_node_assets_at(t.path(), "n"),
              (Names{"assets/photo-2.png", "assets/photo-3.png", "assets/photo.png",
                     "assets/x-2.png", "assets/x.png"}));
}

// Finding a free name and taking it must act as one step; otherwise two threads could pick the
// same name and one image would replace the other.
TEST_F(StoreTest, TwoImagesOfOneNameStoredAtOnceGetTwoNames) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread assigns its own element and the vector never
    // reallocates under them.
    std::vector<Result<std::string>> results(8, fail("not run"));
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = store("same.png", "image " + std::to_string(i)); });
    for (auto& th : threads) th.join();
    std::set<std::string> names, contents;
    for (auto& r : results) {
        ASSERT_TRUE(r.ok()) << r.error();
        names.insert(*r);
        contents.insert(test::read_file(node / *r));
    }
    // Eight names show that no two calls were given the same path; eight contents show that each
    // file still holds its own image.
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(contents.size(), 8u);
}

TEST_F(StoreTest, RefusalsAndLimits) {
    // The limit is inclusive and counts decoded bytes: exactly kMaxImageBytes is stored, though
    // its base64 text is about a third longer, and one byte more is refused.
    const std::string eight_mib(kMaxImageBytes, 'p');
    EXPECT_EQ(*store("big.png", eight_mib), "assets/big.png");
    EXPECT_EQ(fs::file_size(node / "assets/big.png"), kMaxImageBytes);
    EXPECT_EQ(store("bigger.png", eight_mib + "p").error(), "images up to 8 MB can be added");

    // Passes the text on as it is, since store() would encode it and could never produce malformed
    // base64.
    auto raw = [&](const std::string& b64) { return write_node_asset_at(t.path(), "n", "a.png", b64); };
    EXPECT_EQ(raw("").error(), "the image is empty");
    // "aGk=" is the encoding of "hi"; the decoder insists on the final "=".
    EXPECT_EQ(raw("aGk").error(), "the image is not valid base64") << "padding left out";
    EXPECT_EQ(raw("aG k=").error(), "the image is not valid base64");
    EXPECT_EQ(raw("_-8=").error(), "the image is not valid base64") << "URL-safe letters";
    // The prefix of a data URL is not stripped, so callers must pass the base64 part alone.
    EXPECT_EQ(raw("data:image/png;base64,aGk=").error(), "the image is not valid base64");

    EXPECT_EQ(store("a.bmp", "x").error(), kOnlyImages);
    EXPECT_EQ(store("a.png", "x", "ghost").error(), "no node named ghost");
    EXPECT_EQ(store("a.png", "x", "a/b").error(), "not a valid node id: \"a/b\"");
    // A folder without node.json gets its own message, and the refusal comes before an assets
    // folder is made in it.
    fs::create_directories(t / ".tovrin/nodes/bare");
    EXPECT_EQ(store("a.png", "x", "bare").error(), "bare has no node.json");
    EXPECT_FALSE(fs::exists(t / ".tovrin/nodes/bare/assets"));
}

TEST_F(StoreTest, StoresNothingOutsideTheNode) {
    fs::create_directories(t / "elsewhere");
    // The link is in place before the first store, so a writer that merely checked that `assets`
    // exists would write through it.
    fs::create_directory_symlink(t / "elsewhere", node / "assets");
    EXPECT_EQ(store("a.png", "x").error(), "the assets folder is not inside the node");
    EXPECT_TRUE(fs::is_empty(t / "elsewhere"));

    // A node folder that is a link to a folder outside the canvas is no node.
    test::write_file(t / "outside/node.json", "{}");
    fs::create_directory_symlink(t / "outside", t / ".tovrin/nodes/evil");
    EXPECT_EQ(store("a.png", "x", "evil").error(), "no node named evil");
    EXPECT_FALSE(fs::exists(t / "outside/assets"));
    test::write_file(t / "outside/assets/leak.png", "x");
    // Listing answers an empty list rather than an error, even though an image now lies behind the
    // link.
    EXPECT_EQ(*list_node_assets_at(t.path(), "evil"), Names{});

    // A link to another node inside the canvas is followed.
    test::write_file(t / ".tovrin/nodes/m/node.json", "{}");
    fs::create_directory_symlink(t / ".tovrin/nodes/m", t / ".tovrin/nodes/alias");
    EXPECT_EQ(store("via.png", "x", "alias").value(), "assets/via.png");
    EXPECT_TRUE(fs::exists(t / ".tovrin/nodes/m/assets/via.png"));
}

// No node.json is written here: listing works without one, while storing requires it. Capitals
// sort before small letters, and names keep their case.
TEST(ListNodeAssets, ImagesInByteOrder) {
    TempDir t;
    const fs::path assets = t / ".tovrin/nodes/n/assets";
    for (const std::string f : {"b.png", "A.svg", "notes.txt", "c.JPG"}) test::write_file(assets / f, "x");
    EXPECT_EQ(*list_node_assets_at(t.path(), "n"), (Names{"assets/A.svg", "assets/b.png", "assets/c.JPG"}));
    // A well-formed id with no folder gives an empty list; a malformed id is an error.
    EXPECT_EQ(*list_node_assets_at(t.path(), "missing"), Names{});
    EXPECT_EQ(list_node_assets_at(t.path(), "a/b").error(), "not a valid node id: \"a/b\"");
}

}  // namespace
}  // namespace tovrin::canvas
