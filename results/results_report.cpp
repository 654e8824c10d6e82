/*
 * Aggregates stored test runs into one ResultsReport and renders it as an HTML page, as plain text
 * or as CSV. buildResultsReport does the reading: it resets the report, counts yields from the
 * runs, sorts the step failures, collects the measured values per series and ends with the
 * frequency sweeps. findUnitPages may then add links to the latest units, so it has to run after
 * the build, which would wipe them. The renderers read the finished report and change nothing in
 * it. The counting relies on runs and responses arriving oldest first, because a later row
 * replaces what an earlier one of the same unit left.
 */
#include "results_report.h"

#include "response_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "report_page.h"
#include "run_record.h"
#include "svg_writer.h"
#include "text_escape.h"

namespace {

// An empty whole gives 0 instead of dividing by zero, so a group without units reports a yield of
// 0.
double fraction(long long part, long long whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

// NaN and infinities become an empty text, which leaves an empty cell in a table and an empty
// field in the CSV.
std::string number(double value, const char* format = "%.6g") {
    if (!std::isfinite(value)) return "";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An absent value and a non-finite one look the same in the output: both are empty.
std::string optionalNumber(const std::optional<double>& value, const char* format = "%.6g") {
    return value ? number(*value, format) : "";
}

// Days from 1970-01-01 to the given date, negative before it. The year is counted from March, so
// that a leap day falls at its end and the month lengths follow one formula. For 1970-01-01 the
// year becomes 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 +
// 135080 - 719468 is 0.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// Reads up to count characters as a decimal number and stops early at the end of the text. Nothing
// checks that they are digits, so the caller must give positions that hold some.
int digits(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count && i < text.size(); ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

// Seconds since 1970 from a text with the year at 0, month at 5, day at 8, hour at 11, minute at
// 14, second at 17 and milliseconds at 20. The separators between them are not looked at.
// "1970-01-02 00:00:01.500" gives 86401.5, and a text shorter than 23 characters gives 0.
double utcSeconds(const std::string& t) {
    if (t.size() < 23) return 0;
    const long long days =
        daysFromCivil(digits(t, 0, 4), static_cast<unsigned>(digits(t, 5, 2)), static_cast<unsigned>(digits(t, 8, 2)));
    return static_cast<double>(days * 86400 + digits(t, 11, 2) * 3600LL + digits(t, 14, 2) * 60LL + digits(t, 17, 2)) +
           digits(t, 20, 3) / 1000.0;
}

// Works in two passes: the first finds the extremes, which the second needs as its unit of scale.
// The capability figures stay unset when there are fewer than two values, no spread, or no limit
// to measure against.
ResultsStats resultsStats(const std::vector<double>& values, std::optional<double> low, std::optional<double> high) {
    ResultsStats s;
    for (double value : values) {
        // The first value sets both extremes, so that their initial values never take part in the
        // comparison.
        if (s.count == 0) s.lowest = s.highest = value;
        s.lowest = std::min(s.lowest, value);
        s.highest = std::max(s.highest, value);
        ++s.count;
    }
    // The sums run on the values divided by the largest of them, so that
    // no figure overflows however near a double's range they are; Welford's
    // running mean and sum of squares, so that values far from zero keep
    // their spread.
    double unit = std::max(std::fabs(s.lowest), std::fabs(s.highest));
    // Values that are all zero, or an extreme that is not finite, would make the scaling divide by
    // zero or by infinity; they are left unscaled.
    if (!(unit > 0) || !std::isfinite(unit)) unit = 1;
    double mean = 0, squares = 0;
    long long n = 0;
    for (double value : values) {
        const double scaled = value / unit;
        ++n;
        const double delta = scaled - mean;
        mean += delta / static_cast<double>(n);
        // Takes the distance from the mean before the update times the one after it, so the mean
        // must change between the two lines. For 2 and 4 the unit is 4 and the scaled values are
        // 0.5 and 1: the squares end at 0.125, the spread at 0.354 and the standard deviation at
        // 1.414.
        squares += delta * (scaled - mean);
    }
    s.mean = mean * unit;
    // One value has no sample deviation: the division below is by count less one.
    if (s.count < 2) return s;
    const double spread = std::sqrt(squares / static_cast<double>(s.count - 1));
    s.stddev = spread * unit;
    // With equal values the capability would be a division by zero, so Cp and Cpk stay unset.
    if (!(spread > 0)) return s;
    // In halves, as the limits' distance may be beyond a double's range.
    const double halfSpread = 1.5 * s.stddev;
    // Half the distance over three deviations equals the whole distance over six. With limits 9
    // and 11, mean 10.2 and deviation 0.2, Cp is (5.5 - 4.5) / 0.6 = 1.667. It needs both limits,
    // while Cpk makes do with one.
    if (low && high) s.cp = (*high / 2 - *low / 2) / (3 * s.stddev);
    if (high) s.cpk = (*high / 2 - s.mean / 2) / halfSpread;
    // Cpk is the smaller of the two sides; with no upper limit the lower side stands alone. In the
    // same example the upper side gives (5.5 - 5.1) / 0.3 = 1.333 and the lower (5.1 - 4.5) / 0.3
    // = 2, so Cpk is 1.333.
    if (low)
        s.cpk = std::min(s.cpk.value_or((s.mean / 2 - *low / 2) / halfSpread), (s.mean / 2 - *low / 2) / halfSpread);
    return s;
}

namespace {

// Units and their first and last verdicts, of one group of runs.
struct YieldCount {
    long long runs = 0;
    long long stationFaults = 0;
    // A serial gets an entry with its first run that was not a station fault, so the size of the
    // map is the number of units tested.
    std::unordered_map<std::string, std::pair<bool, bool>> units;  // serial: first passed, last passed
};

// A run the station's own fault ended tested no unit: it is counted apart.
void countRun(YieldCount* count, const ResultsRun& run) {
    ++count->runs;
    if (run.verdict == Verdict::StationFault) {
        ++count->stationFaults;
        return;
    }
    const bool passed = verdictPasses(run.verdict);
    auto found = count->units.find(run.serial);
    if (found == count->units.end()) count->units.emplace(run.serial, std::make_pair(passed, passed));
    else found->second.second = passed;
}

// Turns the verdict pairs into totals. A serial run at two stations is one unit in each station's
// group, so the units of the groups can add up to more than the report's total.
ResultsGroup groupOf(const YieldCount& count, const std::string& name) {
    ResultsGroup group;
    group.name = name;
    group.runs = count.runs;
    group.stationFaults = count.stationFaults;
    group.units = static_cast<long long>(count.units.size());
    for (const auto& unit : count.units) {
        group.firstPassed += unit.second.first ? 1 : 0;
        group.finalPassed += unit.second.second ? 1 : 0;
    }
    return group;
}

}  // namespace

// Links each latest unit to its page by file name alone, without opening any file. A folder that
// can't be read is no error: the loop ends and units without a match keep their page as it was.
void findUnitPages(ResultsReport* report, const std::string& folder) {
    std::map<std::string, std::string> pages;  // the run id's last 8 characters: the file's name
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        const std::string name = entry->path().filename().u8string();
        // A page's name ends in an underscore, 8 characters of the run id and ".html", which makes
        // 14 characters. The length is tested first because the other two tests count back from
        // the end.
        if (name.size() < 14 || name.compare(name.size() - 5, 5, ".html") != 0 || name[name.size() - 14] != '_')
            continue;
        // If two names share the same 8 characters, the one listed later takes the place.
        pages[name.substr(name.size() - 13, 8)] = name;
    }
    for (ResultsUnit& unit : report->latestUnits) {
        // A shorter id would make the subtraction below wrap round, as sizes are unsigned.
        if (unit.runId.size() < 8) continue;
        const auto found = pages.find(unit.runId.substr(unit.runId.size() - 8));
        if (found != pages.end()) unit.page = found->second;
    }
}

namespace {

// Each unit's latest response of every sweep, the rows coming oldest run first.
bool buildSweeps(ResultsDb* db, const ResultsFilter& filter, ResultsReport* report, std::string* error) {
    // The key's order, plan, then step index, then step name, is also the order in which the
    // sweeps reach the report.
    std::map<std::tuple<std::string, int, std::string>, ReportSweep> sweeps;
    // For each sweep, the serial's position in its list of units. Positions stay valid when that
    // vector grows, which pointers to its elements would not.
    std::map<std::tuple<std::string, int, std::string>, std::map<std::string, size_t>> unitOf;
    const bool read = resultsResponses(
        db, filter,
        [&](const ResultsResponse& r) {
            // Rows of any other axis are left out of the sweeps.
            if (r.axis != 0) return;
            const auto key = std::make_tuple(r.planName, r.stepIndex, r.stepName);
            ReportSweep& sweep = sweeps[key];
            sweep.planName = r.planName;
            sweep.stepIndex = r.stepIndex;
            sweep.stepName = r.stepName;
            auto& units = unitOf[key];
            auto found = units.find(r.serial);
            if (found == units.end()) {
                found = units.emplace(r.serial, sweep.units.size()).first;
                sweep.units.push_back(ReportSweepUnit());
            }
            ReportSweepUnit& unit = sweep.units[found->second];
            // The first row of another run empties the unit's curve, so no curve mixes points of
            // two runs. This is why the rows must come run by run and the oldest run first.
            if (unit.runKey != r.runKey) unit = {r.serial, r.runKey, {}, {}, {}};  // a later run of the unit
            unit.hz.push_back(r.hz);
            unit.gainDb.push_back(r.gainDb);
            unit.phaseDeg.push_back(r.phaseDeg);
            // The limits of the latest run that measured the frequency.
            auto at =
                std::find_if(sweep.frequencies.begin(), sweep.frequencies.end(),
                             [&](const ReportSweepFrequency& f) { return std::fabs(f.hz - r.hz) <= 1e-9 * r.hz; });
            // Frequencies count as the same within one part in 10^9, which is 0.000001 Hz at 1000
            // Hz, so that rounding in the stored numbers doesn't split one point into two rows.
            if (at == sweep.frequencies.end()) {
                sweep.frequencies.push_back(ReportSweepFrequency());
                at = sweep.frequencies.end() - 1;
                at->hz = r.hz;
            }
            at->gainLow = r.gainLow;
            at->gainHigh = r.gainHigh;
            at->phaseLow = r.phaseLow;
            at->phaseHigh = r.phaseHigh;
        },
        error);
    if (!read) return false;
    for (auto& [key, sweep] : sweeps) {
        // The list was filled in order of arrival; the plot and the table take it in rising
        // frequency.
        std::sort(sweep.frequencies.begin(), sweep.frequencies.end(),
                  [](const ReportSweepFrequency& a, const ReportSweepFrequency& b) { return a.hz < b.hz; });
        for (ReportSweepFrequency& f : sweep.frequencies) {
            for (const ReportSweepUnit& unit : sweep.units) {
                for (size_t k = 0; k < unit.hz.size(); ++k) {
                    // The same tolerance as when the frequencies were collected. A different one
                    // here could leave a point without the values that created it.
                    if (std::fabs(unit.hz[k] - f.hz) > 1e-9 * f.hz) continue;
                    // A response that is not finite stays out of the statistics but remains in the
                    // unit's curve. Gain and phase are filtered apart, so their counts at one
                    // frequency can differ.
                    if (std::isfinite(unit.gainDb[k])) f.gains.push_back(unit.gainDb[k]);
                    if (std::isfinite(unit.phaseDeg[k])) f.phases.push_back(unit.phaseDeg[k]);
                }
            }
            f.gain = resultsStats(f.gains, f.gainLow, f.gainHigh);
            f.phase = resultsStats(f.phases, f.phaseLow, f.phaseHigh);
        }
        report->sweeps.push_back(std::move(sweep));
    }
    return true;
}

}  // namespace

// Returns false as soon as one of the reads fails, and the report then holds what was built up to
// that point. The caller should use it only after true.
bool buildResultsReport(ResultsDb* db, const ResultsFilter& filter, ResultsReport* report, std::string* error) {
    *report = ResultsReport();
    report->filter = filter;
    std::vector<ResultsRun> runs;
    if (!resultsRuns(db, filter, &runs, error)) return false;
    report->runs = static_cast<long long>(runs.size());
    if (!runs.empty()) {
        // The first and last run in the list give the period, which holds because the list is
        // taken as sorted by time. With no runs both texts stay as the reset left them.
        report->firstStarted = runs.front().startedUtc;
        report->lastStarted = runs.back().startedUtc;
    }
    YieldCount everyRun;
    std::map<std::string, YieldCount> stations, plans;
    // Points into the vector of runs, which therefore must not grow, move or be cleared until the
    // latest units have been copied out.
    std::unordered_map<std::string, const ResultsRun*> latest;  // serial: its latest run
    std::unordered_map<long long, double> runTimes;
    runTimes.reserve(runs.size());
    for (const ResultsRun& run : runs) {
        countRun(&everyRun, run);
        countRun(&stations[run.station], run);
        countRun(&plans[run.planName], run);
        // A run ended by a station fault is no verdict on its unit, so it neither becomes the
        // unit's latest run nor gets a time.
        if (run.verdict == Verdict::StationFault) continue;
        // Each later run of a serial replaces the one before, so the last in the list stays.
        latest[run.serial] = &run;
        runTimes[run.key] = utcSeconds(run.startedUtc);
    }
    const ResultsGroup total = groupOf(everyRun, "");
    report->stationFaults = total.stationFaults;
    report->units = total.units;
    report->firstPassed = total.firstPassed;
    report->finalPassed = total.finalPassed;
    for (const auto& [name, count] : stations) report->byStation.push_back(groupOf(count, name));
    for (const auto& [name, count] : plans) report->byPlan.push_back(groupOf(count, name));
    std::vector<const ResultsRun*> lastRuns;
    lastRuns.reserve(latest.size());
    for (const auto& unit : latest) lastRuns.push_back(unit.second);
    // Newest first, by comparing the start texts as they are. The run key settles equal starts, as
    // the order out of the hash map is arbitrary.
    std::sort(lastRuns.begin(), lastRuns.end(), [](const ResultsRun* a, const ResultsRun* b) {
        return std::tie(a->startedUtc, a->key) > std::tie(b->startedUtc, b->key);
    });
    // Cutting after the sort keeps the newest units.
    if (lastRuns.size() > kLatestUnits) lastRuns.resize(kLatestUnits);
    for (const ResultsRun* run : lastRuns)
        report->latestUnits.push_back(
            {run->serial, verdictName(run->verdict), run->startedUtc, run->station, run->runId, ""});
    // The pointers into the runs have served their purpose by now, and the runs' memory is given
    // back before the values are read.
    runs.clear();
    runs.shrink_to_fit();

    if (!resultsStepFailures(db, filter, &report->failures, error)) return false;
    // Steps that stopped the most runs come first, and marginal passes only break ties: 2 failed
    // and 1 aborted go before 1 failed and 9 marginal. Full ties keep the order in which they were
    // read.
    std::stable_sort(report->failures.begin(), report->failures.end(),
                     [](const ResultsStepFailures& a, const ResultsStepFailures& b) {
                         return std::make_pair(a.failed + a.errors + a.aborted, a.marginal) >
                                std::make_pair(b.failed + b.errors + b.aborted, b.marginal);
                     });

    std::vector<ResultsSeries> series;
    // The series are read without the filter, so some may get no value from the runs selected;
    // those are dropped further down.
    if (!resultsSeries(db, &series, error)) return false;
    std::unordered_map<long long, size_t> place;
    std::vector<ReportSeries> all(series.size());
    for (size_t i = 0; i < series.size(); ++i) {
        all[i].series = series[i];
        place[series[i].key] = i;
    }
    const bool read = resultsValues(
        db, filter,
        [&](const ResultsValue& v) {
            auto found = place.find(v.seriesKey);
            if (found == place.end()) return;
            ReportSeries& s = all[found->second];
            const double time = runTimes[v.runKey];
            // The limits come from the latest run that measured the series, whatever the order of
            // the rows. The first value is always taken, as there is no earlier time to compare
            // with, and at equal times the later row wins.
            if (s.times.empty() || time >= s.limitsTime) {
                s.low = v.low;
                s.high = v.high;
                s.limitsTime = time;
            }
            // Values and times grow together: the chart over time pairs them by index.
            s.values.push_back(v.value);
            s.times.push_back(time);
        },
        error);
    if (!read) return false;
    for (ReportSeries& s : all) {
        // Leaving out empty series here is what lets the plots take the smallest and largest
        // element without a check.
        if (s.values.empty()) continue;
        // All values are judged by the latest limits, also those measured when other limits were
        // in force.
        s.stats = resultsStats(s.values, s.low, s.high);
        report->series.push_back(std::move(s));
    }
    std::sort(report->series.begin(), report->series.end(), [](const ReportSeries& a, const ReportSeries& b) {
        return std::tie(a.series.planName, a.series.stepIndex, a.series.measure) <
               std::tie(b.series.planName, b.series.stepIndex, b.series.measure);
    });
    // The sweeps come from a read of their own, so a failure there still makes the whole build
    // fail.
    return buildSweeps(db, filter, report, error);
}

namespace {

const double kPlotWidth = 420;
const double kPlotHeight = 180;
// Room at the left and the bottom for labels; the top and right edges keep 10. The drawing area
// thus runs from 30 to 410 across and from 10 to 150 down.
const double kMargin = 30;

struct Range {
    double from, to;
};

// What the plots of one series show: the values and the limits, with room.
// Distances are taken in halves, as two values near a double's range may
// be further apart than a double holds.
Range valueRange(const ReportSeries& s) {
    double from = s.stats.lowest, to = s.stats.highest;
    if (s.low) from = std::min(from, *s.low);
    if (s.high) to = std::max(to, *s.high);
    // A tenth of the half distance is 5 % of the range on each side: 9 to 11 becomes 8.9 to 11.1.
    // When all values are equal there is no distance, so the pad is 5 % of the value and at least
    // 1, which keeps the division in placeIn away from zero.
    const double pad = to > from ? (to / 2 - from / 2) * 0.1 : std::max(std::fabs(to) * 0.05, 1.0);
    const double most = std::numeric_limits<double>::max();
    return {std::max(from - pad, -most), std::min(to + pad, most)};
}

// Where the value lies in the range, 0 at its start and 1 at its end.
double placeIn(double value, Range range) { return (value / 2 - range.from / 2) / (range.to / 2 - range.from / 2); }

// The target may run backwards. Heights in an SVG grow downwards, so value axes go from the
// bottom, 150, to the top, 10: 5 in a range of 0 to 10 lands at 150 - 0.5 * 140 = 80.
double scale(double value, Range range, double from, double to) { return from + placeIn(value, range) * (to - from); }

// Vertical lines suit the histogram, where values run across; horizontal ones suit the chart over
// time, where they run upwards. A missing limit draws nothing.
void limitLines(std::string& svg, const ReportSeries& s, Range range, bool vertical) {
    for (const std::optional<double>& limit : {s.low, s.high}) {
        if (!limit) continue;
        if (vertical) {
            const double x = scale(*limit, range, kMargin, kPlotWidth - 10);
            svgLine(svg, x, 10, x, kPlotHeight - kMargin, "class=\"limit\" stroke=\"#c00\" stroke-width=\"2\"");
        } else {
            const double y = scale(*limit, range, kPlotHeight - kMargin, 10);
            svgLine(svg, kMargin, y, kPlotWidth - 10, y, "class=\"limit\" stroke=\"#c00\" stroke-width=\"2\"");
        }
    }
}

std::string histogram(const ReportSeries& s) {
    const Range range = valueRange(s);
    const int bins = 40;
    std::vector<long long> counts(bins, 0);
    for (double value : s.values) {
        // In a range of 0 to 10 the value 2.6 lies at 0.26, which times 40 bins is 10.4, so bin
        // 10. The clamp below catches a value at the very end of the range, which would come out
        // as bin 40.
        int bin = static_cast<int>(placeIn(value, range) * bins);
        counts[static_cast<size_t>(std::clamp(bin, 0, bins - 1))]++;
    }
    // At least 1, as the series has values, so the bar heights can be divided by it.
    const long long most = *std::max_element(counts.begin(), counts.end());
    std::string svg;
    svgBegin(svg, kPlotWidth, kPlotHeight, false);
    const double barWidth = (kPlotWidth - 10 - kMargin) / bins;
    for (int i = 0; i < bins; ++i) {
        if (counts[static_cast<size_t>(i)] == 0) continue;
        // The fullest bin takes the whole height of 140; with 20 values in it, a bin of 5 is 35
        // high.
        const double height = static_cast<double>(counts[static_cast<size_t>(i)]) / static_cast<double>(most) *
                              (kPlotHeight - kMargin - 10);
        svgRect(svg, kMargin + i * barWidth, kPlotHeight - kMargin - height, barWidth - 1, height,
                "class=\"bar\" fill=\"#4a7bb7\"");
    }
    // Drawn after the bars, because later SVG elements cover earlier ones.
    limitLines(svg, s, range, true);
    const double meanX = scale(s.stats.mean, range, kMargin, kPlotWidth - 10);
    svgLine(svg, meanX, 10, meanX, kPlotHeight - kMargin, "class=\"mean\" stroke=\"#222\" stroke-dasharray=\"4 3\"");
    svgLine(svg, kMargin, kPlotHeight - kMargin, kPlotWidth - 10, kPlotHeight - kMargin, "stroke=\"#888\"");
    svgText(svg, kMargin, kPlotHeight - 10, svgNumber(range.from, "%.4g"), "font-size=\"11\"");
    svgText(svg, kPlotWidth - 10, kPlotHeight - 10, svgNumber(range.to, "%.4g"),
            "font-size=\"11\" text-anchor=\"end\"");
    svgEnd(svg);
    return svg;
}

// A value axis: a tick and its value at round steps, four or so over the range.
void valueTicks(std::string& svg, Range range) {
    const double raw = (range.to - range.from) / 4;
    // A range whose length overflows a double gets neither ticks nor axis line.
    if (!(raw > 0) || !std::isfinite(raw)) return;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // Hides the function of the same name within this one.
    const double fraction = raw / magnitude;
    const double step = (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * magnitude;
    for (double value = std::ceil(range.from / step) * step; value <= range.to; value += step) {
        const double y = scale(value, range, kPlotHeight - kMargin, 10);
        svgLine(svg, kMargin - 4, y, kMargin, y, "class=\"value-tick\" stroke=\"#888\"");
        // Repeated adding can leave a tiny remainder where the tick should be zero; anything below
        // a millionth of a step is written as 0.
        svgText(svg, kMargin - 5, y + 3, svgNumber(std::fabs(value) < step / 1e6 ? 0.0 : value, "%.4g"),
                "font-size=\"9\" text-anchor=\"end\"");
    }
    svgLine(svg, kMargin, 10, kMargin, kPlotHeight - kMargin, "stroke=\"#888\"");
}

// Converts seconds back to a time at millisecond precision and keeps the first 16 characters of
// its text. The chart's middle label uses what follows the first 11 of these.
std::string dayOf(double seconds) {
    const auto moment =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    return recordUtcText(moment).substr(0, 16);
}

// The values over time as a band of each column's lowest to highest and a
// line of its mean: a drift shows however many runs there are.
std::string overTime(const ReportSeries& s) {
    const Range range = valueRange(s);
    const double first = *std::min_element(s.times.begin(), s.times.end());
    const double last = *std::max_element(s.times.begin(), s.times.end());
    const int columns = 120;
    struct Column {
        long long count = 0;
        double mean = 0, lowest = 0, highest = 0;
    };
    std::vector<Column> cells(columns);
    for (size_t i = 0; i < s.values.size(); ++i) {
        // When all values share one time there is no span to divide by, and they go to the middle
        // column. The latest value lies at 1, which would be column 120, so the clamp puts it into
        // 119.
        const double at = last > first ? (s.times[i] - first) / (last - first) : 0.5;
        Column& c = cells[static_cast<size_t>(std::clamp(static_cast<int>(at * columns), 0, columns - 1))];
        if (c.count == 0) c.lowest = c.highest = s.values[i];
        c.lowest = std::min(c.lowest, s.values[i]);
        c.highest = std::max(c.highest, s.values[i]);
        ++c.count;
        // A running mean: a sum of values near a double's range overflows.
        c.mean += s.values[i] / static_cast<double>(c.count) - c.mean / static_cast<double>(c.count);
    }
    std::string svg;
    svgBegin(svg, kPlotWidth, kPlotHeight, false);
    const double width = (kPlotWidth - 10 - kMargin) / columns;
    // The points of the mean line are collected while the bands are drawn and put out afterwards,
    // so that no band covers the line.
    std::string means;
    for (int i = 0; i < columns; ++i) {
        const Column& c = cells[static_cast<size_t>(i)];
        // A column without values adds no point, so the line runs straight across the gap.
        if (c.count == 0) continue;
        const double top = scale(c.highest, range, kPlotHeight - kMargin, 10);
        const double bottom = scale(c.lowest, range, kPlotHeight - kMargin, 10);
        // A column with a single value has no height of its own; at least 1 keeps it visible.
        svgRect(svg, kMargin + i * width, top, width, std::max(bottom - top, 1.0), "fill=\"#c9d7ea\"");
        svgPoint(means, kMargin + (i + 0.5) * width, scale(c.mean, range, kPlotHeight - kMargin, 10));
    }
    svgPolyline(svg, means, "class=\"drift\" fill=\"none\" stroke=\"#1d4f91\" stroke-width=\"1.5\"");
    limitLines(svg, s, range, false);
    valueTicks(svg, range);
    svgLine(svg, kMargin, kPlotHeight - kMargin, kPlotWidth - 10, kPlotHeight - kMargin, "stroke=\"#888\"");
    // Time ticks at the quarters, their times at the ends and the middle.
    for (int quarter = 0; quarter <= 4; ++quarter) {
        const double x = kMargin + (kPlotWidth - 10 - kMargin) * quarter / 4.0;
        svgLine(svg, x, kPlotHeight - kMargin, x, kPlotHeight - kMargin + 4, "class=\"time-tick\" stroke=\"#888\"");
    }
    svgText(svg, kMargin, kPlotHeight - 10, dayOf(first), "font-size=\"11\"");
    // A span of less than a minute gets no label in the middle.
    if (last - first >= 60) {
        svgText(svg, kMargin + (kPlotWidth - 10 - kMargin) / 2, kPlotHeight - 10, dayOf((first + last) / 2).substr(11),
                "font-size=\"11\" text-anchor=\"middle\"");
    }
    svgText(svg, kPlotWidth - 10, kPlotHeight - 10, dayOf(last), "font-size=\"11\" text-anchor=\"end\"");
    svgEnd(svg);
    return svg;
}

// A status or a code: whole numbers with no limits, which a table of the
// values read tells better than a histogram.
bool isCodeLike(const ReportSeries& s) {
    if (s.low || s.high) return false;
    std::map<double, long long> distinct;
    for (double value : s.values) {
        if (value != std::floor(value)) return false;
        if (++distinct[value] == 1 && distinct.size() > 20) return false;
    }
    return true;
}

// The ordered map lists the values from lowest to highest. Printing without decimals loses
// nothing, as isCodeLike has let whole numbers through alone.
std::string valueCounts(const ReportSeries& s) {
    std::map<double, long long> counts;
    for (double value : s.values) ++counts[value];
    std::string html = "<table class=\"value-counts\">\n<tr><th>Value</th><th>Times read</th></tr>\n";
    for (const auto& [value, count] : counts)
        html += "<tr><td>" + number(value, "%.0f") + "</td><td>" + std::to_string(count) + "</td></tr>\n";
    return html + "</table>";
}

// 1 of 3 gives "33.3 %", and 0 of 0 gives "0.0 %".
std::string percent(long long part, long long whole) { return number(100 * fraction(part, whole), "%.1f") + " %"; }

// Plain text, not yet escaped: the page passes it through markupText.
std::string seriesTitle(const ResultsSeries& s) {
    return s.planName + " / step " + std::to_string(s.stepIndex) + " " + s.stepName + " / " + s.measure +
           (s.unit.empty() ? "" : " (" + s.unit + ")");
}

std::string filterText(const ResultsFilter& f) {
    std::string text;
    if (!f.plan.empty()) text += " plan " + f.plan + ";";
    if (!f.station.empty()) text += " station " + f.station + ";";
    if (!f.since.empty()) text += " since " + f.since + ";";
    if (!f.until.empty()) text += " until " + f.until + ";";
    // Each part starts with a space and ends with a semicolon; the cut drops the first space and
    // the last semicolon. " plan A; station B;" becomes "plan A; station B".
    return text.empty() ? "all runs" : text.substr(1, text.size() - 2);
}

// A CSV field of text, quoted when it holds a separator, a quote or a line
// end. A text that a spreadsheet would take for a formula (it begins with
// '=', '+', '-', '@', a tab or a carriage return) is led by a "'", so that
// it shows as the text it is.
std::string csvField(const std::string& text) {
    const bool formula = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
    std::string field = formula ? "'" + text : text;
    // A field led by the "'" is put in double quotes even when it holds no separator: =1+1 comes
    // out as "'=1+1".
    if (!formula && field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    // Inside a quoted field a double quote is written twice.
    for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Title, id and column name go into the markup as they are, so they must be fixed texts; the group
// names go through pageCell.
std::string groupTable(const char* title, const char* id, const char* what, const std::vector<ResultsGroup>& groups) {
    std::string html = std::string("<h2>") + title + "</h2>\n<table id=\"" + id + "\">\n<tr><th>" + what +
                       "</th><th>Runs</th><th>Units</th><th>First-pass yield</th><th>Final yield</th>"
                       "<th>Station faults</th></tr>\n";
    for (const ResultsGroup& g : groups)
        html += "<tr>" + pageCell(g.name) + pageCell(std::to_string(g.runs)) + pageCell(std::to_string(g.units)) +
                pageCell(percent(g.firstPassed, g.units) + " (" + std::to_string(g.firstPassed) + ")") +
                pageCell(percent(g.finalPassed, g.units) + " (" + std::to_string(g.finalPassed) + ")") +
                pageCell(std::to_string(g.stationFaults)) + "</tr>\n";
    return html + "</table>\n";
}

// A file name as a relative URL: every byte but letters, digits and "-_."
// percent-encoded.
std::string urlPath(const std::string& name) {
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and a negative byte would print
    // as more than two hex digits. A space becomes %20, which with its end mark fills the four
    // characters of the buffer.
    for (unsigned char c : name) {
        const bool kept = std::isalnum(c) || c == '-' || c == '_' || c == '.';
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += kept ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    return out;
}

// Ten colours, after which they repeat: the eleventh unit is drawn like the first.
const char* const kUnitColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                    "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

// Spread is highest less lowest. A dash stands for a Cpk that could not be computed.
std::string statsCells(const ResultsStats& st) {
    return "<td>" + number(st.mean) + "</td><td>" + number(st.highest - st.lowest) + "</td><td>" + number(st.stddev) +
           "</td><td>" + (st.cpk ? number(*st.cpk, "%.3f") : std::string("-")) + "</td>";
}

std::string limitCell(const std::optional<double>& low, const std::optional<double>& high) {
    if (!low && !high) return "<td>none</td>";
    return "<td>" + (low ? number(*low) : std::string("none")) + " to " + (high ? number(*high) : std::string("none")) +
           "</td>";
}

// Every unit's response of each sweep over its limits, and per frequency
// the spread and capability across the units.
std::string sweepsHtml(const ResultsReport& r) {
    if (r.sweeps.empty()) return "";
    std::string html =
        "<h2>Frequency responses</h2>\n<p>Each unit's latest response of every sweep over the limits "
        "(green bands); per frequency the units' mean, spread (highest less lowest), standard deviation "
        "and Cpk of gain and phase.</p>\n";
    for (const ReportSweep& sweep : r.sweeps) {
        BodePlot plot;
        plot.title = sweep.planName + ": " + std::to_string(sweep.stepIndex) + ". " + sweep.stepName + " (" +
                     std::to_string(sweep.units.size()) + " unit" + (sweep.units.size() == 1 ? "" : "s") + ")";
        for (size_t u = 0; u < sweep.units.size(); ++u) {
            const ReportSweepUnit& unit = sweep.units[u];
            ResponseCurve c;
            // Curves are named while each has a colour of its own; beyond ten units the labels are
            // left empty.
            c.label = sweep.units.size() <= 10 ? unit.serial : "";
            c.colour = kUnitColours[u % std::size(kUnitColours)];
            c.width = 1.2;
            c.hz = unit.hz;
            c.gainDb = unit.gainDb;
            c.phaseDeg = unit.phaseDeg;
            plot.curves.push_back(c);
        }
        // NaN holds the place of a missing limit, so that the lists of limits stay as long as the
        // list of frequencies.
        const double none = std::numeric_limits<double>::quiet_NaN();
        for (const ReportSweepFrequency& f : sweep.frequencies) {
            plot.limits.hz.push_back(f.hz);
            plot.limits.gainLow.push_back(f.gainLow.value_or(none));
            plot.limits.gainHigh.push_back(f.gainHigh.value_or(none));
            plot.limits.phaseLow.push_back(f.phaseLow.value_or(none));
            plot.limits.phaseHigh.push_back(f.phaseHigh.value_or(none));
        }
        html +=
            "<div class=\"sweep\">\n" + bodePlotSvg(plot) +
            "<table class=\"sweep-figures\">\n<tr><th rowspan=\"2\">Hz</th><th rowspan=\"2\">Units</th>"
            "<th colspan=\"5\">Gain (dB)</th><th colspan=\"5\">Phase (deg)</th></tr>\n<tr><th>Limits</th><th>Mean</th>"
            "<th>Spread</th><th>Std dev</th><th>Cpk</th><th>Limits</th><th>Mean</th><th>Spread</th><th>Std dev</th>"
            "<th>Cpk</th></tr>\n";
        for (const ReportSweepFrequency& f : sweep.frequencies) {
            // The Units column shows the count of finite gains at this frequency, so it can be
            // lower than the number of units in the title.
            html += "<tr><td>" + number(f.hz) + "</td><td>" + std::to_string(f.gain.count) + "</td>" +
                    limitCell(f.gainLow, f.gainHigh) + statsCells(f.gain) + limitCell(f.phaseLow, f.phaseHigh) +
                    statsCells(f.phase) + "</tr>\n";
        }
        html += "</table>\n</div>\n";
    }
    return html;
}

const char kPageStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222}\ntable{border-collapse:collapse;margin:0.5em 0 1.5em}\n"
    "td,th{border:1px solid #bbb;padding:0.2em 0.6em;text-align:left}\nth{background:#f0f0f0}\n"
    ".figure{display:inline-block;margin:0 1em 1em 0;vertical-align:top}\n.series{margin-bottom:1.5em}\n";

// Why the park at the end was not confirmed, and in how many of its runs
// when not in all.
std::string parkWhyText(const ResultsStepFailures& f) {
    if (f.whyCount == f.failed) return f.why;
    return f.why + " (" + std::to_string(f.whyCount) + " of " + std::to_string(f.failed) + " runs)";
}

}  // namespace

// Builds the whole page in memory, from the summary and the yields down to the sweeps. Texts that
// come from the database are escaped on the way in.
std::string resultsReportHtml(const ResultsReport& r) {
    std::string html = pageHead("Test results", kPageStyle) + "<h1>Test results</h1>\n";
    // The period is shown only when runs were found, as the start texts have no meaning otherwise.
    html += "<p>" + markupText(filterText(r.filter)) +
            (r.runs ? ": " + markupText(r.firstStarted) + " to " + markupText(r.lastStarted) : std::string()) +
            "</p>\n";
    html +=
        "<table id=\"summary\">\n<tr><th>Runs</th>" + pageCell(std::to_string(r.runs)) + "</tr>\n<tr><th>Units</th>" +
        pageCell(std::to_string(r.units)) + "</tr>\n<tr><th>Station faults (runs in no yield)</th>" +
        pageCell(std::to_string(r.stationFaults)) + "</tr>\n<tr><th>First-pass yield</th>" +
        pageCell(percent(r.firstPassed, r.units) + " (" + std::to_string(r.firstPassed) + ")") +
        "</tr>\n<tr><th>Final yield</th>" +
        pageCell(percent(r.finalPassed, r.units) + " (" + std::to_string(r.finalPassed) + ")") + "</tr>\n</table>\n";
    html += groupTable("Yield per station", "by-station", "Station", r.byStation);
    html += groupTable("Yield per plan", "by-plan", "Plan", r.byPlan);
    html += "<h2>Failures per step</h2>\n";
    if (r.failures.empty()) {
        html += "<p>No step failed or passed as marginal.</p>\n";
    } else {
        html +=
            "<table id=\"failures\">\n<tr><th>Plan</th><th>Step</th><th>Failed</th><th>Errors</th><th>Aborted</th>"
            "<th>Marginal</th></tr>\n";
        for (const ResultsStepFailures& f : r.failures)
            html += "<tr>" + pageCell(f.planName) +
                    pageCell((f.stepIndex > 0 ? std::to_string(f.stepIndex) + " " : std::string()) + f.stepName +
                             (f.why.empty() ? "" : ": " + parkWhyText(f))) +
                    pageCell(std::to_string(f.failed)) + pageCell(std::to_string(f.errors)) +
                    pageCell(std::to_string(f.aborted)) + pageCell(std::to_string(f.marginal)) + "</tr>\n";
        html += "</table>\n";
    }
    html +=
        "<h2>Latest units</h2>\n<table id=\"latest\">\n<tr><th>Serial</th><th>Verdict</th><th>Started</th>"
        "<th>Station</th></tr>\n";
    for (const ResultsUnit& unit : r.latestUnits) {
        // The link is the bare file name, so it resolves when the report lies in the same folder
        // as the unit pages. A unit for which no page was found shows its serial as plain text.
        const std::string serial = unit.page.empty() ? markupText(unit.serial)
                                                     : "<a href=\"" + markupText(urlPath(unit.page)) + "\">" +
                                                           markupText(unit.serial) + "</a>";
        html += "<tr><td>" + serial + "</td>" + pageCell(unit.verdict) + pageCell(unit.startedUtc) +
                pageCell(unit.station) + "</tr>\n";
    }
    html += "</table>\n";
    html += "<h2>Measurements</h2>\n";
    for (const ReportSeries& s : r.series) {
        const ResultsStats& st = s.stats;
        html += "<div class=\"series\">\n<h3>" + markupText(seriesTitle(s.series)) + "</h3>\n<p>n " +
                std::to_string(st.count) + ", mean " + number(st.mean) + ", standard deviation " + number(st.stddev) +
                ", limits " + (s.low ? number(*s.low) : std::string("none")) + " to " +
                (s.high ? number(*s.high) : std::string("none")) + ", Cp " +
                (st.cp ? number(*st.cp, "%.3f") : std::string("-")) + ", Cpk " +
                (st.cpk ? number(*st.cpk, "%.3f") : std::string("-")) + "</p>\n";
        // The left figure depends on the kind of series; the chart over time follows in both
        // cases.
        html += "<div class=\"figure\">" + (isCodeLike(s) ? valueCounts(s) : histogram(s)) +
                "</div><div class=\"figure\">" + overTime(s) + "</div>\n</div>\n";
    }
    html += sweepsHtml(r);
    return html + pageEnd();
}

std::string resultsFilterText(const ResultsFilter& filter) { return filterText(filter); }

// The first line is always given; whole adds the groups and the failing steps. Measurements and
// sweeps do not appear in this form.
std::string resultsReportText(const ResultsReport& r, bool whole) {
    char line[200];
    std::snprintf(line, sizeof line, "%lld runs of %lld units: first-pass yield %.1f %%, final yield %.1f %%", r.runs,
                  r.units, 100 * fraction(r.firstPassed, r.units), 100 * fraction(r.finalPassed, r.units));
    std::string text = line;
    // Mentioned when there are any, because these runs are in the run count but in neither yield.
    if (r.stationFaults > 0) text += "; " + std::to_string(r.stationFaults) + " station faults, in no yield";
    text += "\n";
    if (!whole) return text;
    // Names go through terminalText, as they come from the database and are printed as they stand.
    const auto groups = [&](const char* title, const std::vector<ResultsGroup>& list) {
        text += title;
        for (const ResultsGroup& g : list)
            text += "  " + terminalText(g.name) + ": " + std::to_string(g.units) + " units, " + std::to_string(g.runs) +
                    " runs, first-pass yield " + percent(g.firstPassed, g.units) + ", final yield " +
                    percent(g.finalPassed, g.units) + ", " + std::to_string(g.stationFaults) + " station faults\n";
    };
    groups("per station:\n", r.byStation);
    groups("per plan:\n", r.byPlan);
    text += r.failures.empty() ? "no step failed or passed as marginal\n" : "failures per step:\n";
    for (const ResultsStepFailures& f : r.failures)
        text += "  " + terminalText(f.planName) + " / " +
                (f.stepIndex > 0 ? "step " + std::to_string(f.stepIndex) + " " : "") + terminalText(f.stepName) + ": " +
                std::to_string(f.failed) + " failed, " + std::to_string(f.errors) + " errors, " +
                std::to_string(f.aborted) + " aborted, " + std::to_string(f.marginal) + " marginal" +
                (f.why.empty() ? "" : "; " + terminalText(parkWhyText(f))) + "\n";
    return text;
}

// One table of 16 columns serves every section, so each row must hold 15 separators, with the
// unused fields left empty. Anyone adding a column has to change the comma runs in all the row
// builders below.
std::string resultsReportCsv(const ResultsReport& r) {
    std::string csv =
        "section,plan,step_index,step,measure,unit,count,failed,errors,value,mean,stddev,low,high,cp,cpk\n";
    const auto summary = [&](const char* name, const std::string& value) {
        // The figure's name goes into the measure column and its value into the value column, five
        // separators further on.
        csv += std::string("summary,,,,") + name + ",,,,," + value + ",,,,,,\n";
    };
    summary("runs", std::to_string(r.runs));
    summary("units", std::to_string(r.units));
    summary("station_faults", std::to_string(r.stationFaults));
    summary("first_pass_yield", number(fraction(r.firstPassed, r.units), "%.6f"));
    summary("final_yield", number(fraction(r.finalPassed, r.units), "%.6f"));
    const auto group = [&](const char* section, const ResultsGroup& g) {
        // Groups borrow columns: the name stands under measure, the units under count, units
        // without a final pass under failed, station faults under errors, the final yield under
        // value and the first-pass yield under mean.
        csv += std::string(section) + ",,,," + csvField(g.name) + ",," + std::to_string(g.units) + "," +
               std::to_string(g.units - g.finalPassed) + "," + std::to_string(g.stationFaults) + "," +
               number(fraction(g.finalPassed, g.units), "%.6f") + "," +
               number(fraction(g.firstPassed, g.units), "%.6f") + ",,,,,\n";
    };
    for (const ResultsGroup& g : r.byStation) group("station", g);
    for (const ResultsGroup& g : r.byPlan) group("plan", g);
    const auto steps = [&](const char* section, const ResultsStepFailures& f, long long count, long long failed,
                           long long errors) {
        csv += std::string(section) + "," + csvField(f.planName) + "," + std::to_string(f.stepIndex) + "," +
               csvField(f.stepName) + ",,," + std::to_string(count) + "," + std::to_string(failed) + "," +
               std::to_string(errors) + ",,,,,,,\n";
    };
    // One step can give up to three rows. With 2 failed, 1 error and 1 aborted it gives a
    // "failures" row with count 3 and an "aborted" row with count 1, whose failed and errors are
    // 0.
    for (const ResultsStepFailures& f : r.failures) {
        if (f.failed + f.errors > 0) steps("failures", f, f.failed + f.errors, f.failed, f.errors);
        if (f.aborted > 0) steps("aborted", f, f.aborted, 0, 0);
        if (f.marginal > 0) steps("marginal", f, f.marginal, 0, 0);
    }
    // The failed, errors and value columns stay empty here. Mean, deviation and limits carry nine
    // significant digits, more than the page shows, and missing limits or capabilities leave their
    // fields empty.
    for (const ReportSeries& s : r.series)
        csv += "measurement," + csvField(s.series.planName) + "," + std::to_string(s.series.stepIndex) + "," +
               csvField(s.series.stepName) + "," + csvField(s.series.measure) + "," + csvField(s.series.unit) + "," +
               std::to_string(s.stats.count) + ",,,," + number(s.stats.mean, "%.9g") + "," +
               number(s.stats.stddev, "%.9g") + "," + optionalNumber(s.low, "%.9g") + "," +
               optionalNumber(s.high, "%.9g") + "," + optionalNumber(s.stats.cp, "%.6f") + "," +
               optionalNumber(s.stats.cpk, "%.6f") + "\n";
    return csv;
}
