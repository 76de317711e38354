// The view's selection on the line ring: what it covers as lines come and
// go at either end, and the text it gives.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "display/linebuffer.h"
#include "display/selection.h"

using namespace zarnel;

namespace {

struct Case {
    const char* name;
    TextPoint anchor;
    TextPoint cursor;
    int dropped;  // lines dropped at the head after selecting
    const char* text;
};

void Fill(LineBuffer& lines, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        lines.PushBack() = text;
    }
}

std::string TextOf(const Selection& selection, const LineBuffer& lines) {
    std::string text;
    selection.AppendBytes(lines, text);
    return text;
}

}  // namespace

TEST(SelectionTest, CoversTheSameBytesWhileLinesComeAndGo) {
    const Case cases[] = {
        {"within one line", {1, 1}, {1, 3}, 0, "11"},
        {"across lines, CR LF between", {1, 2}, {3, 1}, 0, "11\r\n2222\r\n3"},
        {"anchor after cursor", {3, 1}, {1, 2}, 0, "11\r\n2222\r\n3"},
        {"offsets past the end mean the end", {0, 99}, {1, 99}, 0, "\r\n1111"},
        {"the break after the newest line", {3, 0}, {4, 0}, 0, "3333\r\n"},
        {"first line dropped: starts at the first kept", {0, 2}, {2, 2}, 1, "1111\r\n22"},
        {"start line dropped: the rest stays", {1, 2}, {3, 1}, 2, "2222\r\n3"},
        {"wholly dropped: nothing", {0, 1}, {1, 3}, 2, ""},
        {"ending where the kept lines start: nothing", {0, 1}, {2, 0}, 2, ""},
    };
    // Lines 0 to 3; after selecting, lines dropped at the head and two new
    // ones at the tail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineBuffer lines;
        Fill(lines, {"0000", "1111", "2222", "3333"});
        Selection selection;
        selection.Select(c.anchor, c.cursor);
        for (int i = 0; i < c.dropped; ++i) {
            lines.PopFront();
        }
        Fill(lines, {"4444", "5555"});
        selection.Keep(lines.FirstSerial());
        EXPECT_EQ(TextOf(selection, lines), c.text);
        EXPECT_EQ(selection.empty(), std::string(c.text).empty());
        if (!selection.empty()) {
            // Kept by serial: new lines moved nothing.
            EXPECT_EQ(selection.end(), std::max(c.anchor, c.cursor));
        }
    }
}

TEST(SelectionTest, ExtendingKeepsTheAnchor) {
    LineBuffer lines;
    Fill(lines, {"abcdef", "ghijkl"});
    Selection selection;
    EXPECT_FALSE(selection.active());
    selection.Place({0, 3});
    EXPECT_TRUE(selection.active());
    EXPECT_TRUE(selection.empty());
    EXPECT_EQ(TextOf(selection, lines), "");

    const struct {
        TextPoint to;
        const char* text;
    } steps[] = {
        {{0, 5}, "de"},
        {{1, 2}, "def\r\ngh"},
        {{0, 1}, "bc"},  // back over the anchor: the other side of it
        {{0, 3}, ""},
    };
    for (const auto& step : steps) {
        selection.ExtendTo(step.to);
        EXPECT_EQ(selection.anchor(), (TextPoint{0, 3}));
        EXPECT_EQ(TextOf(selection, lines), step.text);
    }

    // With nothing placed, extending starts where it goes.
    selection.Clear();
    selection.ExtendTo({1, 4});
    EXPECT_EQ(selection.anchor(), (TextPoint{1, 4}));
    EXPECT_TRUE(selection.empty());
}

TEST(SelectionTest, WhatEachLineShowsHighlighted) {
    Selection selection;
    selection.Select({5, 2}, {7, 1});
    const struct {
        std::uint64_t serial;
        std::size_t size;
        SelectedBytes on;
    } rows[] = {
        {4, 6, {0, 0, false}}, {5, 6, {2, 6, true}},
        {5, 1, {1, 1, true}},  // shorter than the offset: only its break
        {6, 0, {0, 0, true}},  // an empty line: its break
        {7, 6, {0, 1, false}}, {8, 6, {0, 0, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        const SelectedBytes on = selection.On(row.serial, row.size);
        EXPECT_EQ(on.begin, row.on.begin);
        EXPECT_EQ(on.end, row.on.end);
        EXPECT_EQ(on.lineBreak, row.on.lineBreak);
    }
}
