// A reference unit's motion responses: every sweep of one run, by step
// name, as `zor3dof-results reference` exports them and a plan's
// `reference` reads them, so that a unit can be held to within a
// tolerance of its master.
#pragma once

#include <string>
#include <vector>

extern const char kMotionReferenceFormat[];  // "zor3dof-motion-reference"

struct ReferenceResponse {
    std::string step;  // the sweep step's name
    std::string dof;   // "heave", "pitch" or "roll"
    std::vector<double> hz;
    std::vector<double> gainDb;
    std::vector<double> phaseDeg;
};

struct MotionReference {
    std::string serial;
    std::string runId;
    std::string plan;
    std::vector<ReferenceResponse> responses;
};

std::string motionReferenceJson(const MotionReference& reference);

// Reads a reference file's text; false with one line in *error.
bool parseMotionReference(const std::string& text, MotionReference* reference, std::string* error);

// The reference's value at the frequency: linear in gain and phase against
// the logarithm of the frequency between its two nearest points; NaN
// outside its frequencies.
double referenceAt(const std::vector<double>& hz, const std::vector<double>& values, double at);
