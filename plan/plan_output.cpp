/*
 * Checks the paths of the reports a run was asked for and later writes them. Both functions go
 * through asked, so they see the same outputs in the same order. checkOutputs stops at the first
 * path that clashes or cannot be used, while writeOutputs tries each output and reports failures
 * on stderr.
 */
#include "plan_output.h"

#include <cstdio>
#include <utility>

#include "run_report.h"
#include "text_file.h"

namespace {

struct Output {
    const char* what;
    // Points into the caller's PlanOutputs, which has to outlive the list. writeOutputs picks the
    // report by this address, so a copied string would not do.
    const std::string* path;
};

std::vector<Output> asked(const PlanOutputs& outputs) {
    std::vector<Output> list;
    for (Output output : {Output{"JUnit report", &outputs.junit}, Output{"HTML report", &outputs.html},
                          Output{"run record", &outputs.record}}) {
        if (!output.path->empty()) list.push_back(output);
    }
    return list;
}

}  // namespace

bool checkOutputs(const PlanOutputs& outputs, const std::vector<std::string>& inputs, std::string* error) {
    std::vector<std::pair<std::string, std::string>> seen;  // identity, what
    for (const std::string& input : inputs) {
        std::string ignored;
        seen.emplace_back(outputIdentity(input, &ignored), "an input");
    }
    for (const Output& output : asked(outputs)) {
        const std::string& path = *output.path;
        std::string identity = outputIdentity(path, error);
        // Refused before the comparison below, so an input whose identity came back empty cannot
        // match an output.
        if (identity.empty()) {
            *error = std::string(output.what) + " cannot be written: " + *error;
            return false;
        }
        for (const auto& [other, what] : seen) {
            if (other == identity) {
                *error = std::string(output.what) + " " + path + " is " + what + ": give each output a file of its own";
                return false;
            }
        }
        if (existsAndIsNotRegular(path)) {
            *error = std::string(output.what) + " cannot be written: " + path + " is not a regular file";
            return false;
        }
        if (!probeFolderOf(path, error)) {
            *error = std::string(output.what) + " cannot be written: " + path + ": " + *error;
            return false;
        }
        // Added once the path has passed, so an HTML report on the JUnit report's file is caught
        // at its own turn.
        seen.emplace_back(identity, std::string("the ") + output.what + "'s file too");
    }
    return true;
}

bool writeOutputs(const PlanOutputs& outputs, const RunRecord& record, const ReportPlot& plot, bool* recordWritten) {
    bool written = true;
    // Stays false when no record was asked for as well as when writing it failed.
    if (recordWritten) *recordWritten = false;
    for (const Output& output : asked(outputs)) {
        const std::string& path = *output.path;
        std::string text = output.path == &outputs.junit  ? junitReport(record)
                           : output.path == &outputs.html ? htmlReport(record, plot)
                                                          : runRecordJson(record);
        std::string reason;
        if (!writeTextFile(path, text, &reason)) {
            std::fprintf(stderr, "zor3dof-plan: %s not written: %s: %s\n", output.what, path.c_str(), reason.c_str());
            written = false;
        } else if (recordWritten && output.path == &outputs.record) {
            *recordWritten = true;
        }
    }
    return written;
}
