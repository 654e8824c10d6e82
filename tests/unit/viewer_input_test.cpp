// The viewer's trace reading in process: lines cut from bytes however they
// arrive, a follower on a file that grows, shrinks, is replaced or ends
// without its line end, the session index, the look back for the last
// session and the escaping of texts from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "trace_input.h"

namespace {

struct Taken {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> numbers;
};

TEST(LineReaderTest, LinesAreTheSameHoweverTheBytesAreCut) {
    const std::string longLine(kReadLineLimit + 1, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
        std::vector<std::uint64_t> numbers;
        std::uint64_t longLines;
        bool unfinished;
    };
    const Case cases[] = {
        {"plain", "a\nbb\n\nccc\n", {"a", "bb", "", "ccc"}, {1, 2, 3, 4}, 0, false},
        {"no last line end", "a\nbb", {"a"}, {1}, 0, true},
        {"a line at the limit is kept", std::string(kReadLineLimit, 'y') + "\nz\n",
         {std::string(kReadLineLimit, 'y'), "z"}, {1, 2}, 0, false},
        {"a longer line is skipped and counted", "a\n" + longLine + "\nb\n", {"a", "b"}, {1, 3}, 1, false},
        {"a longer line still being written", "a\n" + longLine, {"a"}, {1}, 1 - 1, true},
    };
    for (const Case& c : cases) {
        for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{65536}, c.bytes.size()}) {
            LineReader reader;
            Taken taken;
            std::vector<std::int64_t> offsets;
            for (std::size_t at = 0; at < c.bytes.size(); at += cut) {
                feedLines(reader, c.bytes.data() + at, std::min(cut, c.bytes.size() - at),
                          [&](const std::string& line, std::uint64_t number, std::int64_t offset) {
                              taken.lines.push_back(line);
                              taken.numbers.push_back(number);
                              offsets.push_back(offset);
                          });
                EXPECT_LE(reader.line.size(), kReadLineLimit) << c.name;
            }
            EXPECT_EQ(taken.lines, c.lines) << c.name << " in pieces of " << cut;
            EXPECT_EQ(taken.numbers, c.numbers) << c.name << " in pieces of " << cut;
            EXPECT_EQ(reader.longLines, c.longLines) << c.name;
            EXPECT_EQ(lineUnfinished(reader), c.unfinished) << c.name;
            EXPECT_EQ(reader.offset, static_cast<std::int64_t>(c.bytes.size())) << c.name;
            for (std::size_t at = 0; at < offsets.size(); ++at) {
                EXPECT_EQ(c.bytes.compare(static_cast<std::size_t>(offsets[at]), c.lines[at].size() + 1, c.lines[at] + "\n"), 0)
                    << c.name << ": the offset of line " << at;
            }
        }
    }
}

const char kHeader1[] = "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.000000000Z";
const char kHeader2[] = "#ZOR3DOF-TRACE 1 source=recorder started=2026-12-18T16:41:00.000000000Z";

struct SessionSeen {
    std::uint64_t number, lines, headerLine;
    std::int64_t length;
    std::string platforms, source;
};

std::vector<SessionSeen> indexText(const std::string& text, SessionIndex& index, std::vector<std::uint64_t>* badHeaders) {
    std::vector<SessionSeen> seen;
    auto keep = [&](const SessionSummary& s) {
        seen.push_back({s.number, s.lines, s.headerLine, s.length, s.platforms, s.header.source});
        EXPECT_EQ(text.compare(static_cast<std::size_t>(s.headerOffset), 14, "#ZOR3DOF-TRACE"), 0);
    };
    LineReader reader;
    feedLines(reader, text.data(), text.size(), [&](const std::string& line, std::uint64_t number, std::int64_t offset) {
        IndexStep step = indexLine(index, line, number, offset);
        if (step == kIndexBadHeader) badHeaders->push_back(number);
        if (step == kIndexNewSession && index.sessions > 1) keep(index.ended);
    });
    if (index.sessions > 0) keep(index.current);
    return seen;
}

TEST(SessionIndexTest, SessionsAreSummedUpAsTheirLinesGoBy) {
    const std::string start2 = "0.000000000 start_ZOR3DOF2(\"SIM\",\"2\",\"t\") -> 1\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<SessionSeen> sessions;
        std::uint64_t before;
        std::vector<std::uint64_t> badHeaders;
    };
    const Case cases[] = {
        {"one session", std::string(kHeader1) + "\n" + start2 + "1.500000000 getStatus_ZOR3DOF(1) -> 1\n",
         {{1, 2, 1, 1500000000, "2", "simulator"}}, 0, {}},
        {"two sessions, lines before the first, a bad line and a bad header",
         "junk\n" + std::string(kHeader1) + "\n" + start2 + "garbage\n#ZOR3DOF-TRACE 9 x\n" + kHeader2 +
             "\n0.000000000 start_ZOR3DOF() -> 1\n2.000000000 close_ZOR3DOF()\n",
         {{1, 2, 2, 0, "2", "simulator"}, {2, 2, 6, 2000000000, "1", "recorder"}}, 1, {5}},
        {"a session without lines", std::string(kHeader1) + "\n" + kHeader1 + "\n",
         {{1, 0, 1, 0, "?", "simulator"}, {2, 0, 2, 0, "?", "simulator"}}, 0, {}},
        {"no session", "a\nb\n", {}, 2, {}},
    };
    for (const Case& c : cases) {
        SessionIndex index;
        std::vector<std::uint64_t> badHeaders;
        std::vector<SessionSeen> seen = indexText(c.text, index, &badHeaders);
        ASSERT_EQ(seen.size(), c.sessions.size()) << c.name;
        for (std::size_t at = 0; at < seen.size(); ++at) {
            const SessionSeen& want = c.sessions[at];
            EXPECT_EQ(seen[at].number, want.number) << c.name;
            EXPECT_EQ(seen[at].lines, want.lines) << c.name << " session " << at + 1;
            EXPECT_EQ(seen[at].headerLine, want.headerLine) << c.name << " session " << at + 1;
            EXPECT_EQ(seen[at].length, want.length) << c.name << " session " << at + 1;
            EXPECT_EQ(seen[at].platforms, want.platforms) << c.name << " session " << at + 1;
            EXPECT_EQ(seen[at].source, want.source) << c.name << " session " << at + 1;
        }
        EXPECT_EQ(index.linesBeforeFirstHeader, c.before) << c.name;
        EXPECT_EQ(badHeaders, c.badHeaders) << c.name;
    }
}

// A file on disk, for the follower and the look back.
class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zor3dof-input-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/trace.txt";
        follower.path = path;
    }
    void TearDown() override {
        closeFollower(follower);
        std::remove(path.c_str());
        std::remove((path + ".new").c_str());
        rmdir(directory.c_str());
    }
    void write(const std::string& text, const char* mode = "ab") {
        FILE* file = std::fopen(path.c_str(), mode);
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // Follows until nothing more comes: the lines taken, and whether it restarted.
    std::vector<std::string> follow(bool* restarted = nullptr, std::size_t budget = 1 << 20) {
        std::vector<std::string> lines;
        bool again = false;
        for (int call = 0; call < 100; ++call) {
            if (!followTrace(follower, budget, [&](const std::string& line, std::uint64_t number, std::int64_t) {
                    lines.push_back(std::to_string(number) + ":" + line);
                })) {
                break;
            }
            if (follower.restarted) {
                again = true;
                lines.clear();
                continue;
            }
            if (!followerBehind(follower)) break;
        }
        if (restarted != nullptr) *restarted = again;
        return lines;
    }
    std::string directory;
    std::string path;
    TraceFollower follower;
};

using Lines = std::vector<std::string>;

TEST_F(TraceFileTest, TheFollowerReadsWhatIsNewAndStartsAgainOnAnotherFile) {
    EXPECT_TRUE(follow().empty()) << "no file yet";
    // Longer than the start kept to notice a rewrite: a shrink is seen by the size alone.
    const std::string one(300, '1');
    write(one + "\ntw");
    bool restarted = false;
    EXPECT_EQ(follow(&restarted), (Lines{"1:" + one}));
    EXPECT_TRUE(restarted) << "a file just opened is read from its start";
    EXPECT_EQ(follow(&restarted), Lines{}) << "a line without its end is not read";
    EXPECT_FALSE(restarted);
    write("o\nthree\n");
    EXPECT_EQ(follow(&restarted), (Lines{"2:two", "3:three"}));
    EXPECT_FALSE(restarted);

    struct Change {
        const char* name;
        void (*apply)(const std::string& path);
        Lines lines;
    };
    const Change changes[] = {
        {"it shrank",
         [](const std::string& p) {
             FILE* f = std::fopen(p.c_str(), "r+b");
             ASSERT_EQ(ftruncate(fileno(f), 301), 0);
             std::fclose(f);
         },
         {"1:" + std::string(300, '1')}},
        {"deleted and written anew",
         [](const std::string& p) {
             std::remove(p.c_str());
             FILE* f = std::fopen(p.c_str(), "wb");
             std::fputs("new one\nnew two\n", f);
             std::fclose(f);
         },
         {"1:new one", "2:new two"}},
        {"renamed over",
         [](const std::string& p) {
             FILE* f = std::fopen((p + ".new").c_str(), "wb");
             std::fputs("renamed\n", f);
             std::fclose(f);
             ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
         },
         {"1:renamed"}},
        {"rewritten in place, longer, with another start",
         [](const std::string& p) {
             FILE* f = std::fopen(p.c_str(), "r+b");
             std::fputs("Rewritten\nand more\n", f);
             std::fclose(f);
         },
         {"1:Rewritten", "2:and more"}},
    };
    for (const Change& change : changes) {
        change.apply(path);
        EXPECT_EQ(follow(&restarted), change.lines) << change.name;
        EXPECT_TRUE(restarted) << change.name;
        write("after\n");
        EXPECT_EQ(follow(&restarted), Lines{std::to_string(change.lines.size() + 1) + ":after"}) << change.name;
        EXPECT_FALSE(restarted) << change.name;
    }
}

TEST_F(TraceFileTest, TheFollowerReadsInStepsOfItsBudget) {
    std::string text;
    for (int line = 0; line < 1000; ++line) text += "line " + std::to_string(line) + "\n";
    write(text);
    std::vector<std::string> lines = follow(nullptr, 100);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.back(), "1000:line 999");
}

TEST_F(TraceFileTest, TheLastHeaderIsFoundFromTheEndAcrossSteps) {
    std::string filler;
    for (int line = 0; line < 200; ++line) filler += "0.000000000 getStatus_ZOR3DOF(1) -> 1\n";
    const std::string header = std::string(kHeader1) + "\n";
    struct Case {
        const char* name;
        std::string text;
        std::int64_t found;
    };
    const Case cases[] = {
        {"at the start", header + filler, 0},
        {"in the middle", filler + header + filler, static_cast<std::int64_t>(filler.size())},
        {"the last of two", header + filler + header + filler, static_cast<std::int64_t>(header.size() + filler.size())},
        {"none", filler, -1},
        {"a mark inside a line is no header", filler + "x" + header, -1},
    };
    for (const Case& c : cases) {
        write(c.text, "wb");
        TraceSource file;
        std::string error;
        ASSERT_EQ(traceSourceOpen(path.c_str(), &file, &error), kSourceOpened);
        for (std::size_t budget : {std::size_t{7}, std::size_t{13}, std::size_t{1} << 20}) {
            HeaderSearch search;
            for (int step = 0; step < 100000 && !search.done; ++step) {
                searchLastHeader(file, traceSourceSize(file), search, budget);
            }
            EXPECT_TRUE(search.done) << c.name;
            EXPECT_EQ(search.found, c.found) << c.name << " in steps of " << budget;
        }
        traceSourceClose(&file);
    }
}

TEST_F(TraceFileTest, OnlyARegularFileIsATrace) {
    TraceSource file;
    std::string error;
    EXPECT_EQ(traceSourceOpen(path.c_str(), &file, &error), kSourceMissing);
    EXPECT_EQ(traceSourceOpen((directory + "/no-folder/trace.txt").c_str(), &file, &error), kSourceMissing);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } refused[] = {{directory, "folder"}, {path, "FIFO"}, {"/dev/zero", "device"}};
    for (const auto& each : refused) {
        error.clear();
        EXPECT_EQ(traceSourceOpen(each.path.c_str(), &file, &error), kSourceUnusable) << each.path;
        EXPECT_NE(error.find(each.reason), std::string::npos) << error;
    }
}

}  // namespace
