// zor3dof-plan: runs a test plan on the driver and reports a verdict per
// step, on the terminal and, when asked, as JUnit XML, an HTML page and a
// run record; or, as a station, runs it on one unit after another.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "linked_driver.h"
#include "panel.h"
#include "plan_file.h"
#include "plan_operator.h"
#include "plan_output.h"
#include "plan_run.h"
#include "plan_station.h"
#include "plan_store.h"
#include "plan_terminal.h"
#include "record_host.h"
#include "termbase.h"
#include "text_escape.h"
#include "text_file.h"
#include "zor3dof_version.h"

namespace {

// Goes to standard output for --help and to standard error after arguments that cannot be used. A
// new option needs its place here as well as in valueOption or flagOption.
const char kUsage[] =
    "usage: zor3dof-plan [--junit FILE] [--html FILE] [--record FILE] [--serial TEXT] [OPTIONS] PLAN.toml\n"
    "       zor3dof-plan --station DIR [--panel [ADDRESS:]PORT] [OPTIONS] PLAN.toml\n"
    "       zor3dof-plan --version | --help\n"
    "options: [--db DB] [--station-name NAME] [--operator NAME] [--answers FILE] [--verbose] [--dry-run]\n"
    "         [--start A,B,C] [--platform ID] [--keep-going true|false] [--sample-ms MS]\n";

// Values are kept as the text given, and an empty text means the option was not given. Numbers and
// true or false are read later, in applyOverrides, once there is a plan to put them in.
struct Options {
    std::string planPath;
    PlanOutputs outputs;
    std::string serial;
    std::string stationFolder;
    std::string stationName;
    std::string operatorName;
    std::string answersPath;
    std::string database;
    std::string start;
    std::string platform;
    std::string keepGoing;
    std::string sampleMs;
    std::string panel;
    bool verbose = false;
    bool dryRun = false;
    bool help = false;
    bool version = false;
};

// Gives the address of the option's field, through which readOptions stores the value and also
// recognizes --db; null for an argument that takes no value.
std::string* valueOption(Options* options, const std::string& argument) {
    if (argument == "--junit") return &options->outputs.junit;
    if (argument == "--html") return &options->outputs.html;
    if (argument == "--record") return &options->outputs.record;
    if (argument == "--serial") return &options->serial;
    if (argument == "--station") return &options->stationFolder;
    if (argument == "--station-name") return &options->stationName;
    if (argument == "--operator") return &options->operatorName;
    if (argument == "--answers") return &options->answersPath;
    if (argument == "--db") return &options->database;
    if (argument == "--start") return &options->start;
    if (argument == "--platform") return &options->platform;
    if (argument == "--keep-going") return &options->keepGoing;
    if (argument == "--sample-ms") return &options->sampleMs;
    if (argument == "--panel") return &options->panel;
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
            // The next argument is taken as the value whatever it looks like: --serial --verbose
            // sets the serial to "--verbose". Only the end of the list counts as a missing value.
            if (i + 1 >= argc) {
                *error = argument + " needs a value";
                return false;
            }
            *value = argv[++i];
            // The process list shows the arguments to every user.
            if (value == &options->database) hideDatabasePassword(argv[i]);
        } else if (bool* flag = flagOption(options, argument)) {
            *flag = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            *error = "unknown option " + argument;
            return false;
        } else if (!options->planPath.empty()) {
            *error = "one plan at a time";
            return false;
        } else {
            // A lone "-" also ends up here, since an option needs at least one character after the
            // dash.
            options->planPath = argument;
        }
    }
    // Tested after the loop, so --help and --version work without a plan wherever they stand among
    // the arguments.
    if (options->planPath.empty() && !options->help && !options->version) {
        *error = "no plan given";
        return false;
    }
    bool reports = !options->outputs.junit.empty() || !options->outputs.html.empty() ||
                   !options->outputs.record.empty() || !options->serial.empty();
    if (!options->stationFolder.empty() && reports) {
        *error = "a station names each unit's files itself: --station takes no --junit, --html, --record or --serial";
        return false;
    }
    if (!options->panel.empty() && options->stationFolder.empty()) {
        *error = "--panel shows a station: it needs --station DIR";
        return false;
    }
    return true;
}

// low and high must lie within an int, as the value is cast to one. "12ab" is refused because
// strtol stops at the "a"; the empty text needs its own test, since there strtol gives 0 and stops
// at the end. *out is left as it was on false.
bool wholeNumber(const std::string& text, long low, long high, int* out) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

// The settings a station gives over the plan's own, each named in *overridden.
bool applyOverrides(const Options& options, Plan* plan, std::vector<std::string>* overridden, std::string* error) {
    if (!options.start.empty()) {
        std::vector<std::string> texts;
        std::size_t from = 0;
        for (std::size_t comma; (comma = options.start.find(',', from)) != std::string::npos; from = comma + 1) {
            texts.push_back(options.start.substr(from, comma - from));
        }
        // The loop adds a text only when it meets a comma, so the last one is added here.
        // "SIM,1,-" gives three; "SIM,1" gives two and is refused; "SIM,,-" gives three with an
        // empty one in the middle.
        texts.push_back(options.start.substr(from));
        if (texts.size() != 3) {
            *error = "--start takes three texts with commas between them: --start SIM,1,-";
            return false;
        }
        for (int i = 0; i < 3; ++i) plan->start[i] = texts[static_cast<std::size_t>(i)];
        // Set so that the start counts even for a plan that had none of its own.
        plan->hasStart = true;
        overridden->push_back("start");
    }
    if (!options.platform.empty()) {
        // The lowest int is written as a subtraction because 2147483648 by itself does not fit a
        // 32-bit long.
        if (!wholeNumber(options.platform, -2147483647L - 1, 2147483647L, &plan->platform)) {
            *error = "--platform takes a whole number";
            return false;
        }
        overridden->push_back("platform");
    }
    // Kept as text rather than a bool so that "not given" differs from false and leaves the plan's
    // own setting alone.
    if (!options.keepGoing.empty()) {
        if (options.keepGoing != "true" && options.keepGoing != "false") {
            *error = "--keep-going takes true or false";
            return false;
        }
        plan->keepGoing = options.keepGoing == "true";
        overridden->push_back("keep_going");
    }
    if (!options.sampleMs.empty()) {
        if (!wholeNumber(options.sampleMs, 1, 60000, &plan->sampleMs)) {
            *error = "--sample-ms takes a whole number from 1 to 60000";
            return false;
        }
        overridden->push_back("sample_ms");
    }
    return true;
}

// Text for standard output that is all the program does: status 1 when it
// could not be written.
int printedOnly(const char* text) {
    std::fputs(text, stdout);
    // Output is buffered, so a full disk or a closed pipe may show only at the flush. An empty
    // text still checks what was printed before it, which is how the dry run uses this after
    // printPlan.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// A station's folder must exist and take new files before the first unit.
bool checkStationFolder(const std::string& folder, std::string* error) {
    std::error_code failed;
    // Only a clear "not there" gets this message; when the question itself fails, the checks below
    // give the reason.
    if (!std::filesystem::exists(std::filesystem::u8path(folder), failed) && !failed) {
        *error = "the station's folder " + folder + " does not exist: make it first (mkdir " + folder + ")";
        return false;
    }
    std::string reason;
    // Both checks ask about a file's path, so they are given one inside the folder and not the
    // folder itself.
    if (outputIdentity(folder + "/unit", &reason).empty() || !probeFolderOf(folder + "/unit", &reason)) {
        // The reason may name the path itself: it is said once.
        if (reason.rfind(folder, 0) != 0) reason = folder + ": " + reason;
        *error = "the station's folder cannot take the units' files: " + reason;
        return false;
    }
    return true;
}

// The results database: a name the store takes, and none of its files the
// plan or the answers, which a new SQLite database would overwrite.
bool checkDatabase(const std::string& database, const std::vector<std::string>& inputs, std::string* error) {
    if (database.empty()) return true;
    if (!databaseNameUsable(database, error)) {
        *error = "--db: " + *error;
        return false;
    }
    for (const std::string& file : databaseFiles(database)) {
        std::string ignored;
        const std::string identity = outputIdentity(file, &ignored);
        for (const std::string& input : inputs) {
            // Identities are compared rather than names, so another spelling of the same path is
            // still caught. An empty identity must not match, or two files that could not be
            // identified would pass for one.
            if (!identity.empty() && identity == outputIdentity(input, &ignored)) {
                *error = "the results database " + database + " is an input: give it a file of its own";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Goes from what costs nothing to what touches the machine: arguments, plan, files, dry run,
// terminal, panel, and only then the run. It returns 2 when the arguments or the setup cannot be
// used, and for a single unit 1 when it does not pass or its reports are not written.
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
    UnitSetup setup;
    // The overrides go in after the plan is read, so that they replace the plan's own settings and
    // not the other way round.
    if (!readPlan(options.planPath, &plan, &error) || !applyOverrides(options, &plan, &setup.overrides, &error)) {
        // The messages of applyOverrides begin with the option's name and get the program's name
        // in front; the others are printed as readPlan gives them.
        std::fprintf(stderr, "%s%s\n", error.rfind("--", 0) == 0 ? "zor3dof-plan: " : "", terminalText(error).c_str());
        return 2;
    }
    std::vector<std::string> inputs = {options.planPath};
    if (!options.answersPath.empty()) inputs.push_back(options.answersPath);
    // Must run before the database's own files join the inputs just below, or the database would
    // match itself and be refused.
    bool usable = checkDatabase(options.database, inputs, &error);
    // The database is read and written: no report goes over its files.
    for (const std::string& file : databaseFiles(options.database)) inputs.push_back(file);
    if (usable) {
        usable = options.stationFolder.empty() ? checkOutputs(options.outputs, inputs, &error)
                                               : checkStationFolder(options.stationFolder, &error);
    }
    // Stands before the failed checks are reported, so a build without a database says so first.
    if (!options.database.empty() && !resultsDatabaseBuiltIn()) {
        std::fprintf(stderr,
                     "zor3dof-plan: --db: this build has no results database; write run records with --record "
                     "and import them with zor3dof-results\n");
        return 2;
    }
    // answersOperator gets its address further down, so it is declared here in main, where it
    // lasts for the whole run.
    AnswersFile answers;
    if (usable && !options.answersPath.empty()) usable = readAnswersFile(options.answersPath, &answers, &error);
    if (!usable) {
        std::fprintf(stderr, "zor3dof-plan: %s\n", terminalText(error).c_str());
        return 2;
    }
    // By now the plan, the outputs or station folder, the database and the answers have been
    // checked, but no terminal has been opened and the driver has not been asked for. The address
    // given with --panel is not read.
    if (options.dryRun) {
        printPlan(plan);
        return printedOnly("");
    }
    PanelAddress panelAddress;
    if (!options.panel.empty() && !parsePanelAddress(options.panel, &panelAddress, &error)) {
        std::fprintf(stderr, "zor3dof-plan: %s\n", terminalText(error).c_str());
        return 2;
    }
    termbaseOpen();
    // With --panel the operator can answer in a browser, and with --answers from the file, so only
    // a run with neither needs a terminal.
    if (planAsksTheOperator(plan) && options.answersPath.empty() && options.panel.empty() &&
        !termbaseInputIsTerminal()) {
        std::fprintf(stderr,
                     "zor3dof-plan: the plan asks the operator and standard input is not a terminal: "
                     "give the answers with --answers FILE, one line per question in order\n");
        return 2;
    }
    // The terminal's operator, the panel and the station all get this same object.
    OperatorInput input;
    setup.driver = linkedDriver();
    setup.clock = steadyRunClock();
    setup.stationName = options.stationName.empty() ? hostName() : options.stationName;
    setup.operatorName = options.operatorName;
    setup.verbose = options.verbose;
    setup.operatorApi = !options.answersPath.empty() ? answersOperator(&answers) : terminalOperator(&input);
    setup.database = options.database;
    if (!options.stationFolder.empty()) {
        // A station without --db keeps its results in its own folder; a single unit without it
        // goes on with an empty database name.
        if (setup.database.empty()) setup.database = stationDatabase(options.stationFolder);
        setup.unsentFolder = options.stationFolder;
    }
    StationPanel* panel = nullptr;
    if (!options.panel.empty()) {
        panel = openPanel(panelAddress, plan, options.stationFolder, setup, &error);
        if (panel == nullptr) {
            std::fprintf(stderr, "zor3dof-plan: %s\n", terminalText(error).c_str());
            return 2;
        }
        std::printf("panel: %s\n", terminalText(panelUrl(panel)).c_str());
        // Attached once the clock and the operator are set: attachPanel gets setup by address, and
        // assigning those fields afterwards could undo what it changed there.
        attachPanel(panel, &setup, &input);
    }
    int status = 0;
    if (!options.stationFolder.empty()) {
        status = runStation(plan, setup, options.stationFolder, &input);
        // Closed only after the last unit, while plan, setup and input still exist.
        closePanel(panel);
    } else {
        printOverrides(plan, setup.overrides);
        bool written = false;
        Verdict verdict = runUnit(plan, setup, options.outputs, options.serial, false, &written);
        // A passing unit still gives 1 when its reports could not be written, so a script that
        // looks only at the status does not miss the lost file.
        status = written && verdictPasses(verdict) ? 0 : 1;
    }
    termbaseFinish();
    return status;
}
