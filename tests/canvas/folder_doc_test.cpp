/*
 * Pins the shape of the text that folder_doc() returns: its exact list of headings, balanced code
 * fences, and three sections that must be cuttable by title. The first test walks the lines and
 * collects the headings outside fences. The second passes titles to cut() and checks the
 * numbering, the closing words and that nothing from a following section came along. Rewording a
 * heading or a pinned closing sentence in the document therefore means changing the expectations
 * here.
 */
#include "canvas/folder_doc.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace tovrin::canvas {
namespace {

std::vector<std::string> lines_of(std::string_view doc) { return split(doc, '\n'); }

// The body of a level-two section as agent runs cut it: after the line that, trimmed, is the
// heading, up to the next line that begins with "## ".
std::string cut(std::string_view doc, const std::string& title) {
    auto lines = lines_of(doc);
    std::size_t i = 0;
    while (i < lines.size() && std::string(trim(lines[i])) != "## " + title) ++i;
    // An unknown title gives the same empty string as a section without text, so one empty() check
    // catches both.
    if (i == lines.size()) return "";
    std::vector<std::string> taken;
    // Steps past the heading first, or the heading line would end the section at once. The end
    // test looks at the untrimmed line, so an indented "## " stays inside the section.
    for (++i; i < lines.size() && !starts_with(lines[i], "## "); ++i) taken.push_back(lines[i]);
    return std::string(trim(join(taken, "\n")));
}

TEST(FolderDoc, HasTheFifteenHeadingsInOrderAndNoOther) {
    const std::vector<std::string> expected = {
        "# The canvas is a folder",
        "## Ownership",
        "## session.json",
        "## Groups and deleting",
        "## node.json",
        "## Terminal nodes",
        "## Rules for agents writing nodes",
        "## The design harness on every run",
        "## Drawing a frame makes a node",
        "## Directions first, then the design",
        "## Editing inside a node",
        "## Annotations",
        "## Board marks",
        "## Tokens: `.tovrin/tokens.json`",
        "## Taste memory: `.tovrin/memory.md`",
    };
    std::string_view doc = folder_doc();
    ASSERT_TRUE(ends_with(doc, "\n"));
    EXPECT_TRUE(is_valid_utf8(doc));
    std::vector<std::string> headings;
    bool fenced = false;
    for (const auto& line : lines_of(doc)) {
        // Toggled before the check below, so an opening fence line counts as inside and a closing
        // one as outside. Neither begins with a hash, so neither is taken for a heading.
        if (starts_with(trim(line), "```")) fenced = !fenced;
        if (fenced) {
            // cut() knows nothing of fences: a "## " line in a code block would end its section
            // early.
            EXPECT_FALSE(starts_with(line, "## ")) << "inside a fenced block: " << line;
        } else if (starts_with(line, "# ") || starts_with(line, "## ")) {
            headings.push_back(line);
        }
    }
    EXPECT_FALSE(fenced) << "a fenced block is left open";
    EXPECT_EQ(headings, expected);
    EXPECT_EQ(lines_of(doc).front(), expected.front());
}

TEST(FolderDoc, TheThreeSectionsForRunsCutCleanly) {
    std::string_view doc = folder_doc();
    for (const std::string title :
         {"Rules for agents writing nodes", "Annotations", "The design harness on every run"}) {
        int found = 0;
        // cut() stops at the first match, so a second heading with the same title would be out of
        // its reach.
        for (const auto& line : lines_of(doc)) found += std::string(trim(line)) == "## " + title;
        EXPECT_EQ(found, 1) << title;
        EXPECT_FALSE(cut(doc, title).empty()) << title;
    }

    const std::string rules = cut(doc, "Rules for agents writing nodes");
    // Keeps "1." from a line such as "1. Text". A line starting "10." would be passed over, since
    // its second character is not a dot.
    std::vector<std::string> numbers;
    for (const auto& line : lines_of(rules))
        if (line.size() > 2 && line[0] >= '1' && line[0] <= '9' && line[1] == '.') numbers.push_back(line.substr(0, 2));
    EXPECT_EQ(numbers, (std::vector<std::string>{"1.", "2.", "3.", "4.", "5.", "6."}));

    const std::string annotations = cut(doc, "Annotations");
    EXPECT_TRUE(ends_with(annotations, "so that a vision model can see it.")) << annotations;
    EXPECT_EQ(annotations.find("marks"), std::string::npos);

    const std::string harness = cut(doc, "The design harness on every run");
    EXPECT_TRUE(ends_with(harness, "These house bans block ready:")) << harness;
    // These words come from the next heading, "Drawing a frame makes a node", so finding them
    // would mean the cut ran too far.
    EXPECT_EQ(harness.find("frame makes"), std::string::npos);
}

}  // namespace
}  // namespace tovrin::canvas
