// zor3dof-plan: runs a test plan on the driver and reports a verdict per
// step, on the terminal and, when asked, as JUnit XML, an HTML page and a
// run record.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linked_driver.h"
#include "plan_file.h"
#include "plan_output.h"
#include "plan_record.h"
#include "plan_report.h"
#include "plan_run.h"
#include "plan_system.h"
#include "termbase.h"
#include "text_escape.h"
#include "utc_text.h"
#include "zor3dof_version.h"

namespace {

const char kUsage[] =
    "usage: zor3dof-plan [--junit FILE] [--html FILE] [--record FILE] [--serial TEXT] [--station NAME]\n"
    "                    [--operator NAME] [--verbose] [--dry-run] PLAN.toml\n"
    "       zor3dof-plan --version | --help\n";

struct Options {
    std::string planPath;
    PlanOutputs outputs;
    std::string serial;
    std::string station;
    std::string operatorName;
    bool verbose = false;
    bool dryRun = false;
    bool help = false;
    bool version = false;
};

std::string* valueOption(Options* options, const std::string& argument) {
    if (argument == "--junit") return &options->outputs.junit;
    if (argument == "--html") return &options->outputs.html;
    if (argument == "--record") return &options->outputs.record;
    if (argument == "--serial") return &options->serial;
    if (argument == "--station") return &options->station;
    if (argument == "--operator") return &options->operatorName;
    return nullptr;
}

bool* flagOption(Options* options, const std::string& argument) {
    if (argument == "--verbose") return &options->verbose;
    if (argument == "--dry-run") return &options->dryRun;
    if (argument == "--help" || argument == "-h") return &options->help;
    if (argument == "--version") return &options->version;
    return nullptr;
}

// False with the reason for arguments that cannot be used.
bool readOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (std::string* value = valueOption(options, argument)) {
            if (i + 1 >= argc) {
                *error = argument + " needs a value";
                return false;
            }
            *value = argv[++i];
        } else if (bool* flag = flagOption(options, argument)) {
            *flag = true;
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
    if (options->planPath.empty() && !options->help && !options->version) {
        *error = "no plan given";
        return false;
    }
    return true;
}

// Text for standard output that is all the program does: status 1 when it
// could not be written.
int printedOnly(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!readOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zor3dof-plan: %s\n%s", terminalText(error).c_str(), kUsage);
        return 2;
    }
    if (options.help) return printedOnly(kUsage);
    if (options.version) return printedOnly("zor3dof-plan " ZOR3DOF_VERSION "\n");
    Plan plan;
    if (!readPlan(options.planPath, &plan, &error)) {
        std::fprintf(stderr, "%s\n", terminalText(error).c_str());
        return 2;
    }
    if (!checkOutputs(options.outputs, {options.planPath}, &error)) {
        std::fprintf(stderr, "zor3dof-plan: %s\n", terminalText(error).c_str());
        return 2;
    }
    if (options.dryRun) {
        printPlan(plan);
        return printedOnly("");
    }
    termbaseOpen();
    ReportContext context;
    context.serial = options.serial;
    context.hostname = options.station.empty() ? hostName() : options.station;
    context.operatorName = options.operatorName;
    context.timestamp = utcText(unixNanosecondsNow(), kUtcSeconds);
    context.version = ZOR3DOF_VERSION;
    context.runId = newRunId();
    context.startedUtc = recordUtcText(std::chrono::system_clock::now());
    std::printf("plan %s: %zu step%s\n", terminalText(plan.name).c_str(), plan.steps.size(),
                plan.steps.size() == 1 ? "" : "s");
    TerminalListener terminal;
    terminal.verbose = options.verbose;
    RunResult result;
    runPlan(plan, linkedDriver(), steadyRunClock(), terminalListener(&terminal), &result);
    context.endedUtc = recordUtcText(std::chrono::system_clock::now());
    printRunEnd(&terminal, result);
    bool written = writeOutputs(options.outputs, plan, result, context);
    termbaseFinish();
    return written && runVerdict(result) == Verdict::Pass ? 0 : 1;
}
