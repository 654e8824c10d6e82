// The phrases a run's reports share, from its record: the terminal's
// lines, the JUnit file and the page say a measurement, an answer, a
// repeated step and the park at the end in the same words.
#pragma once

#include <string>
#include <vector>

#include "run_record.h"

// A measured value as every report writes it: a whole number for an
// integer measure, six significant digits otherwise.
std::string measuredNumber(double value, bool integer);

// Seconds to the millisecond: "0.597".
std::string secondsFixed(double seconds);

// The action as a plan writes it: "motion = { frontal = 0.5, ... }",
// "command = 1", "no action".
std::string actionText(const RecordAction& action);

// The measure's key as a plan writes it ("axis1"), and whether the
// measurement is of how far it moved (a still limit, "axis1_moved").
std::string measureKey(const RecordMeasurement& measurement);
bool measuresMovement(const RecordMeasurement& measurement);

// A measurement's limits: "[0.49, 0.51]" or "{1, 2}"; "moves at most 0.01".
std::string limitsText(const RecordMeasurement& measurement);

// One measurement: the value that decided the verdict, the limits, the
// margin, the lowest and highest, since when it held to the end, and
// MARGINAL outside its inner band.
std::string measurementText(const RecordMeasurement& measurement);

// A motion test's figure: "gain_db@2Hz = -0.31 dB, limits [-1, 0.5]", with
// its lowest, highest and mean over a repeated block.
std::string figureText(const RecordMeasurement& figure);

// A motion test's response, one line a frequency ("2 Hz: gain -0.31 dB,
// phase -12.4 deg, ..."), a turn-around's deviations, a step response's figures.
std::vector<std::string> motionLines(const RecordStep& step);

// The settings the command line gave over the plan's, with their values:
// "platform 5, keep_going true"; "" for none.
std::string overridesText(const RunRecord& record);

// The operator's answer to a step: "asked "...": yes after 2.1 s".
std::string answerText(const RecordOperator& answer);

// A repeated step's iterations: "998 of 1000 iterations passed; the first
// to fail was iteration 17: ...".
std::string iterationsText(const RecordIterations& iterations);

// The park at the end in one line: "park: confirmed in 0.597 s".
std::string parkText(const RecordPark& park);

// How long the step took: for a step of a repeated block, all its
// iterations together.
double stepSeconds(const RecordStep& step);

// The step's measurements of its expectations, a line each (a motion
// test's measurements are its figures).
std::vector<std::string> measurementLines(const RecordStep& step);

// Steps of the run by verdict; a marginal step is counted as passed too,
// a station fault as erred.
struct VerdictCounts {
    int passed = 0, marginal = 0, failed = 0, erred = 0, skipped = 0, aborted = 0;
};
VerdictCounts verdictCounts(const RunRecord& record);

// Whether the run ended with the park at the end (sent on a started driver).
bool parkEndsTheRun(const RunRecord& record);
