// The plot's pixel columns in process: which column a time falls in, how
// the columns widen for a time outside them (to the limits of int64), what
// a column keeps of its values, and how marks merge per column and in runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plot_columns.h"

namespace {

// Table-driven checks of the arithmetic that turns nanosecond times into pixel columns. The first
// two tests build a TimeColumns from a span, look times up in it and widen it. The later ones work
// on values and marks held per column index, and two of them move these onto fewer columns through
// a map from old to new index. That map links the halves: columnMap derives one from two
// TimeColumns, while the remap tests write theirs by hand. Each test builds its own data, so no
// state passes between them.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSecond = 1000000000;

struct ColumnCase {
    const char* name;
    std::int64_t from;
    std::int64_t to;
    int count;
    std::int64_t time;
    int column;  // -1: outside
};

TEST(PlotColumns, ATimeFallsInOneColumnOrOutside) {
    // One second over 960 columns shows the rounding: 0 to 1000000000 holds 1000000001
    // nanoseconds, so a step rounded up to 1041667 puts the end at 1000000000 / 1041667 = 959, the
    // last column. Over all of int64 the step is likewise a little more than 2^64 / 960, which is
    // why zero falls just short of the middle, in 479 and not 480. Time 10 in column 1 with none
    // asked for means that at least two columns are made.
    const ColumnCase cases[] = {
        {"start", 0, 959, 960, 0, 0},
        {"one per nanosecond", 0, 959, 960, 500, 500},
        {"end", 0, 959, 960, 959, 959},
        {"past the end", 0, 959, 960, 960, -1},
        {"before the start", 0, 959, 960, -1, -1},
        {"far past", 0, kSecond, 960, 3000 * kSecond, -1},
        {"the limit past", 0, kSecond, 960, kMax, -1},
        {"the limit before", 0, kSecond, 960, kMin, -1},
        {"the last of a second", 0, kSecond, 960, kSecond, 959},
        {"swapped ends", kSecond, 0, 960, kSecond, 959},
        {"all of int64, lowest", kMin, kMax, 960, kMin, 0},
        {"all of int64, highest", kMin, kMax, 960, kMax, 959},
        {"all of int64, zero", kMin, kMax, 960, 0, 479},
        {"one column asked for", 5, 5, 1, 5, 0},
        {"no columns asked for", 0, 10, 0, 10, 1},
    };
    for (const ColumnCase& c : cases) {
        TimeColumns columns = timeColumns(c.from, c.to, c.count);
        int column = -1;
        bool inside = timeColumn(columns, c.time, &column);
        EXPECT_EQ(inside, c.column >= 0) << c.name;
        if (inside) {
            EXPECT_EQ(column, c.column) << c.name;
            EXPECT_LE(columnStart(columns, column), c.time) << c.name;
            // A column's end is exclusive, except where it is held at kMax: no later int64 exists,
            // so the highest time may equal the end of its own column.
            EXPECT_TRUE(c.time < columnEnd(columns, column) || columnEnd(columns, column) == kMax) << c.name;
        }
    }
}

struct CoverCase {
    const char* name;
    std::int64_t from;
    std::int64_t to;
    std::int64_t time;
    // True widens only as far as the time needs; otherwise the step at least doubles until it
    // nears its largest.
    bool exact;
};

TEST(PlotColumns, ColumnsWidenToHoldAnyTimeAndKeepWhatTheyHeld) {
    const CoverCase cases[] = {
        {"inside", 0, kSecond, kSecond / 2, false},
        {"far right", 0, kSecond / 1000, 3000 * kSecond, false},
        {"a little right, exact", 0, 5 * kSecond, 6 * kSecond, true},
        {"a little right", 0, 5 * kSecond, 6 * kSecond, false},
        {"left", 0, kSecond, -kSecond, false},
        {"the highest", 0, kSecond, kMax, false},
        {"the lowest", 0, kSecond, kMin, false},
        {"the lowest from the highest", kMax - 10, kMax, kMin, true},
        {"the highest from the lowest", kMin, kMin + 10, kMax, false},
    };
    for (const CoverCase& c : cases) {
        TimeColumns before = timeColumns(c.from, c.to, 960);
        TimeColumns after = columnsCovering(before, c.time, c.exact);
        int column = -1;
        ASSERT_TRUE(timeColumn(after, c.time, &column)) << c.name;
        // Asked of the old columns this time: a time they already hold must leave step and left
        // untouched.
        bool inside = timeColumn(before, c.time, &column);
        if (inside) {
            EXPECT_EQ(after.step, before.step) << c.name;
            EXPECT_EQ(after.left, before.left) << c.name;
            continue;
        }
        if (!c.exact) {
            // Doubling bounds how often columns can widen: from a step of 1, 54 doublings reach
            // 2^54. The cap is there because 960 columns of 2^54 nanoseconds already span 15/16 of
            // int64's range, so a step that large has no room left to double.
            EXPECT_GE(after.step, std::min<std::uint64_t>(2 * before.step, std::uint64_t{1} << 54)) << c.name;
        }
        EXPECT_TRUE(timeColumn(after, c.from, &column)) << c.name;
        EXPECT_TRUE(timeColumn(after, c.to, &column)) << c.name;
        std::vector<int> map = columnMap(before, after);
        ASSERT_EQ(map.size(), 960u);
        // A map that went backwards would mix up which value came first and last when columns
        // merge. Since it never falls, the two checks on its ends below bound every entry between
        // them.
        for (std::size_t at = 1; at < map.size(); ++at) EXPECT_LE(map[at - 1], map[at]) << c.name << " " << at;
        EXPECT_GE(map.front(), 0) << c.name;
        EXPECT_LT(map.back(), 960) << c.name;
    }
    // Exact widening leaves the old span filling nearly all of the new columns.
    TimeColumns exact = columnsCovering(timeColumns(0, 5 * kSecond, 960), 6 * kSecond, true);
    std::vector<int> map = columnMap(timeColumns(0, 5 * kSecond, 960), exact);
    // Five of six seconds is 960 * 5 / 6 = 800 columns, so old column 959 lands near 799, and 795
    // leaves room for rounding. A doubled step would put it near 479.
    EXPECT_GE(map.back(), 795);
}

struct ValuesCase {
    const char* name;
    std::vector<double> values;  // in the order they come, all in one column
    bool used;
    float first, low, high, last;
};

TEST(PlotColumns, AColumnKeepsItsFirstLowestHighestAndLastValue) {
    const ValuesCase cases[] = {
        {"none", {}, false, 0, 0, 0, 0},
        {"only NaN", {NAN, NAN}, false, 0, 0, 0, 0},
        {"one", {0.5}, true, 0.5f, 0.5f, 0.5f, 0.5f},
        {"a peak between", {0.5, 0.9, 0.1, 0.6}, true, 0.5f, 0.1f, 0.9f, 0.6f},
        {"NaN left out", {0.5, NAN, 0.7}, true, 0.5f, 0.5f, 0.7f, 0.7f},
        {"falling", {3, 2, 1}, true, 3, 1, 3, 1},
    };
    for (const ValuesCase& c : cases) {
        ColumnSeries series(4);
        for (double value : c.values) seriesAdd(series, 2, value);
        seriesAdd(series, -1, 1.0);  // outside: ignored
        seriesAdd(series, 4, 1.0);
        const ColumnValues& v = series[2];
        EXPECT_EQ(v.used, c.used) << c.name;
        EXPECT_FALSE(series[0].used || series[1].used || series[3].used) << c.name;
        // The used flag alone tells an empty column from one that holds zeros, so the four numbers
        // are not compared here.
        if (!c.used) continue;
        // Values go in as doubles yet equal the float literals exactly, so a column keeps them
        // rounded to float: 0.9 becomes 0.9f.
        EXPECT_EQ(v.first, c.first) << c.name;
        EXPECT_EQ(v.low, c.low) << c.name;
        EXPECT_EQ(v.high, c.high) << c.name;
        EXPECT_EQ(v.last, c.last) << c.name;
    }
}

TEST(PlotColumns, ColumnsThatMeetMergeInColumnOrder) {
    ColumnSeries series(4);
    seriesAdd(series, 0, 0.5);
    seriesAdd(series, 0, 0.2);
    seriesAdd(series, 1, 0.9);
    seriesAdd(series, 1, 0.6);
    seriesAdd(series, 3, 0.4);
    // Columns 0 and 1 meet in new column 0: first comes from the left one (0.5), last from the
    // right one (0.6), low and high from both together (0.2 and 0.9). Old column 2 is empty and
    // must not supply a first value for new column 1, whose 0.4 comes from old column 3.
    seriesRemap(series, {0, 0, 1, 1}, 2);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].first, 0.5f);
    EXPECT_EQ(series[0].low, 0.2f);
    EXPECT_EQ(series[0].high, 0.9f);
    EXPECT_EQ(series[0].last, 0.6f);
    EXPECT_TRUE(series[1].used);
    EXPECT_EQ(series[1].first, 0.4f);
}

struct Mark {
    int column;
    int kind;
    const char* label;
};

struct ExpectedRun {
    int kind;
    int first;
    int last;
    std::size_t count;
    const char* label;
};

struct MarksCase {
    const char* name;
    std::vector<Mark> marks;
    std::vector<ExpectedRun> runs;
};

TEST(PlotColumns, MarksMergePerColumnAndIntoRunsOfOneKind) {
    // A label is the first mark's text, with a count when all are alike, else with the number of
    // the others. A repeat of the first text counts among those others, so a, b, a gives "a and 2
    // more".
    const MarksCase cases[] = {
        {"one", {{5, 0, "park"}}, {{0, 5, 5, 1, "park"}}},
        {"alike in one column", {{5, 0, "park"}, {5, 0, "park"}, {5, 0, "park"}}, {{0, 5, 5, 3, "park (3)"}}},
        {"different in one column",
         {{5, 1, "speed 1"}, {5, 1, "speed 2"}, {5, 1, "speed 3"}},
         {{1, 5, 5, 3, "speed 1 and 2 more"}}},
        {"alike, a few columns apart", {{5, 0, "park"}, {8, 0, "park"}}, {{0, 5, 8, 2, "park (2)"}}},
        {"too far apart", {{5, 0, "park"}, {9, 0, "park"}}, {{0, 5, 5, 1, "park"}, {0, 9, 9, 1, "park"}}},
        {"different columns, different labels", {{5, 1, "a"}, {6, 1, "b"}}, {{1, 5, 6, 2, "a and 1 more"}}},
        {"the same label back", {{5, 1, "a"}, {5, 1, "b"}, {6, 1, "a"}}, {{1, 5, 6, 3, "a and 2 more"}}},
        {"kinds apart, by column", {{7, 0, "park"}, {5, 1, "speed 1"}, {7, 2, "clamped"}},
         {{1, 5, 5, 1, "speed 1"}, {0, 7, 7, 1, "park"}, {2, 7, 7, 1, "clamped"}}},
        {"a kind out of range", {{5, 3, "x"}, {-1, 0, "y"}, {20, 0, "z"}}, {}},
    };
    for (const MarksCase& c : cases) {
        ColumnMarks marks;
        // Valid kinds are 0 to 2 and valid columns 0 to 19, so each mark of the last case is out
        // by one and is dropped.
        marksReset(marks, 3, 20);
        for (const Mark& mark : c.marks) marksAdd(marks, mark.column, mark.kind, mark.label);
        // The 3 is the largest distance between columns that still joins a run: 5 and 8 join, 5
        // and 9 do not. Runs come ordered by first column, then by kind.
        std::vector<MarkRun> runs = markRuns(marks, 3);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (std::size_t at = 0; at < runs.size(); ++at) {
            const ExpectedRun& want = c.runs[at];
            EXPECT_EQ(runs[at].kind, want.kind) << c.name << " " << at;
            EXPECT_EQ(runs[at].firstColumn, want.first) << c.name << " " << at;
            EXPECT_EQ(runs[at].lastColumn, want.last) << c.name << " " << at;
            EXPECT_EQ(runs[at].count, want.count) << c.name << " " << at;
            EXPECT_EQ(runs[at].label, want.label) << c.name << " " << at;
        }
    }
}

TEST(PlotColumns, MarksMovedOntoWiderColumnsMergeAndKeepTheirCount) {
    ColumnMarks marks;
    marksReset(marks, 2, 8);
    marksAdd(marks, 0, 0, "park");
    marksAdd(marks, 1, 0, "park");
    marksAdd(marks, 1, 1, "speed 1");
    marksAdd(marks, 6, 1, "speed 2");
    // Old columns 0 and 1 both become 0, so the two parks add up there, while old 6 becomes 3 and
    // stays apart from "speed 1" in column 0.
    marksRemap(marks, {0, 0, 1, 1, 2, 2, 3, 3}, 4);
    std::vector<MarkRun> runs = markRuns(marks, 0);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].label, "park (2)");
    EXPECT_EQ(runs[0].firstColumn, 0);
    EXPECT_EQ(runs[1].label, "speed 1");
    EXPECT_EQ(runs[2].label, "speed 2");
    EXPECT_EQ(runs[2].firstColumn, 3);

    ColumnMarks all;
    marksReset(all, 2, 4);
    marksAdd(all, 0, 0, "park");
    // Both sets have 2 kinds and, since the remap, 4 columns, so an index means the same in each.
    // Counts add up: 1 + 2 = 3.
    marksMerge(all, marks);
    EXPECT_EQ(markRuns(all, 0)[0].label, "park (3)");
}

}  // namespace
