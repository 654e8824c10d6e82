/*
 * Sorts timed values and labelled marks into a fixed number of equal time columns, so that the
 * memory depends on the columns and not on how much is added. Times are moved to unsigned numbers
 * in the same order, where spans cannot overflow. When a time falls outside, columnsCovering gives
 * wider columns, columnMap says where each old column goes, and seriesRemap and marksRemap move
 * the contents. Data should be added in time order, since the last value and the label changes
 * follow the order of the calls.
 */
#include "plot_columns.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kMaxShifted = std::numeric_limits<std::uint64_t>::max();

// Order-keeping map of int64 onto uint64: INT64_MIN is 0, INT64_MAX the largest.
std::uint64_t shifted(std::int64_t time) { return static_cast<std::uint64_t>(time) ^ kSignBit; }

// Undoes shifted in two halves so that neither cast leaves the range of int64: kSignBit gives 0,
// and 0 gives INT64_MIN.
std::int64_t unshifted(std::uint64_t value) {
    if (value >= kSignBit) return static_cast<std::int64_t>(value - kSignBit);
    return std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(value);
}

// Stops at the largest value instead of wrapping, which would put a far column's start before the
// left edge. The division tests for this before multiplying.
std::uint64_t product(std::uint64_t a, std::uint64_t b) {
    if (b != 0 && a > kMaxShifted / b) return kMaxShifted;
    return a * b;
}

std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > kMaxShifted - b ? kMaxShifted : a + b; }

// Beyond this every time fits in the columns.
std::uint64_t widestStep(int count) { return kMaxShifted / static_cast<std::uint64_t>(count) + 1; }

// The 1 added keeps the end of the span inside the last column and the step above 0: a span of 100
// in 10 columns gives a step of 11, and 100 / 11 is column 9.
std::uint64_t stepFor(std::uint64_t span, int count) {
    return std::min(widestStep(count), span / static_cast<std::uint64_t>(count) + 1);
}

std::uint64_t startOf(const TimeColumns& columns, int column) {
    return sum(columns.left, product(static_cast<std::uint64_t>(column), columns.step));
}

// from must hold the later values, because its last one replaces the other.
void mergeValues(ColumnValues& into, const ColumnValues& from) {
    if (!from.used) return;
    if (!into.used) {
        into = from;
        return;
    }
    into.low = std::min(into.low, from.low);
    into.high = std::max(into.high, from.high);
    into.last = from.last;
}

void mergeCell(MarkCell& into, const MarkCell& from) {
    if (from.count == 0) return;
    if (into.count == 0) {
        into = from;
        return;
    }
    // Also mixed where the two cells meet: "a" followed by "b" is mixed though each cell alone is
    // not.
    into.mixed = into.mixed || from.mixed || into.last != from.first;
    into.count += from.count;
    into.last = from.last;
}

}  // namespace

// Takes the two ends in either order and makes at least 2 columns, so callers must size their
// series by the returned count.
TimeColumns timeColumns(std::int64_t from, std::int64_t to, int count) {
    count = std::max(2, count);
    std::uint64_t low = shifted(std::min(from, to));
    std::uint64_t high = shifted(std::max(from, to));
    return {low, stepFor(high - low, count), count};
}

bool timeColumn(const TimeColumns& columns, std::int64_t time, int* column) {
    std::uint64_t at = shifted(time);
    // Tested first because the unsigned subtraction below would wrap. On false, *column keeps its
    // old value.
    if (at < columns.left) return false;
    std::uint64_t index = (at - columns.left) / columns.step;
    if (index >= static_cast<std::uint64_t>(columns.count)) return false;
    *column = static_cast<int>(index);
    return true;
}

std::int64_t columnStart(const TimeColumns& columns, int column) { return unshifted(startOf(columns, column)); }

// The end is not part of the column: it is where the next one starts, held at INT64_MAX when the
// columns reach that far.
std::int64_t columnEnd(const TimeColumns& columns, int column) { return unshifted(startOf(columns, column + 1)); }

TimeColumns columnsCovering(const TimeColumns& columns, std::int64_t time, bool exact) {
    int column = 0;
    if (timeColumn(columns, time, &column)) return columns;
    std::uint64_t at = shifted(time);
    std::uint64_t low = std::min(columns.left, at);
    // The last moment the present columns cover, so that the new ones still hold everything
    // already added.
    std::uint64_t high = std::max(at, sum(startOf(columns, columns.count - 1), columns.step - 1));
    std::uint64_t step = stepFor(high - low, columns.count);
    // Unless exact is asked, the step at least doubles, so times creeping past the right edge do
    // not force a remap each time. Ten columns of 11 from 0 end at 109; for 110 the exact step is
    // 12, the roomy one 22.
    if (!exact) step = std::max(step, std::min(widestStep(columns.count), product(columns.step, 2)));
    return {low, step, columns.count};
}

// Places each old column whole by its start, even if it spans two new ones. From step 11 to 22
// with the same left edge the map begins 0, 0, 1, 1. Starts outside go to the first or last
// column.
std::vector<int> columnMap(const TimeColumns& from, const TimeColumns& to) {
    std::vector<int> map(static_cast<std::size_t>(from.count));
    for (int column = 0; column < from.count; ++column) {
        std::uint64_t start = startOf(from, column);
        std::uint64_t index = start < to.left ? 0 : (start - to.left) / to.step;
        map[static_cast<std::size_t>(column)] =
            static_cast<int>(std::min<std::uint64_t>(index, static_cast<std::uint64_t>(to.count - 1)));
    }
    return map;
}

void seriesAdd(ColumnSeries& series, int column, double value) {
    // value != value holds for NaN alone, which would otherwise spoil low and high.
    if (value != value || column < 0 || static_cast<std::size_t>(column) >= series.size()) return;
    ColumnValues& c = series[static_cast<std::size_t>(column)];
    float v = static_cast<float>(value);
    if (!c.used) {
        c = {true, v, v, v, v};
        return;
    }
    c.low = std::min(c.low, v);
    c.high = std::max(c.high, v);
    c.last = v;
}

// series must point to at least count series, one for each value.
void seriesAddEach(ColumnSeries* series, const double* values, int count, int column) {
    for (int at = 0; at < count; ++at) seriesAdd(series[at], column, values[at]);
}

// Built apart and swapped in, since several old columns may merge into one. The map's entries are
// not checked: count must be that of the columns the map was made for.
void seriesRemap(ColumnSeries& series, const std::vector<int>& map, int count) {
    ColumnSeries moved(static_cast<std::size_t>(count));
    for (std::size_t column = 0; column < series.size() && column < map.size(); ++column) {
        mergeValues(moved[static_cast<std::size_t>(map[column])], series[column]);
    }
    series.swap(moved);
}

void marksReset(ColumnMarks& marks, int kinds, int count) {
    marks.kinds = kinds;
    marks.cells.assign(static_cast<std::size_t>(kinds) * static_cast<std::size_t>(count), MarkCell());
}

void marksAdd(ColumnMarks& marks, int column, int kind, std::string_view label) {
    // Cells lie column by column with the kinds side by side: with 4 kinds, column 3 and kind 1 is
    // cell 13. A negative column wraps here, but the test below returns before the index is used.
    std::size_t at =
        static_cast<std::size_t>(column) * static_cast<std::size_t>(marks.kinds) + static_cast<std::size_t>(kind);
    if (column < 0 || kind < 0 || kind >= marks.kinds || at >= marks.cells.size()) return;
    MarkCell& cell = marks.cells[at];
    if (cell.count == 0) {
        cell.first.assign(label.data(), label.size());
    } else if (label != cell.last) {
        cell.mixed = true;
    }
    // Written only when the label changes, so a repeated one costs no copy.
    if (cell.count == 0 || label != cell.last) cell.last.assign(label.data(), label.size());
    ++cell.count;
}

void marksRemap(ColumnMarks& marks, const std::vector<int>& map, int count) {
    std::size_t kinds = static_cast<std::size_t>(marks.kinds);
    std::vector<MarkCell> moved(kinds * static_cast<std::size_t>(count));
    // With no kinds there are no cells, so the loop ends before dividing by kinds.
    for (std::size_t at = 0; at < marks.cells.size() && at / kinds < map.size(); ++at) {
        std::size_t column = static_cast<std::size_t>(map[at / kinds]);
        mergeCell(moved[column * kinds + at % kinds], marks.cells[at]);
    }
    marks.cells.swap(moved);
}

// Merges cell by cell, with from as the later marks; sets of different sizes are left as they are.
void marksMerge(ColumnMarks& into, const ColumnMarks& from) {
    if (into.cells.size() != from.cells.size()) return;
    for (std::size_t at = 0; at < from.cells.size(); ++at) mergeCell(into.cells[at], from.cells[at]);
}

// Joins marks of one kind while their columns are at most gap apart: with a gap of 2, marks in
// columns 3, 5 and 9 make the runs 3 to 5 and 9 to 9.
std::vector<MarkRun> markRuns(const ColumnMarks& marks, int gap) {
    std::vector<MarkRun> runs;
    if (marks.kinds <= 0) return runs;
    int columns = static_cast<int>(marks.cells.size() / static_cast<std::size_t>(marks.kinds));
    for (int kind = 0; kind < marks.kinds; ++kind) {
        MarkRun run = {kind, -1, -1, 0, ""};
        MarkCell all;
        // Ends the run under way, if there is one. Four marks read "a (4)" when the labels agree
        // and "a and 3 more" when they differ; a single mark is just its label.
        auto close = [&]() {
            if (all.count == 0) return;
            run.count = all.count;
            run.label = all.count == 1 ? all.first
                        : all.mixed    ? all.first + " and " + std::to_string(all.count - 1) + " more"
                                       : all.first + " (" + std::to_string(all.count) + ")";
            runs.push_back(run);
            all = MarkCell();
        };
        for (int column = 0; column < columns; ++column) {
            const MarkCell& cell = marks.cells[static_cast<std::size_t>(column * marks.kinds + kind)];
            if (cell.count == 0) continue;
            if (all.count > 0 && column - run.lastColumn > gap) close();
            if (all.count == 0) run.firstColumn = column;
            run.lastColumn = column;
            mergeCell(all, cell);
        }
        // The last run of a kind has no later mark to close it.
        close();
    }
    // Stable, so runs starting in the same column stay in the order of their kinds.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const MarkRun& a, const MarkRun& b) { return a.firstColumn < b.firstColumn; });
    return runs;
}

// When nothing is used, *first is -1 and *last is left untouched, so read *last only on true.
bool seriesUsed(const ColumnSeries& series, int* first, int* last) {
    *first = -1;
    for (std::size_t column = 0; column < series.size(); ++column) {
        if (!series[column].used) continue;
        if (*first < 0) *first = static_cast<int>(column);
        *last = static_cast<int>(column);
    }
    return *first >= 0;
}

bool marksUsed(const ColumnMarks& marks, int* first, int* last) {
    *first = -1;
    // The test of kinds guards the division in the loop.
    for (std::size_t at = 0; marks.kinds > 0 && at < marks.cells.size(); ++at) {
        if (marks.cells[at].count == 0) continue;
        int column = static_cast<int>(at / static_cast<std::size_t>(marks.kinds));
        if (*first < 0) *first = column;
        *last = column;
    }
    return *first >= 0;
}
