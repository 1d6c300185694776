#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/storage.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using test::TempDir;

std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") out.push_back(e.path().filename());
    return out;
}

TEST(WriteAtomic, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    TempDir t;
    fs::path target = t / "a" / "b" / "file.txt";
    ASSERT_TRUE(write_atomic(target, "hello").ok());
    EXPECT_EQ(test::read_file(target), "hello");
    EXPECT_TRUE(leftovers(target.parent_path()).empty());
    ASSERT_TRUE(write_atomic(t / "empty", "").ok());
    EXPECT_EQ(fs::file_size(t / "empty"), 0u);
}

TEST(WriteAtomic, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempDir t;
    fs::create_directories(t / "dir" / "x");
    auto r = write_atomic(t / "dir", "data");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("could not write " + (t / "dir").string() + ": ")) << r.error();
    EXPECT_TRUE(fs::is_directory(t / "dir" / "x"));
    EXPECT_TRUE(leftovers(t.path()).empty());

    EXPECT_EQ(write_atomic("/", "x").error(), "no folder for /");
    EXPECT_EQ(write_atomic("name-only", "x").error(), "no folder for name-only");

    test::write_file(t / "blocker", "f");
    auto c = write_atomic(t / "blocker" / "sub" / "f", "x");
    EXPECT_TRUE(c.error().starts_with("could not create " + (t / "blocker" / "sub").string() + ": "))
        << c.error();
}

TEST(WriteAtomic, TemporaryNamesCarryPidAndCounter) {
    auto a = temp_name_for("/x/canvas.json");
    auto b = temp_name_for("/y/other");
    std::string pid = std::to_string(::getpid());
    ASSERT_TRUE(a.starts_with(".canvas.json." + pid + ".")) << a;
    ASSERT_TRUE(b.starts_with(".other." + pid + ".")) << b;
    auto num = [](const std::string& s) {
        auto end = s.rfind(".tmp");
        auto start = s.rfind('.', end - 1) + 1;
        return std::stoull(s.substr(start, end - start));
    };
    EXPECT_EQ(num(b), num(a) + 1);
}

TEST(WriteAtomic, ConcurrentWritersNeverShowAPartialFile) {
    TempDir t;
    fs::path target = t / "shared.json";
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i) contents.push_back(std::string(20000 + i * 1000, char('a' + i)));
    ASSERT_TRUE(write_atomic(target, contents[0]).ok());

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::string s = test::read_file(target);
            ++reads;
            bool whole = false;
            for (const auto& c : contents) whole = whole || s == c;
            if (!whole) ++bad;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i)
                if (!write_atomic(target, contents[w]).ok()) ++failures;
        });
    for (auto& th : writers) th.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(WriteJson, PrettyWithTwoSpacesAndTrailingNewline) {
    TempDir t;
    ASSERT_TRUE(write_json(t / "e.json", Json::array()).ok());
    EXPECT_EQ(test::read_file(t / "e.json"), "[]\n");
    OJson v = {{"z", 1}, {"a", OJson::array()}, {"m", {{"k", "v"}}}, {"e", OJson::object()}};
    ASSERT_TRUE(write_json(t / "o.json", v).ok());
    EXPECT_EQ(test::read_file(t / "o.json"),
              "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {\n    \"k\": \"v\"\n  },\n  \"e\": {}\n}\n");
    // Generic values keep their members in byte order.
    Json g = Json::parse(R"({"b":1,"B":2,"a":3})");
    ASSERT_TRUE(write_json(t / "g.json", g).ok());
    EXPECT_EQ(test::read_file(t / "g.json"), "{\n  \"B\": 2,\n  \"a\": 3,\n  \"b\": 1\n}\n");
}

}  // namespace
}  // namespace tovrin
