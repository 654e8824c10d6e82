// zor3dof-plan: runs a test plan on the driver and reports a verdict per
// step, on the terminal and, when asked, as JUnit XML and an HTML page.
#include <cstdio>
#include <cstring>
#include <string>

#include "plan_file.h"
#include "plan_report.h"
#include "plan_run.h"
#include "plan_system.h"
#include "termbase.h"
#include "text_escape.h"
#include "text_file.h"
#include "utc_text.h"

namespace {

const char kUsage[] = "usage: zor3dof-plan [--junit FILE] [--html FILE] [--serial TEXT] [--dry-run] PLAN.toml\n";

struct Options {
    std::string planPath;
    std::string junitPath;
    std::string htmlPath;
    std::string serial;
    bool dryRun = false;
    bool help = false;
};

// False with the reason for arguments that cannot be used.
bool readOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::string* value = argument == "--junit"    ? &options->junitPath
                             : argument == "--html"   ? &options->htmlPath
                             : argument == "--serial" ? &options->serial
                                                      : nullptr;
        if (value != nullptr) {
            if (i + 1 >= argc) {
                *error = argument + " needs a value";
                return false;
            }
            *value = argv[++i];
        } else if (argument == "--dry-run") {
            options->dryRun = true;
        } else if (argument == "--help" || argument == "-h") {
            options->help = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            *error = "unknown option " + argument;
            return false;
        } else if (!options->planPath.empty()) {
            *error = "one plan at a time";
            return false;
        } else {
            options->planPath = argument;
        }
    }
    if (options->planPath.empty() && !options->help) {
        *error = "no plan given";
        return false;
    }
    return true;
}

// Writes the reports asked for; false when one could not be written.
bool writeReport(const char* kind, const std::string& path, const std::string& text) {
    std::string reason;
    if (writeTextFile(path, text, &reason)) return true;
    std::fprintf(stderr, "zor3dof-plan: %s report not written: %s: %s\n", kind, path.c_str(), reason.c_str());
    return false;
}

bool writeReports(const Options& options, const Plan& plan, const RunResult& result, const ReportContext& context) {
    bool written = true;
    if (!options.junitPath.empty()) {
        written = writeReport("JUnit", options.junitPath, junitReport(plan, result, context));
    }
    if (!options.htmlPath.empty()) {
        written = writeReport("HTML", options.htmlPath, htmlReport(plan, result, context)) && written;
    }
    return written;
}

const RunListener kTerminalListener = {printStartFailure, printStepWaits, printStepEnds};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!readOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zor3dof-plan: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Plan plan;
    if (!readPlan(options.planPath, &plan, &error)) {
        std::fprintf(stderr, "%s\n", terminalText(error).c_str());
        return 2;
    }
    if (options.dryRun) {
        printPlan(plan);
        return 0;
    }
    termbaseOpen();
    ReportContext context = {options.serial, hostName(), utcText(unixNanosecondsNow(), kUtcSeconds)};
    std::printf("plan %s: %zu step%s\n", terminalText(plan.name).c_str(), plan.steps.size(),
                plan.steps.size() == 1 ? "" : "s");
    RunResult result;
    runPlan(plan, kTerminalListener, &result);
    printSummary(result);
    bool written = writeReports(options, plan, result, context);
    termbaseFinish();
    return written && runVerdict(result) == Verdict::Pass ? 0 : 1;
}
