// Values over time thinned to one column per pixel of a plot's time axis.
// Each column keeps the first, lowest, highest and last value that fell in
// it, and marks are merged per column and kind, so a picture's size follows
// its width and not the number of samples. Pure code: no drawing, no I/O.
//
// Every int64 time is valid, however far outside the expected span or out
// of order: times are held shifted into unsigned 64 bits, where a time and
// the distance between two are exact, and a time outside the columns makes
// them wider instead of becoming an index out of range.
#ifndef ZOR3DOF_PLOT_PLOT_COLUMNS_H
#define ZOR3DOF_PLOT_PLOT_COLUMNS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TimeColumns {
    std::uint64_t left;  // the time at the left edge of column 0, shifted
    std::uint64_t step;  // nanoseconds per column, at least 1
    int count;           // at least 2
};

// At least two columns over [from, to] (swapped when to is before from).
TimeColumns timeColumns(std::int64_t from, std::int64_t to, int count);

// The column of the time; false when the time lies outside the columns.
bool timeColumn(const TimeColumns& columns, std::int64_t time, int* column);

// The time at the left edge of the column, and the one past its right edge,
// both held to the int64 range.
std::int64_t columnStart(const TimeColumns& columns, int column);
std::int64_t columnEnd(const TimeColumns& columns, int column);

// Columns that also cover the time, the same columns when they do already.
// Not exact: at least twice as wide, so that times that keep stepping out
// cost a number of rescales that grows with the log of the span. Exact: as
// narrow as will hold both.
TimeColumns columnsCovering(const TimeColumns& columns, std::int64_t time, bool exact);

// For each column of `from`, its column in `to` (which must cover it).
std::vector<int> columnMap(const TimeColumns& from, const TimeColumns& to);

struct ColumnValues {
    bool used = false;
    float first = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    float last = 0.0f;
};

// One curve: a ColumnValues per column.
using ColumnSeries = std::vector<ColumnValues>;

// NaN is no value and is left out; a column outside the series is ignored.
void seriesAdd(ColumnSeries& series, int column, double value);
// values[i] added to series[i] for `count` series side by side, in one call.
void seriesAddEach(ColumnSeries* series, const double* values, int count, int column);

// The series moved onto other columns through a columnMap; columns that
// meet in one are merged in column order.
void seriesRemap(ColumnSeries& series, const std::vector<int>& map, int count);

// Marks of one column and kind: how many, the first and last label, and
// whether their labels differ.
struct MarkCell {
    std::size_t count = 0;
    std::string first;
    std::string last;
    bool mixed = false;
};

// Marks of `kinds` kinds over the columns; cells[column * kinds + kind].
struct ColumnMarks {
    int kinds = 0;
    std::vector<MarkCell> cells;
};

void marksReset(ColumnMarks& marks, int kinds, int count);
void marksAdd(ColumnMarks& marks, int column, int kind, std::string_view label);
void marksRemap(ColumnMarks& marks, const std::vector<int>& map, int count);
// Adds the marks of `from` (same columns and kinds) to those of `into`.
void marksMerge(ColumnMarks& into, const ColumnMarks& from);

// Marks of one kind in columns no more than `gap` apart, as one run.
struct MarkRun {
    int kind;
    int firstColumn;
    int lastColumn;
    std::size_t count;
    std::string label;  // "label", "label (N)" when all alike, "label and N-1 more" when not
};

// The runs, in order of their first column and then of kind.
std::vector<MarkRun> markRuns(const ColumnMarks& marks, int gap);

// The first and last column with a value (or a mark); false when none has.
bool seriesUsed(const ColumnSeries& series, int* first, int* last);
bool marksUsed(const ColumnMarks& marks, int* first, int* last);

#endif
