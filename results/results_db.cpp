/*
 * Stores run records in a SQL database and reads them back for the reports, through an SqlEngine
 * chosen from the database's name. openDatabase gives a ResultsDb whose schema is at this
 * program's version, and the other calls work on that handle until resultsClose. A store goes
 * through storeTogether, where one transaction writes the runs and their digests, then the rows
 * that carry the runs' new keys. A key of 0 marks a run that was there already, and the later row
 * makers skip it. The readers turn a filter into numbered parameters and rows into plain structs
 * by column number.
 */
#include "results_db.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <thread>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "results_schema.h"
#include "results_sql.h"
#include "sha256.h"

// One open connection. Calls on the handle go through the engine, so both are set together in
// openDatabase; the handle stays null when opening failed, and resultsClose allows for that.
struct ResultsDb {
    const SqlEngine* engine = nullptr;
    void* handle = nullptr;
    std::string name;  // without a password, for messages
    // Series keys known to be committed, by seriesName.
    std::unordered_map<std::string, long long> seriesKeys;
};

namespace {

// The statements, each prepared once per connection under its number.
enum Statement {
    // The number names the prepared statement on its connection, so one number must go with one
    // SQL text. A statement whose text varies needs a number for each form, as the run inserts
    // have.
    kInsertSeries,
    kFindSeries,
    kSelectRuns,
    kSelectSteps,
    kSelectFailures,
    kSelectSeries,
    kSelectValues,
    kSelectRunPlans,
    kSelectDigests,
    kSelectResponses,
    kSelectGivens,
    kBegin,
    kCommit,
    // The multi-row inserts: one number per row count (SQLite prepares
    // the one of n rows as its number + n), so no other statement's number
    // may follow one of them.
    kInsertRunRows = 1000,
    // The bases stand 1000 apart to leave room for the row counts added to them: the run inserts
    // use 1001 to 1032, since one statement takes up to 32 runs.
    kInsertStepRows = 2000,
    kInsertMeasurementRows = 3000,
    kInsertResponseRows = 4000,
    kInsertDigestRows = 5000,
    kInsertGivenRows = 6000,
};

// Runs written by one statement each up to this many.
const size_t kRunsPerStatement = 32;

// Ends at VALUES: insertRunsSql adds one bracketed group for each run. The columns stand in the
// order of the array in addRun, and a new column must go to the same place in both.
const char kInsertRunHead[] =
    "INSERT INTO runs (run_id, record_version, serial, station, operator, plan_name, plan_path, plan_sha256,"
    " program_name, program_version, retest, overrides, start_texts, platform, sample_ms, started_utc, ended_utc,"
    " verdict, start_error, rumble_off, park_sent, park_confirmed, park_seconds, park_status, closed, park_sent_at_s,"
    " park_waited_s, park_why) VALUES ";
// The placeholder numbers are counted from this, so it must equal the number of columns named
// above. A full statement of 32 runs has 32 * 28 = 896 parameters.
const int kRunColumns = 28;
const char kStepTable[] =
    "steps (run_ref, position, step_index, name, verdict, start_s, end_s, summary, details, action_kind,"
    " action_values, driver_text, operator_kind, operator_text, operator_answer, operator_seconds, iterations_count,"
    " iterations_passed, iterations_first_failed, iterations_first_failure, repeat_block, repeat_name)";
const char kStepTypes[] = "LIITTDDTTTTTTTTDIIITIT";
// The array's size counts the closing zero byte, hence the - 1: 22 letters, 22 columns.
const int kStepColumns = sizeof kStepTypes - 1;
const char kInsertSeriesSql[] =
    "INSERT INTO series (plan_name, step_index, step_name, measure, unit) VALUES ($1, $2, $3, $4, $5)"
    " ON CONFLICT DO NOTHING";
// Run after the insert above with the same five parameters. An insert that met an existing series
// adds no row and so has no key to give back; this finds the key in both cases.
const char kFindSeriesSql[] =
    "SELECT id FROM series WHERE plan_name = $1 AND step_index = $2 AND step_name = $3 AND measure = $4 AND unit = $5";
// The series key stands for plan, step, measure and unit, so that these texts are not repeated in
// each measurement's row.
const char kMeasurementTable[] =
    "measurements (run_ref, step_position, position, series_ref, is_integer, value, low, high, allowed,"
    " margin, lowest, highest, mean, samples, held_at_s)";
const char kMeasurementTypes[] = "LIILIDDDTDDDDLD";
const char kDigestTable[] = "run_digests (run_id, record_sha256)";
const char kGivenTable[] = "operator_givens (run_ref, step_position, given)";
const char kGivenTypes[] = "LIT";
const char kSelectGivensSql[] = "SELECT step_position, given FROM operator_givens WHERE run_ref = $1";
const char kDigestTypes[] = "TT";
// The digests of runs looked up by one statement up to this many run ids:
// a batch's in one round trip.
const size_t kDigestsPerStatement = 512;
const int kMeasurementColumns = sizeof kMeasurementTypes - 1;

// step_position and position are places counted from 0 in the record, the step's among the steps
// and the point's in its sweep; frequency_hz is the measured point's own value.
const char kResponseTable[] =
    "responses (run_ref, step_position, position, axis, dof, frequency_hz, gain_db, phase_deg, residual, gain_low,"
    " gain_high, phase_low, phase_high)";
const char kResponseTypes[] = "LIIITDDDDDDDD";
const int kResponseColumns = sizeof kResponseTypes - 1;

// The filter's conditions on runs r, parameters $1 to $5; the queries of
// values leave out the runs of $6, the station fault's verdict.
#define RESULTS_RUN_FILTER \
    " (CAST($1 AS TEXT) IS NULL OR r.plan_name = $1) AND (CAST($2 AS TEXT) IS NULL OR r.station = $2) AND" \
    " (CAST($3 AS TEXT) IS NULL OR r.serial = $3) AND (CAST($4 AS TEXT) IS NULL OR r.started_utc >= $4) AND" \
    " (CAST($5 AS TEXT) IS NULL OR r.started_utc <= $5)"

// The casts give each parameter a type even when it is null, which PostgreSQL cannot work out from
// IS NULL alone. A null parameter switches its condition off. resultsRuns reads these columns by
// number, so a column put in the middle moves the ones after it there too.
const char kSelectRunsSql[] =
    "SELECT r.id, r.run_id, r.serial, r.plan_name, r.plan_sha256, r.program_version, r.station, r.operator,"
    " r.started_utc, r.ended_utc, r.verdict, r.start_error, r.retest, r.park_sent, r.park_confirmed, r.park_status,"
    " r.park_why, r.park_sent_at_s, r.park_waited_s FROM runs r WHERE" RESULTS_RUN_FILTER
    " ORDER BY r.started_utc, r.id";
const char kSelectStepsSql[] =
    "SELECT step_index, name, verdict, summary, driver_text, operator_answer, repeat_block, repeat_name FROM steps"
    " WHERE run_ref = $1"
    " ORDER BY position";
// The report reads the runs that match once, then the steps that did not
// pass (from their own index) and the measurements whole, and keeps the
// rows of those runs: no join or sort over millions of rows.
// A run the station's own fault ended measured the bench, not a unit.
const char kSelectRunPlansSql[] =
    "SELECT r.id, r.plan_name, r.park_sent, r.park_confirmed, r.verdict, r.park_why FROM runs r WHERE r.verdict <> $6"
    " AND" RESULTS_RUN_FILTER;
// The verdicts are written out here and must stay the texts that verdictText stores. A verdict
// added to this list also needs a case in resultsStepFailures, which counts what is not FAIL,
// ERROR or ABORTED as marginal.
const char kSelectFailuresSql[] =
    "SELECT run_ref, step_index, name, verdict FROM steps WHERE verdict IN ('FAIL', 'ERROR', 'ABORTED', 'MARGINAL')";
const char kSelectSeriesSql[] = "SELECT id, plan_name, step_index, step_name, measure, unit FROM series ORDER BY id";
// The order lets a reader build sweeps in one pass: runs oldest first, then a step's whole axis 0
// by rising point, then axis 1 and so on. A reader that starts over at each new run ends with the
// latest one.
const char kSelectResponsesSql[] =
    "SELECT r.id, r.serial, r.run_id, r.plan_name, r.started_utc, s.step_index, s.name, x.axis, x.frequency_hz,"
    " x.gain_db, x.phase_deg, x.residual, x.gain_low, x.gain_high, x.phase_low, x.phase_high, x.dof"
    " FROM responses x JOIN runs r ON r.id = x.run_ref JOIN steps s ON s.run_ref = x.run_ref AND"
    " s.position = x.step_position WHERE r.verdict <> $6 AND" RESULTS_RUN_FILTER
    " ORDER BY r.started_utc, r.id, x.step_position, x.axis, x.position";
// Takes no parameters: resultsValues drops the rows of runs outside the filter by their run_ref.
// Measurements without a value are left out here.
const char kSelectValuesSql[] =
    "SELECT run_ref, series_ref, value, low, high FROM measurements WHERE value IS NOT NULL";

using Json = nlohmann::json;

// Compact JSON. The replace handler puts a substitute character for bytes that are not valid
// UTF-8; the library's default would throw, and one bad byte in a text would end the whole store.
std::string jsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Truth values are kept as 1 and 0; the readers take every number but 0 as true.
SqlParam sqlBool(bool value) { return sqlInteger(value ? 1 : 0); }

// The names as texts a statement's parameter can point at, made once.
const std::string& verdictText(Verdict verdict) {
    // Static, because a parameter points at its text and does not own it: a temporary string would
    // be gone before the statement runs.
    static const std::string pass = verdictName(Verdict::Pass), fail = verdictName(Verdict::Fail),
                             erred = verdictName(Verdict::Error), skipped = verdictName(Verdict::Skipped),
                             aborted = verdictName(Verdict::Aborted), marginal = verdictName(Verdict::Marginal),
                             stationFault = verdictName(Verdict::StationFault);
    switch (verdict) {
        case Verdict::Pass: return pass;
        case Verdict::Fail: return fail;
        case Verdict::Error: return erred;
        case Verdict::Skipped: return skipped;
        case Verdict::Aborted: return aborted;
        case Verdict::Marginal: return marginal;
        case Verdict::StationFault: return stationFault;
    }
    // Reached only by a value outside the enum, which is stored as an error instead of leaving the
    // function without a result.
    return erred;
}

const std::string& answerText(OperatorAnswer answer) {
    static const std::string confirmed = operatorAnswerName(OperatorAnswer::Confirmed),
                             yes = operatorAnswerName(OperatorAnswer::Yes), no = operatorAnswerName(OperatorAnswer::No),
                             timeout = operatorAnswerName(OperatorAnswer::Timeout),
                             stopped = operatorAnswerName(OperatorAnswer::Stopped),
                             missing = operatorAnswerName(OperatorAnswer::Missing),
                             refused = operatorAnswerName(OperatorAnswer::Refused),
                             chosen = operatorAnswerName(OperatorAnswer::Chosen),
                             entered = operatorAnswerName(OperatorAnswer::Entered);
    switch (answer) {
        case OperatorAnswer::Confirmed: return confirmed;
        case OperatorAnswer::Yes: return yes;
        case OperatorAnswer::No: return no;
        case OperatorAnswer::Timeout: return timeout;
        case OperatorAnswer::Stopped: return stopped;
        case OperatorAnswer::Missing: return missing;
        case OperatorAnswer::Refused: return refused;
        case OperatorAnswer::Chosen: return chosen;
        case OperatorAnswer::Entered: return entered;
    }
    // As in verdictText, a value outside the enum still gets a text, here that of a missing
    // answer.
    return missing;
}

// A verdict as the database keeps it; Error for a text that names none.
Verdict verdictOfText(const std::string& text) {
    // Set first because the result of the lookup is not tested: a text it does not know is meant
    // to leave this value standing.
    Verdict verdict = Verdict::Error;
    verdictOfName(text, &verdict);
    return verdict;
}

SqlParam sqlOptionalInt(const std::optional<int>& value) { return value ? sqlInteger(*value) : sqlNull(); }

// Returns false in every case, so that a caller can report and give up in one statement. The
// message starts with the database's name, which has no password in it; a null error pointer is
// allowed.
bool fail(const ResultsDb* db, const std::string& what, std::string* error) {
    if (error) *error = db->name + ": " + what;
    return false;
}

// Rows to insert into one table, with the texts their parameters point at.
struct Rows {
    std::vector<SqlParam> params;
    std::deque<std::string> texts;  // stays in place as it grows
    // Rows added by the add functions. The digest and given rows in writeRuns are pushed straight
    // into params and leave this at 0, so they must be tested by params.
    size_t count = 0;

    // Takes over a text made for one row and gives a parameter that points at the kept copy. The
    // Rows must outlive the use of its params; a copy of a Rows would still point at the texts of
    // the first one.
    SqlParam keep(std::string text) {
        texts.push_back(std::move(text));
        return sqlText(texts.back());
    }
};

void addRun(Rows* rows, const RunRecord& r) {
    // Most parameters point into the record itself, so the records must stay alive and unchanged
    // until the rows are written.
    const RecordPark& park = r.end.park;
    // Before version 2 a record kept none of these; nor is a park not sent
    // sent at a time.
    const bool recorded = r.version >= 2;
    // A version 1 record gets null for sent-at, waited and why. A version 2 record whose park was
    // not sent gets null for the two times but keeps its why, empty or not.
    const bool timed = recorded && park.sent;
    const SqlParam row[] = {sqlText(r.runId),
                            sqlInteger(r.version),
                            sqlText(r.serial),
                            sqlText(r.station),
                            sqlText(r.operatorName),
                            sqlText(r.plan.name),
                            sqlText(r.plan.path),
                            sqlText(r.plan.sha256),
                            sqlText(r.program.name),
                            sqlText(r.program.version),
                            sqlBool(r.retest),
                            rows->keep(jsonText(Json(r.overrides))),
                            r.startTexts ? rows->keep(jsonText(Json(*r.startTexts))) : sqlNull(),
                            sqlInteger(r.platform),
                            sqlInteger(r.sampleMs),
                            sqlText(r.startedUtc),
                            sqlText(r.endedUtc),
                            sqlText(verdictText(r.verdict)),
                            sqlText(r.startError),
                            sqlBool(r.end.rumbleOff),
                            sqlBool(park.sent),
                            sqlBool(park.confirmed),
                            sqlReal(park.seconds),
                            sqlOptionalInt(park.status),
                            sqlBool(r.end.closed),
                            timed ? sqlReal(park.sentAtS) : sqlNull(),
                            timed ? sqlReal(park.waitedS) : sqlNull(),
                            recorded ? sqlText(park.why) : sqlNull()};
    // Checks the count alone: two entries swapped in the array would still compile and land in
    // each other's columns.
    static_assert(sizeof row / sizeof row[0] == kRunColumns, "one parameter per column");
    rows->params.insert(rows->params.end(), std::begin(row), std::end(row));
    ++rows->count;
}

// INSERT INTO runs ... VALUES (...), (...) for that many runs; a run whose
// run_id is there already is left out, and the keys of the others come back.
std::string insertRunsSql(size_t runs) {
    std::string sql = kInsertRunHead;
    // The number runs on over all the groups, as the parameters lie in one flat list: two runs
    // give ($1, ..., $28), ($29, ..., $56).
    int number = 0;
    for (size_t run = 0; run < runs; ++run) {
        sql += run ? ", (" : "(";
        for (int column = 0; column < kRunColumns; ++column) sql += (column ? ", $" : "$") + std::to_string(++number);
        sql += ")";
    }
    // Only rows really inserted are returned, in no promised order, which is why run_id comes back
    // beside the key.
    return sql + " ON CONFLICT (run_id) DO NOTHING RETURNING id, run_id";
}

// Inserts the runs' rows; keys[i] is the new key of records[i], 0 for a run
// that was there already (or earlier in the same batch).
bool insertRuns(ResultsDb* db, const std::vector<const RunRecord*>& records, std::vector<long long>* keys,
                std::string* error) {
    keys->assign(records.size(), 0);
    std::unordered_map<std::string, long long> inserted;
    for (size_t first = 0; first < records.size(); first += kRunsPerStatement) {
        // 70 records go out as 32, 32 and 6, under the statement numbers 1032, 1032 and 1006. All
        // full groups thus share one prepared statement.
        const size_t count = std::min(kRunsPerStatement, records.size() - first);
        // Made anew for each group: it owns the JSON texts its parameters point at and must last
        // until the query below has returned.
        Rows rows;
        for (size_t i = first; i < first + count; ++i) addRun(&rows, *records[i]);
        const int id = kInsertRunRows + static_cast<int>(count);
        if (!db->engine->query(
                db->handle, id, insertRunsSql(count).c_str(), rows.params,
                [&](const SqlRow& row) { inserted[row.text(1)] = row.integer(0); }, error))
            return false;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        // The rows are matched by run id and not by place, since runs left out by the conflict
        // clause leave gaps in what came back.
        const auto found = inserted.find(records[i]->runId);
        if (found == inserted.end()) continue;
        (*keys)[i] = found->second;
        // Takes the key away once used. When a batch holds the same run id twice, the first record
        // gets the key and the second finds nothing and keeps 0; otherwise the run's steps would
        // be written twice under one key.
        inserted.erase(found);
    }
    return true;
}

// The text jsonText would give for an empty list, shared by all steps without details so that none
// is made for them.
const std::string kEmptyList = "[]";

// Action values as JSON texts, made once for each set of values in a
// batch: most steps of a plan repeat a few actions.
using ActionTexts = std::map<std::vector<std::pair<std::string, double>>, std::string>;

// Gives the action's values as a JSON object. A finite set is kept once in *texts and shared by
// the steps that repeat it; any other set gets a text of its own in *rows. Both must live as long
// as the parameter.
SqlParam actionValuesText(const RecordAction& action, ActionTexts* texts, Rows* rows) {
    bool finite = true;
    for (const auto& value : action.values) finite = finite && std::isfinite(value.second);
    const auto known = finite ? texts->find(action.values) : texts->end();
    if (known != texts->end()) return sqlText(known->second);
    // Starting from an object makes an action without values "{}"; a default Json would be null.
    // JSON has no NaN or infinity, so such a value is written as null.
    Json values = Json::object();
    for (const auto& value : action.values)
        values[value.first] = std::isfinite(value.second) ? Json(value.second) : Json();
    // NaN compares with nothing: such values are never looked up.
    if (!finite) return rows->keep(jsonText(values));
    // A map's entries stay where they are while others are added, so parameters made earlier still
    // point at their texts.
    return sqlText(texts->emplace(action.values, jsonText(values)).first->second);
}

// position is the step's place in the record from 0, to which measurements, responses and givens
// refer; s.index is the number the record itself gives the step. What the operator chose or typed
// is not in this row: writeRuns puts it in a table of its own.
void addStep(Rows* rows, ActionTexts* actionTexts, long long runKey, int position, const RecordStep& s) {
    // A part the step does not have gives a null pointer here and null in each of its columns, so
    // that "no operator was asked" differs from an empty answer.
    const RecordOperator* o = s.operatorAnswer ? &*s.operatorAnswer : nullptr;
    const RecordIterations* it = s.iterations ? &*s.iterations : nullptr;
    const SqlParam row[] = {sqlInteger(runKey),
                            sqlInteger(position),
                            sqlInteger(s.index),
                            sqlText(s.name),
                            sqlText(verdictText(s.verdict)),
                            sqlReal(s.startS),
                            sqlReal(s.endS),
                            sqlText(s.summary),
                            s.details.empty() ? sqlText(kEmptyList) : rows->keep(jsonText(Json(s.details))),
                            sqlText(s.action.kind),
                            actionValuesText(s.action, actionTexts, rows),
                            sqlText(s.driverText),
                            o ? sqlText(o->kind) : sqlNull(),
                            o ? sqlText(o->text) : sqlNull(),
                            o ? sqlText(answerText(o->answer)) : sqlNull(),
                            o ? sqlReal(o->seconds) : sqlNull(),
                            it ? sqlInteger(it->count) : sqlNull(),
                            it ? sqlInteger(it->passed) : sqlNull(),
                            it ? sqlOptionalInt(it->firstFailed) : sqlNull(),
                            it ? sqlText(it->firstFailure) : sqlNull(),
                            s.repeat ? sqlInteger(s.repeat->block) : sqlNull(),
                            s.repeat ? sqlText(s.repeat->name) : sqlNull()};
    static_assert(sizeof row / sizeof row[0] == kStepColumns, "one parameter per column");
    rows->params.insert(rows->params.end(), std::begin(row), std::end(row));
    ++rows->count;
}

using SeriesKeys = std::unordered_map<std::string, long long>;

// The length keeps neighbouring parts apart: "ab" and "c" give "2:ab1:c", while "a" and "bc" give
// "1:a2:bc". Joined plainly, both would be "abc" and two series would share a key.
void appendPart(const std::string& text, std::string* name) {
    *name += std::to_string(text.size());
    *name += ':';
    *name += text;
}

// A series' plan, step and measure as one text, each part led by its
// length, so that no two series share it.
void seriesName(const std::string& plan, const RecordStep& step, const RecordMeasurement& m, std::string* name) {
    // The caller passes the same string for each measurement, so its memory is used again instead
    // of being allocated each time. The parts here must be the columns that kFindSeriesSql
    // compares.
    name->clear();
    appendPart(plan, name);
    appendPart(std::to_string(step.index), name);
    appendPart(step.name, name);
    appendPart(m.measure, name);
    appendPart(m.unit, name);
}

// The series' key, made when new. Keys made inside the transaction join
// the cache only once it commits.
bool seriesKey(ResultsDb* db, const std::string& plan, const RecordStep& step, const RecordMeasurement& m,
               std::string* name, SeriesKeys* made, long long* key, std::string* error) {
    // Looked up in three places, cheapest first: the keys known to be committed, those made in
    // this transaction, then the database. A series used by many runs of a batch so costs its
    // statements once.
    seriesName(plan, step, m, name);
    auto known = db->seriesKeys.find(*name);
    if (known != db->seriesKeys.end()) {
        *key = known->second;
        return true;
    }
    known = made->find(*name);
    if (known != made->end()) {
        *key = known->second;
        return true;
    }
    const std::vector<SqlParam> params = {sqlText(plan), sqlInteger(step.index), sqlText(step.name), sqlText(m.measure),
                                          sqlText(m.unit)};
    bool found = false;
    // The insert does nothing when the series exists, perhaps made by another connection, and the
    // select then reads the key whoever made it. What was sent before is flushed first, and its
    // failure ends the lookup here.
    if (!db->engine->flush(db->handle, error) ||
        !db->engine->query(db->handle, kInsertSeries, kInsertSeriesSql, params, nullptr, error) ||
        !db->engine->query(
            db->handle, kFindSeries, kFindSeriesSql, params,
            [&](const SqlRow& row) {
                *key = row.integer(0);
                found = true;
            },
            error))
        return false;
    // After insert and select have both run the series should be there; without a key the
    // measurement would refer to no series, so the transaction is given up.
    if (!found) return fail(db, "a measurement series was not made", error);
    (*made)[*name] = *key;
    return true;
}

void addMeasurement(Rows* rows, long long runKey, int stepPosition, int position, long long series,
                    const RecordMeasurement& m) {
    // Names neither plan, step name nor measure: they are reached through the series key. A
    // measurement without a list of allowed values has null there, not an empty list.
    const SqlParam row[] = {
        sqlInteger(runKey), sqlInteger(stepPosition), sqlInteger(position),
        sqlInteger(series), sqlBool(m.integer),       sqlReal(m.value),
        sqlReal(m.low),     sqlReal(m.high),          m.allowed ? rows->keep(jsonText(Json(*m.allowed))) : sqlNull(),
        sqlReal(m.margin),  sqlReal(m.lowest),        sqlReal(m.highest),
        sqlReal(m.mean),    sqlInteger(m.samples),    sqlReal(m.heldAtS)};
    static_assert(sizeof row / sizeof row[0] == kMeasurementColumns, "one parameter per column");
    rows->params.insert(rows->params.end(), std::begin(row), std::end(row));
    ++rows->count;
}

// The rows point at texts in *actionTexts: it lives as long as they do.
void addStepRows(const std::vector<const RunRecord*>& records, const std::vector<long long>& keys,
                 ActionTexts* actionTexts, Rows* steps) {
    // A guess of 20 steps a run, to save the vector from growing often. More steps still fit, at
    // the cost of a reallocation.
    steps->params.reserve(records.size() * 20 * kStepColumns);
    for (size_t n = 0; n < records.size(); ++n) {
        // The run was there already and has its steps; there is also no new key to tie these to.
        if (keys[n] == 0) continue;
        const RunRecord& r = *records[n];
        for (size_t i = 0; i < r.steps.size(); ++i)
            addStep(steps, actionTexts, keys[n], static_cast<int>(i), r.steps[i]);
    }
}

// seriesOf: the series key of each measurement of the new runs, in order.
void addMeasurementRows(const std::vector<const RunRecord*>& records, const std::vector<long long>& keys,
                        const std::vector<long long>& seriesOf, Rows* measurements) {
    measurements->params.reserve(seriesOf.size() * kMeasurementColumns);
    // Moves on only for measurements of new runs. writeRuns fills seriesOf in the same order and
    // skips the same runs; a change to one loop but not the other would give measurements a wrong
    // series.
    size_t next = 0;
    for (size_t n = 0; n < records.size(); ++n) {
        if (keys[n] == 0) continue;
        const RunRecord& r = *records[n];
        for (size_t i = 0; i < r.steps.size(); ++i)
            for (size_t j = 0; j < r.steps[i].measurements.size(); ++j)
                addMeasurement(measurements, keys[n], static_cast<int>(i), static_cast<int>(j), seriesOf[next++],
                               r.steps[i].measurements[j]);
    }
}

// One end of an optional limit; no limit gives no value, and the column becomes null.
std::optional<double> limitEnd(const std::optional<std::pair<double, double>>& limit, bool high) {
    if (!limit) return std::nullopt;
    return high ? limit->second : limit->first;
}

// A sweep's points: one row a frequency for the pose (axis 0) and for each actuator.
void addResponseRows(const std::vector<const RunRecord*>& records, const std::vector<long long>& keys, Rows* rows) {
    for (size_t n = 0; n < records.size(); ++n) {
        if (keys[n] == 0) continue;
        const RunRecord& r = *records[n];
        for (size_t i = 0; i < r.steps.size(); ++i) {
            // A step that was no motion test has no points and adds no rows.
            if (!r.steps[i].motion) continue;
            const std::vector<RecordResponsePoint>& points = r.steps[i].motion->points;
            for (size_t k = 0; k < points.size(); ++k) {
                const RecordResponsePoint& p = points[k];
                // Four rows a point, so a sweep of 10 frequencies makes 40 rows. Axis 0 reads the
                // pose's figures from the point itself; axes 1 to 3 read axes[0] to axes[2].
                for (int axis = 0; axis <= 3; ++axis) {
                    const bool pose = axis == 0;
                    // For the pose this refers to axes[0] only so that the reference has something
                    // to bind to; the row below does not use it then.
                    const RecordAxisResponse& a = p.axes[static_cast<size_t>(pose ? 0 : axis - 1)];
                    // The limits belong to the pose: the actuators' rows have null in all four
                    // limit columns.
                    const SqlParam row[] = {sqlInteger(keys[n]),
                                            sqlInteger(static_cast<long long>(i)),
                                            sqlInteger(static_cast<long long>(k)),
                                            sqlInteger(axis),
                                            sqlText(r.steps[i].motion->dof),
                                            sqlReal(p.hz),
                                            sqlReal(pose ? p.gainDb : a.gainDb),
                                            sqlReal(pose ? p.phaseDeg : a.phaseDeg),
                                            sqlReal(pose ? p.residual : a.residual),
                                            sqlReal(pose ? limitEnd(p.gainLimit, false) : std::nullopt),
                                            sqlReal(pose ? limitEnd(p.gainLimit, true) : std::nullopt),
                                            sqlReal(pose ? limitEnd(p.phaseLimit, false) : std::nullopt),
                                            sqlReal(pose ? limitEnd(p.phaseLimit, true) : std::nullopt)};
                    static_assert(sizeof row / sizeof row[0] == kResponseColumns, "one parameter per column");
                    rows->params.insert(rows->params.end(), std::begin(row), std::end(row));
                    ++rows->count;
                }
            }
        }
    }
}

// Has the full number of placeholders whatever the number of ids, so that one text serves under
// the one statement number kSelectDigests.
std::string selectDigestsSql() {
    std::string sql = "SELECT run_id, record_sha256 FROM run_digests WHERE run_id IN (";
    for (size_t i = 1; i <= kDigestsPerStatement; ++i) sql += (i > 1 ? ", $" : "$") + std::to_string(i);
    return sql + ")";
}

// Adds to *digests the digest of each run id found. An id that is missing from the map afterwards
// has none stored; an empty list of ids runs no statement and succeeds.
bool storedDigests(ResultsDb* db, const std::vector<std::string>& runIds,
                   std::unordered_map<std::string, std::string>* digests, std::string* error) {
    static const std::string sql = selectDigestsSql();
    for (size_t first = 0; first < runIds.size(); first += kDigestsPerStatement) {
        // Unused places stay null, and IN never matches a null. 600 ids take two statements: one
        // with 512 ids, one with 88 ids and 424 nulls.
        std::vector<SqlParam> params(kDigestsPerStatement, sqlNull());
        for (size_t i = first; i < runIds.size() && i < first + kDigestsPerStatement; ++i)
            params[i - first] = sqlText(runIds[i]);
        if (!db->engine->query(
                db->handle, kSelectDigests, sql.c_str(), params,
                [&](const SqlRow& row) { (*digests)[row.text(0)] = row.text(1); }, error))
            return false;
    }
    return true;
}

// A run already there whose stored record differs from this one, by both
// of its digests: the record's own and the file's it was read from.
void findConflicts(ResultsDb* db, const std::vector<const RunRecord*>& records,
                   const std::vector<ResultsRecordDigests>& digests, const std::vector<long long>& keys,
                   std::vector<bool>* conflicts, std::string* error, bool* read) {
    // Only runs that insertRuns left out are asked for; a freshly inserted one has nothing to
    // conflict with.
    std::vector<std::string> ids;
    for (size_t n = 0; n < records.size(); ++n)
        if (keys[n] == 0) ids.push_back(records[n]->runId);
    std::unordered_map<std::string, std::string> stored;
    *read = storedDigests(db, ids, &stored, error);
    // Sized before the loop even when the read failed, so that there is an entry for each record.
    conflicts->assign(records.size(), false);
    for (size_t n = 0; n < records.size() && *read; ++n) {
        if (keys[n] != 0) continue;
        // One digest is stored for a run: its file's, or its record's when it came without a file.
        // A match with either of this record's two means the same record. The record's own is
        // worked out last, as it needs the whole record written as JSON again.
        const auto found = stored.find(records[n]->runId);
        // A run stored before digests were kept cannot be told: it is there.
        if (found == stored.end() || found->second == digests[n].file) continue;
        (*conflicts)[n] =
            found->second != (digests[n].record.empty() ? resultsRecordDigest(*records[n]) : digests[n].record);
    }
}

// Writes the runs of one transaction; (*keys)[i] as insertRuns gives, and
// (*conflicts)[i] for a run already there with another record.
bool writeRuns(ResultsDb* db, const std::vector<const RunRecord*>& records,
               const std::vector<ResultsRecordDigests>& digests, SeriesKeys* made, std::vector<long long>* keys,
               std::vector<bool>* conflicts, std::string* error) {
    // Must come first: the rows of steps, measurements, responses and givens need the keys it
    // makes, and 0 in *keys tells the later loops which runs to leave out.
    if (!insertRuns(db, records, keys, error)) return false;
    Rows digestRows;
    for (size_t n = 0; n < records.size(); ++n) {
        if ((*keys)[n] == 0) continue;
        digestRows.params.push_back(sqlText(records[n]->runId));
        // The file's digest is preferred because an import compares it with the digest of a file's
        // bytes and can then leave out the parsing.
        digestRows.params.push_back(sqlText(digests[n].file.empty() ? digests[n].record : digests[n].file));
    }
    bool read = false;
    // Written before findConflicts reads. When a batch has one run id twice, the second record is
    // then compared with the digest the first has just stored.
    if (!db->engine->insertRows(db->handle, kInsertDigestRows, kDigestTable, kDigestTypes, digestRows.params, error))
        return false;
    // The few steps whose operator chose or typed something keep it.
    Rows givenRows;
    for (size_t n = 0; n < records.size(); ++n) {
        if ((*keys)[n] == 0) continue;
        for (size_t i = 0; i < records[n]->steps.size(); ++i) {
            const std::optional<RecordOperator>& o = records[n]->steps[i].operatorAnswer;
            // Steps without an operator, and answers with nothing chosen or typed, get no row; a
            // reader sees an empty text for them.
            if (!o || o->given.empty()) continue;
            givenRows.params.push_back(sqlInteger((*keys)[n]));
            givenRows.params.push_back(sqlInteger(static_cast<long long>(i)));
            givenRows.params.push_back(sqlText(o->given));
        }
    }
    if (!givenRows.params.empty() &&
        !db->engine->insertRows(db->handle, kInsertGivenRows, kGivenTable, kGivenTypes, givenRows.params, error))
        return false;
    findConflicts(db, records, digests, *keys, conflicts, error, &read);
    if (!read) return false;
    // All series keys are found before any measurement row is made: the lookups need the
    // connection, and the thread that makes the rows must not touch it.
    std::vector<long long> seriesOf;
    std::string name;
    for (size_t n = 0; n < records.size(); ++n) {
        if ((*keys)[n] == 0) continue;
        const RunRecord& r = *records[n];
        for (const RecordStep& step : r.steps)
            for (const RecordMeasurement& m : step.measurements) {
                long long series = 0;
                if (!seriesKey(db, r.plan.name, step, m, &name, made, &series, error)) return false;
                seriesOf.push_back(series);
            }
    }
    // The measurements' rows are made on a thread of their own while the
    // steps' rows are made and written.
    Rows steps, measurements;
    ActionTexts actionTexts;
    // Reads the records, the keys and seriesOf, which nobody changes meanwhile, and writes only to
    // measurements. The connection, steps and actionTexts stay with this thread.
    std::thread other([&] { addMeasurementRows(records, *keys, seriesOf, &measurements); });
    addStepRows(records, *keys, &actionTexts, &steps);
    const bool stepsWritten =
        db->engine->insertRows(db->handle, kInsertStepRows, kStepTable, kStepTypes, steps.params, error);
    // Joined before the result of the steps is looked at: the thread refers to local variables,
    // and leaving the function with it still running would end the program.
    other.join();
    Rows responses;
    addResponseRows(records, *keys, &responses);
    // A failure stops the chain, and the caller rolls everything back. Batches without sweeps are
    // common enough to be tested for: no insert is run for them.
    return stepsWritten &&
           db->engine->insertRows(db->handle, kInsertMeasurementRows, kMeasurementTable, kMeasurementTypes,
                                  measurements.params, error) &&
           (responses.count == 0 || db->engine->insertRows(db->handle, kInsertResponseRows, kResponseTable,
                                                           kResponseTypes, responses.params, error));
}

// The text has the pattern's form, a digit for each 'd'.
bool hasForm(const std::string& text, const char* pattern) {
    // The lengths must be equal, so text before or after the form is refused and the loop cannot
    // run past either string.
    const size_t size = std::char_traits<char>::length(pattern);
    if (text.size() != size) return false;
    for (size_t i = 0; i < size; ++i)
        if (pattern[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i]) return false;
    return true;
}

// For texts hasForm has accepted: stoi throws when the part at this place does not begin with a
// number.
int number(const std::string& text, size_t at, size_t digits) { return std::stoi(text.substr(at, digits)); }

// "2026-12-18": a day of the calendar, year 1 to 9999.
bool isDate(const std::string& text) {
    if (!hasForm(text, "dddd-dd-dd")) return false;
    const int year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
    // 2024 and 2000 are leap years, 2026 and 1900 are not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it is used as an index, and the && keeps days[month - 1] from
    // being read for month 0 or 13. "2026-02-29" has the form but is refused, as February has 28
    // days then.
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1];
}

// "2026-12-18T20:30:00.000Z": a day and a time of it.
bool isUtcTime(const std::string& text) {
    // The form is tested first, so the parts cut out exist and are digits. Hours go to 23, minutes
    // and seconds to 59: a leap second written as 60 is refused.
    return hasForm(text, "dddd-dd-ddTdd:dd:dd.dddZ") && isDate(text.substr(0, 10)) && number(text, 11, 2) < 24 &&
           number(text, 14, 2) < 60 && number(text, 17, 2) < 60;
}

// Turns one end of the time range into the full form the database keeps. That form has a fixed
// width with the largest unit first, so comparing it as text compares the times.
bool bound(const std::string& given, const char* dayPart, const char* option, std::string* out, std::string* error) {
    // No bound was given: the empty text becomes a null parameter later, which switches the
    // condition off.
    if (given.empty()) {
        out->clear();
        return true;
    }
    if (isDate(given)) {
        *out = given + dayPart;
        return true;
    }
    if (isUtcTime(given)) {
        *out = given;
        return true;
    }
    if (error)
        *error = std::string(option) + " \"" + given +
                 "\" is not a date (2026-12-18) or a UTC time (2026-12-18T20:30:00.000Z)";
    return false;
}

// An empty filter field means "any", so it becomes null. A filter can therefore not ask for runs
// whose station or serial is empty.
SqlParam optionalText(const std::string& text) { return text.empty() ? sqlNull() : sqlText(text); }

}  // namespace

// A bare day covers the whole day at both ends: 2026-12-18 becomes T00:00:00.000Z for since and
// T23:59:59.999Z for until, and both ends are included in the queries.
bool resultsFilterBounds(const ResultsFilter& filter, std::string* since, std::string* until, std::string* error) {
    return bound(filter.since, "T00:00:00.000Z", "--since", since, error) &&
           bound(filter.until, "T23:59:59.999Z", "--until", until, error);
}

bool resultsCheckDatabaseName(const std::string& database, std::string* error) {
    if (!sqlIsKeywordString(database)) return true;
    if (error)
        *error =
            "a key=value connection string is not taken: give a SQLite file or a postgresql:// URL "
            "(postgresql://HOST/DB?user=NAME), the password in PGPASSWORD or a password file";
    return false;
}

std::vector<std::string> resultsDatabaseFiles(const std::string& database) {
    // Compares addresses, as each engine is one object. A server's database has no files here that
    // an output could overwrite; for SQLite the list also names the files it keeps beside the
    // database.
    if (&sqlEngineFor(database) != &kSqliteEngine) return {};
    return {database, database + "-wal", database + "-shm", database + "-journal"};
}

void resultsHidePassword(char* argument) { sqlHidePassword(argument); }

namespace {

// Opens the database, brings its schema up to date and returns a connection that the caller must
// give to resultsClose. On failure it returns null with the reason in *error, and nothing is left
// open.
ResultsDb* openDatabase(const std::string& database, bool bulk, bool create, std::string* error) {
    if (!resultsCheckDatabaseName(database, error)) return nullptr;
    ResultsDb* db = new ResultsDb;
    db->engine = &sqlEngineFor(database);
    db->name = sqlSafeName(database);
    std::error_code failed;
    // Looked at before the engine opens anything, so that a mistyped name given to a reader gets a
    // plain message and leaves no empty database behind.
    const bool missingFile = !create && db->engine == &kSqliteEngine && !std::filesystem::exists(database, failed);
    db->handle = missingFile ? nullptr : db->engine->open(database, bulk, create, error);
    if (missingFile && error) *error = "no such file";
    int version = 0;
    bool ready = db->handle && db->engine->readSchemaVersion(db->handle, &version, error);
    // Version 0 means the file or server has none of the tables. Only a caller that may create
    // gets them made; a reader must not put tables into some other program's database.
    if (ready && version == 0 && !create) {
        ready = fail(db, "not a results database (it has none of its tables)", error);
    } else if (ready && version > kResultsSchemaVersion) {
        ready = fail(db,
                     "database schema version " + std::to_string(version) + " is newer than this program reads (" +
                         std::to_string(kResultsSchemaVersion) + ")",
                     error);
    } else if (ready && version < kResultsSchemaVersion) {
        // Also brings an older database to the current schema, for readers too: the queries name
        // columns that an older schema may not have.
        ready = db->engine->createSchema(db->handle, kResultsSchemaVersion, error);
    }
    if (!ready) {
        // libpq's messages may quote the connection string whole.
        if (error) *error = sqlMaskPassword(database, *error);
        // Messages from fail have the name already; those straight from the engine may not. The
        // password is masked before this, on the whole message.
        if (error && error->find(db->name) == std::string::npos) *error = db->name + ": " + *error;
        resultsClose(db);
        return nullptr;
    }
    return db;
}

}  // namespace

// Makes the database or its tables when they are missing; the other way to open does neither.
ResultsDb* resultsOpen(const std::string& database, bool bulk, std::string* error) {
    return openDatabase(database, bulk, true, error);
}

ResultsDb* resultsOpenExisting(const std::string& database, std::string* error) {
    return openDatabase(database, false, false, error);
}

// Takes null, so callers can close after a failed open without a test, and a ResultsDb whose
// handle was never made.
void resultsClose(ResultsDb* db) {
    if (!db) return;
    if (db->handle) db->engine->close(db->handle);
    delete db;
}

namespace {

// One transaction for all the runs: each of them is in the database after
// it, or (when it fails) none of them from this call.
bool storeTogether(ResultsDb* db, const std::vector<const RunRecord*>& records,
                   const std::vector<ResultsRecordDigests>& digests, std::vector<ResultsStored>* outcomes,
                   std::string* why) {
    SeriesKeys made;
    std::vector<long long> keys;
    std::vector<bool> conflicts;
    // The flush after COMMIT is part of the test: sent statements may report their failure only
    // there, so the runs count as stored once it has succeeded too.
    const bool written = db->engine->send(db->handle, kBegin, db->engine->begin, {}, why) &&
                         writeRuns(db, records, digests, &made, &keys, &conflicts, why) &&
                         db->engine->send(db->handle, kCommit, "COMMIT", {}, why) && db->engine->flush(db->handle, why);
    if (!written) {
        std::string ignored;
        // Clears what is still under way before the rollback. Both errors go to a text of their
        // own, so that *why keeps the first cause.
        db->engine->flush(db->handle, &ignored);
        db->engine->execute(db->handle, "ROLLBACK", &ignored);
        return false;
    }
    // Only now, after the commit: a key kept from a rolled back transaction would name a series
    // that does not exist, and later measurements would point at it.
    db->seriesKeys.insert(made.begin(), made.end());
    outcomes->clear();
    // A key means the run is new. Without one it was there before, or earlier in this batch, and
    // the conflict flag tells whether its record was the same.
    for (size_t n = 0; n < keys.size(); ++n)
        outcomes->push_back(keys[n]        ? ResultsStored::kStored
                            : conflicts[n] ? ResultsStored::kConflict
                                           : ResultsStored::kAlreadyThere);
    return true;
}

}  // namespace

// Taken over the record written out again and not over a file's text, so two files that differ in
// spacing alone can have the same digest.
std::string resultsRecordDigest(const RunRecord& record) { return sha256Hex(runRecordJson(record)); }

bool resultsStoredDigests(ResultsDb* db, const std::vector<std::string>& runIds,
                          std::unordered_map<std::string, std::string>* digests, std::string* error) {
    return storedDigests(db, runIds, digests, error);
}

std::vector<ResultsStored> resultsStoreMany(ResultsDb* db, const std::vector<const RunRecord*>& records,
                                            std::string* error, const std::vector<ResultsRecordDigests>& given) {
    std::vector<ResultsRecordDigests> digests = given;
    // Digests go with records by place, so a list of another length cannot be used and is replaced
    // as a whole by the records' own digests.
    if (digests.size() != records.size()) {
        digests.assign(records.size(), ResultsRecordDigests());
        for (size_t n = 0; n < records.size(); ++n) digests[n].record = resultsRecordDigest(*records[n]);
    }
    // Ensures each record has at least one of the two digests, since writeRuns stores one for
    // every new run.
    for (size_t n = 0; n < records.size(); ++n)
        if (digests[n].file.empty() && digests[n].record.empty()) digests[n].record = resultsRecordDigest(*records[n]);
    std::vector<ResultsStored> outcomes;
    std::string why;
    // The usual way ends here, with one outcome a record, or none for an empty batch.
    if (records.empty() || storeTogether(db, records, digests, &outcomes, &why)) return outcomes;
    // Something in the batch was refused: one run at a time finds which,
    // and keeps the runs before it.
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<ResultsStored> one;
        // The batch's message does not say which run caused it, so it is dropped. With a single
        // record it is kept, because that record is not tried again.
        if (records.size() > 1) why.clear();
        // Each run now has a transaction of its own. When the second of three is refused, the
        // result is the first one's outcome and kFailed: two entries, the last naming the run that
        // failed. The third is not tried.
        if (records.size() == 1 || !storeTogether(db, {records[i]}, {digests[i]}, &one, &why)) {
            fail(db, "run " + records[i]->runId + " not written: " + why, error);
            outcomes.push_back(ResultsStored::kFailed);
            return outcomes;
        }
        outcomes.push_back(one[0]);
    }
    return outcomes;
}

ResultsStored resultsStore(ResultsDb* db, const RunRecord& record, std::string* error) {
    // One record gives exactly one outcome, stored or failed, so back() has something to return.
    return resultsStoreMany(db, {&record}, error).back();
}

bool resultsStoreRun(const std::string& database, const RunRecord& record, std::string* error) {
    ResultsDb* db = resultsOpen(database, false, error);
    if (!db) return false;
    const ResultsStored outcome = resultsStore(db, record, error);
    // A conflict is no database failure and has left no message, so one is made here. The same
    // record found again counts as success, which lets a store be repeated.
    if (outcome == ResultsStored::kConflict)
        fail(db, "run " + record.runId + " is in the database already, with another record", error);
    resultsClose(db);
    return outcome == ResultsStored::kStored || outcome == ResultsStored::kAlreadyThere;
}

namespace {

// The filter's parameters, and with `values` the verdict of the runs that
// measured no unit.
bool filterParams(const ResultsFilter& filter, std::string* since, std::string* until, std::vector<SqlParam>* params,
                  std::string* error, bool values = false) {
    // The order must follow the numbers in RESULTS_RUN_FILTER. since and until belong to the
    // caller because the parameters point at their texts: they must live until the query is done.
    if (!resultsFilterBounds(filter, since, until, error)) return false;
    *params = {optionalText(filter.plan), optionalText(filter.station), optionalText(filter.serial),
               optionalText(*since), optionalText(*until)};
    // Becomes $6, which only the run plan and response queries have; resultsRuns leaves it out and
    // so lists runs that ended in a station fault as well.
    if (values) params->push_back(sqlText(verdictText(Verdict::StationFault)));
    return true;
}

}  // namespace

bool resultsRuns(ResultsDb* db, const ResultsFilter& filter, std::vector<ResultsRun>* runs, std::string* error) {
    std::string since, until;
    std::vector<SqlParam> params;
    if (!filterParams(filter, &since, &until, &params, error)) return false;
    // Cleared after the filter is accepted: a bad date leaves the caller's list as it was.
    runs->clear();
    return db->engine->query(
        db->handle, kSelectRuns, kSelectRunsSql, params,
        [&](const SqlRow& row) {
            ResultsRun run;
            run.key = row.integer(0);
            run.runId = row.text(1);
            run.serial = row.text(2);
            run.planName = row.text(3);
            run.planSha256 = row.text(4);
            run.programVersion = row.text(5);
            run.station = row.text(6);
            run.operatorName = row.text(7);
            run.startedUtc = row.text(8);
            run.endedUtc = row.text(9);
            run.verdict = verdictOfText(row.text(10));
            run.startError = row.text(11);
            run.retest = row.integer(12) != 0;
            run.parkSent = row.integer(13) != 0;
            run.parkConfirmed = row.integer(14) != 0;
            // A null leaves the optional empty, so "not recorded" is not shown as status 0.
            if (!row.isNull(15)) run.parkStatus = static_cast<int>(row.integer(15));
            run.parkWhy = row.text(16);
            if (!row.isNull(17)) run.parkSentAtS = row.real(17);
            if (!row.isNull(18)) run.parkWaitedS = row.real(18);
            runs->push_back(std::move(run));
        },
        error);
}

bool resultsStepsOfRun(ResultsDb* db, long long runKey, std::vector<ResultsStep>* steps, std::string* error) {
    steps->clear();
    return db->engine->query(
               db->handle, kSelectSteps, kSelectStepsSql, {sqlInteger(runKey)},
               [&](const SqlRow& row) {
                   ResultsStep step;
                   step.stepIndex = static_cast<int>(row.integer(0));
                   step.name = row.text(1);
                   step.verdict = verdictOfText(row.text(2));
                   step.summary = row.text(3);
                   step.driverText = row.text(4);
                   step.operatorAnswer = row.text(5);
                   if (!row.isNull(6)) step.repeat = RecordRepeat{static_cast<int>(row.integer(6)), row.text(7)};
                   steps->push_back(std::move(step));
               },
               error) &&
           db->engine->query(
               db->handle, kSelectGivens, kSelectGivensSql, {sqlInteger(runKey)},
               [&](const SqlRow& row) {
                   // The steps were read in order of position, and positions are stored as 0, 1, 2
                   // and so on, so a position is also the place in *steps. One outside the list is
                   // passed over.
                   const long long position = row.integer(0);
                   if (position >= 0 && position < static_cast<long long>(steps->size()))
                       (*steps)[static_cast<size_t>(position)].operatorGiven = row.text(1);
               },
               error);
}

namespace {

// The runs whose park at the end was sent and not confirmed, by plan and
// then by the reason they give ("" for none recorded).
using ParkReasons = std::map<size_t, std::map<std::string, long long>>;

// The keys of the runs that match, each with its plan's place in *plans;
// *parksNotConfirmed and *stopped, when given, count by that place the runs
// whose park at the end was sent and not confirmed and those a stop ended.
bool matchingRuns(ResultsDb* db, const ResultsFilter& filter, std::unordered_map<long long, size_t>* runs,
                  std::vector<std::string>* plans, std::string* error, ParkReasons* parksNotConfirmed = nullptr,
                  std::map<size_t, long long>* stopped = nullptr) {
    std::string since, until;
    std::vector<SqlParam> params;
    if (!filterParams(filter, &since, &until, &params, error, true)) return false;
    // Gives each plan name a number in the order first met, the same as its place in *plans.
    // *plans must be empty on entry, or the places would not fit.
    std::map<std::string, size_t> planPlaces;
    return db->engine->query(
        db->handle, kSelectRunPlans, kSelectRunPlansSql, params,
        [&](const SqlRow& row) {
            const auto place = planPlaces.emplace(row.text(1), planPlaces.size());
            if (place.second) plans->push_back(place.first->first);
            (*runs)[row.integer(0)] = place.first->second;
            // A park that was not sent is not counted: only one sent and left unconfirmed.
            if (parksNotConfirmed && row.integer(2) != 0 && row.integer(3) == 0)
                ++(*parksNotConfirmed)[place.first->second][row.text(5)];
            if (stopped && verdictOfText(row.text(4)) == Verdict::Aborted) ++(*stopped)[place.first->second];
        },
        error);
}

}  // namespace

bool resultsStepFailures(ResultsDb* db, const ResultsFilter& filter, std::vector<ResultsStepFailures>* failures,
                         std::string* error) {
    std::unordered_map<long long, size_t> runs;
    std::vector<std::string> plans;
    ParkReasons parks;
    std::map<size_t, long long> stopped;
    if (!matchingRuns(db, filter, &runs, &plans, error, &parks, &stopped)) return false;
    // Sorted by the plan's place, then step index, then name, which is the order of the result.
    // The park and stopped entries use index 0 for their place in it.
    std::map<std::tuple<size_t, int, std::string>, ResultsStepFailures> counted;
    for (const auto& [plan, reasons] : parks) {
        ResultsStepFailures& f = counted[std::make_tuple(plan, 0, std::string(kParkAtTheEnd))];
        f.planName = plans[plan];
        f.stepName = kParkAtTheEnd;
        for (const auto& [why, count] : reasons) {
            // Every reason adds to the count, the empty one too; the text shown is the commonest
            // reason given. With "a" twice, "b" twice and none three times, failed is 7, why is
            // "a" and whyCount is 2.
            f.failed += count;
            // The first of the most given, by name: the same text each time.
            if (!why.empty() && count > f.whyCount) {
                f.why = why;
                f.whyCount = count;
            }
        }
    }
    // A run stopped between two steps has no step aborted: the run is counted.
    for (const auto& [plan, count] : stopped) {
        ResultsStepFailures& f = counted[std::make_tuple(plan, 0, std::string(kRunsStopped))];
        f.planName = plans[plan];
        f.stepName = kRunsStopped;
        f.aborted = count;
    }
    const bool read = db->engine->query(
        db->handle, kSelectFailures, kSelectFailuresSql, {},
        [&](const SqlRow& row) {
            const auto run = runs.find(row.integer(0));
            // The query covers the whole database; steps of runs outside the filter, and of runs a
            // station fault ended, are dropped here.
            if (run == runs.end()) return;
            const int stepIndex = static_cast<int>(row.integer(1));
            ResultsStepFailures& f = counted[std::make_tuple(run->second, stepIndex, row.text(2))];
            // The first row of a step fills in its names; later ones only add to the counts.
            if (f.stepName.empty()) {
                f.planName = plans[run->second];
                f.stepIndex = stepIndex;
                f.stepName = row.text(2);
            }
            const Verdict verdict = verdictOfText(row.text(3));
            ++(verdict == Verdict::Fail      ? f.failed
               : verdict == Verdict::Error   ? f.errors
               : verdict == Verdict::Aborted ? f.aborted
                                             : f.marginal);
        },
        error);
    // The counts are handed over even when the last query failed; they are complete only when the
    // function returns true.
    failures->clear();
    for (auto& entry : counted) failures->push_back(std::move(entry.second));
    return read;
}

bool resultsSeries(ResultsDb* db, std::vector<ResultsSeries>* series, std::string* error) {
    series->clear();
    return db->engine->query(
        db->handle, kSelectSeries, kSelectSeriesSql, {},
        [&](const SqlRow& row) {
            ResultsSeries s;
            s.key = row.integer(0);
            s.planName = row.text(1);
            s.stepIndex = static_cast<int>(row.integer(2));
            s.stepName = row.text(3);
            s.measure = row.text(4);
            s.unit = row.text(5);
            series->push_back(std::move(s));
        },
        error);
}

// Hands the values over one at a time instead of collecting them, so a large database does not
// have to fit in memory. The order is not fixed, and onValue is called while the query runs.
bool resultsValues(ResultsDb* db, const ResultsFilter& filter, const std::function<void(const ResultsValue&)>& onValue,
                   std::string* error) {
    std::unordered_map<long long, size_t> runs;
    std::vector<std::string> plans;
    if (!matchingRuns(db, filter, &runs, &plans, error)) return false;
    return db->engine->query(
        db->handle, kSelectValues, kSelectValuesSql, {},
        [&](const SqlRow& row) {
            ResultsValue v;
            v.runKey = row.integer(0);
            // Leaves out values of runs the filter does not match or a station fault ended; the
            // query itself does not know the filter.
            if (runs.find(v.runKey) == runs.end()) return;
            v.seriesKey = row.integer(1);
            v.value = row.real(2);
            if (!row.isNull(3)) v.low = row.real(3);
            if (!row.isNull(4)) v.high = row.real(4);
            onValue(v);
        },
        error);
}

bool resultsResponses(ResultsDb* db, const ResultsFilter& filter,
                      const std::function<void(const ResultsResponse&)>& onResponse, std::string* error) {
    std::string since, until;
    std::vector<SqlParam> params;
    if (!filterParams(filter, &since, &until, &params, error, true)) return false;
    // Figures that were not measured come back as NaN, which is unequal to everything, so a reader
    // must test for it. Missing limits are empty optionals instead.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Must have the same column numbers as the select: dof was put last there, as column 16, and
    // is read last here.
    auto optional = [](const SqlRow& row, int column) {
        return row.isNull(column) ? std::optional<double>() : std::optional<double>(row.real(column));
    };
    return db->engine->query(
        db->handle, kSelectResponses, kSelectResponsesSql, params,
        [&](const SqlRow& row) {
            ResultsResponse r;
            r.runKey = row.integer(0);
            r.serial = row.text(1);
            r.runId = row.text(2);
            r.planName = row.text(3);
            r.startedUtc = row.text(4);
            r.stepIndex = static_cast<int>(row.integer(5));
            r.stepName = row.text(6);
            r.axis = static_cast<int>(row.integer(7));
            r.hz = row.isNull(8) ? nan : row.real(8);
            r.gainDb = row.isNull(9) ? nan : row.real(9);
            r.phaseDeg = row.isNull(10) ? nan : row.real(10);
            r.residual = row.isNull(11) ? nan : row.real(11);
            r.gainLow = optional(row, 12);
            r.gainHigh = optional(row, 13);
            r.phaseLow = optional(row, 14);
            r.phaseHigh = optional(row, 15);
            r.dof = row.text(16);
            onResponse(r);
        },
        error);
}
