/*
 * Feeds text in pieces to the line splitter and compares the lines that come out with those
 * expected. linesOf does the work for the table tests: it appends one read to an UnreadBytes,
 * takes the lines that are ready, then appends the next. State carried between reads is therefore
 * exercised, and what stays behind is returned as the rest.
 */
#include "line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FindLineEnd, KnowsEveryLineEnd) {
    std::size_t endLength = 0;
    EXPECT_EQ(findLineEnd("12\n3", &endLength), 2u);
    EXPECT_EQ(endLength, 1u);
    EXPECT_EQ(findLineEnd("12\r\n3", &endLength), 2u);
    EXPECT_EQ(endLength, 2u);
    EXPECT_EQ(findLineEnd("\r", &endLength), 0u);
    EXPECT_EQ(endLength, 1u);
    EXPECT_EQ(findLineEnd("12", &endLength), std::string::npos);
    // The index counts from the beginning of the text, not from the start given: the search skips
    // the \n at 1 and answers 4, where the \r stands.
    EXPECT_EQ(findLineEnd("1\n23\r\n", &endLength, 2), 4u) << "from a later start";
    EXPECT_EQ(endLength, 2u);
}

std::vector<std::string> linesOf(const std::vector<std::string>& reads, std::string* rest,
                                 std::vector<bool>* cutShort = nullptr) {
    UnreadBytes unread = {};
    std::vector<std::string> lines;
    for (const std::string& read : reads) {
        appendRead(unread, read.data(), read.size());
        // Drained before the next read is appended, so a line ended by a trailing \r is already
        // out when a \n that belongs to it arrives.
        for (std::string line; takeLine(unread, &line);) {
            lines.push_back(line);
            // Copied right after each take, because the flag describes the line just taken and
            // changes from one line to the next.
            if (cutShort != nullptr) cutShort->push_back(unread.lastLineCutShort);
        }
    }
    *rest = unread.bytes;
    return lines;
}

TEST(UnreadBytes, LinesComeOutTheSameWhereverTheReadsEnd) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> lines;
        std::string rest;
    };
    // In the third row the second \r is a new line end, not part of the first, so an empty line
    // follows "1".
    const Case cases[] = {
        {{"1\r\n2\n"}, {"1", "2"}, ""},
        {{"1\r", "\n2\n"}, {"1", "2"}, ""},  // a CR LF split across two reads is one line end
        {{"1\r", "\r\n"}, {"1", ""}, ""},
        {{"1\r"}, {"1"}, ""},
        {{"12", "34", "5\n6"}, {"12345"}, "6"},
        {{"\n\n"}, {"", ""}, ""},
    };
    for (const Case& c : cases) {
        std::string rest;
        EXPECT_EQ(linesOf(c.reads, &rest), c.lines) << ::testing::PrintToString(c.reads);
        EXPECT_EQ(rest, c.rest) << ::testing::PrintToString(c.reads);
    }
}

TEST(UnreadBytes, TheLastLineWithoutItsEndIsTakenOnce) {
    UnreadBytes unread = {};
    appendRead(unread, "7 8", 3);
    std::string line;
    // Without a line end takeLine leaves the bytes in place, and takeLastLine can still hand them
    // over.
    EXPECT_FALSE(takeLine(unread, &line));
    ASSERT_TRUE(takeLastLine(unread, &line));
    EXPECT_EQ(line, "7 8");
    EXPECT_FALSE(takeLastLine(unread, &line));
}


// A line longer than the limit is kept cut to it and the rest of it never
// reaches the next line, wherever the reads end.
TEST(UnreadBytes, ALineLongerThanTheLimitIsCutAndItsRestDropped) {
    const std::string longLine(kLineLimit + 10, 'x');
    const std::string kept(kLineLimit, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {"in one read", {longLine + "\r\nnext\n"}},
        {"its end in a later read", {longLine, std::string(5000, 'y'), "yy\r", "\nnext\n"}},
        {"exactly at the limit, then more", {kept, "zz\nnext\n"}},
    };
    for (const Case& c : cases) {
        std::string rest;
        std::vector<bool> cutShort;
        EXPECT_EQ(linesOf(c.reads, &rest, &cutShort), (std::vector<std::string>{kept, "next"})) << c.name;
        EXPECT_EQ(cutShort, (std::vector<bool>{true, false})) << c.name;
        EXPECT_EQ(rest, "") << c.name;
    }
    std::string rest;
    EXPECT_EQ(linesOf({kept + "\n"}, &rest), (std::vector<std::string>{kept})) << "a line of the limit is whole";
}

}  // namespace
