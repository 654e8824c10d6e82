/*
 * Writes a set of reference responses as JSON, reads such a text back, and looks up a value at a
 * frequency. parseMotionReference checks what referenceAt relies on: in each response three arrays
 * of one length, with frequencies above 0 that rise strictly. It fills a local object and moves it
 * into *reference at the end, so a refused text leaves the caller's object as it was. *error is
 * written directly on a failure, so it must not be null.
 */
#include "motion_reference.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

const char kMotionReferenceFormat[] = "zor3dof-motion-reference";

namespace {

using Json = nlohmann::ordered_json;

bool numbers(const nlohmann::json& value, std::vector<double>* out) {
    if (!value.is_array()) return false;
    out->clear();
    for (const auto& item : value) {
        // A null or a text among the numbers refuses the whole array; *out then holds the items
        // before it.
        if (!item.is_number()) return false;
        out->push_back(item.get<double>());
    }
    return true;
}

bool text(const nlohmann::json& object, const char* key, std::string* out) {
    if (!object.contains(key) || !object.at(key).is_string()) return false;
    *out = object.at(key).get<std::string>();
    return true;
}

}  // namespace

std::string motionReferenceJson(const MotionReference& reference) {
    Json out;
    out["format"] = kMotionReferenceFormat;
    out["version"] = 1;
    out["serial"] = reference.serial;
    out["run_id"] = reference.runId;
    out["plan"] = reference.plan;
    out["responses"] = Json::array();
    for (const ReferenceResponse& r : reference.responses) {
        out["responses"].push_back(Json{{"step", r.step},
                                        {"dof", r.dof},
                                        {"frequency_hz", r.hz},
                                        {"gain_db", r.gainDb},
                                        {"phase_deg", r.phaseDeg}});
    }
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler
    // would throw.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool parseMotionReference(const std::string& source, MotionReference* reference, std::string* error) {
    // With exceptions off, a syntax error gives a discarded value instead of a throw.
    nlohmann::json document = nlohmann::json::parse(source, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = "not a motion reference: not a JSON object";
        return false;
    }
    std::string format;
    if (!text(document, "format", &format) || format != kMotionReferenceFormat) {
        *error = std::string("not a motion reference: its format is not \"") + kMotionReferenceFormat + "\"";
        return false;
    }
    MotionReference read;
    // These three results are not checked: a missing or non-text field leaves its string empty.
    text(document, "serial", &read.serial);
    text(document, "run_id", &read.runId);
    text(document, "plan", &read.plan);
    if (!document.contains("responses") || !document.at("responses").is_array()) {
        *error = "responses: expected an array";
        return false;
    }
    const nlohmann::json& responses = document.at("responses");
    for (std::size_t i = 0; i < responses.size(); ++i) {
        const nlohmann::json& item = responses[i];
        ReferenceResponse r;
        std::string where = "responses[" + std::to_string(i) + "]";
        // contains() comes before each at(), which throws for a missing key.
        if (!item.is_object() || !text(item, "step", &r.step) || !text(item, "dof", &r.dof) ||
            !item.contains("frequency_hz") || !numbers(item.at("frequency_hz"), &r.hz) || !item.contains("gain_db") ||
            !numbers(item.at("gain_db"), &r.gainDb) || !item.contains("phase_deg") ||
            !numbers(item.at("phase_deg"), &r.phaseDeg)) {
            *error = where + ": expected step, dof, frequency_hz, gain_db and phase_deg";
            return false;
        }
        if (r.gainDb.size() != r.hz.size() || r.phaseDeg.size() != r.hz.size()) {
            *error = where + ": frequency_hz, gain_db and phase_deg differ in length";
            return false;
        }
        for (std::size_t k = 0; k < r.hz.size(); ++k) {
            // The frequencies 1, 2, 2 are refused at k = 2: equal neighbours would make the
            // logarithm that referenceAt divides by 0.
            if (!(r.hz[k] > 0.0) || (k > 0 && !(r.hz[k] > r.hz[k - 1]))) {
                *error = where + ".frequency_hz: expected rising frequencies above 0";
                return false;
            }
        }
        read.responses.push_back(r);
    }
    *reference = std::move(read);
    return true;
}

double referenceAt(const std::vector<double>& hz, const std::vector<double>& values, double at) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (hz.empty() || values.size() != hz.size()) return nan;
    // Within a part in a million of a point is that point: a plan's 1.0
    // and a record's 0.99999999 are one frequency.
    for (std::size_t k = 0; k < hz.size(); ++k) {
        if (std::fabs(hz[k] - at) <= 1e-6 * at) return values[k];
    }
    for (std::size_t k = 1; k < hz.size(); ++k) {
        if (at > hz[k - 1] && at < hz[k]) {
            // Between 1 Hz and 4 Hz, 2 Hz lies halfway: log 2 / log 4 = 0.5, so values of -1 and
            // -3 give -2.
            double share = std::log(at / hz[k - 1]) / std::log(hz[k] / hz[k - 1]);
            return values[k - 1] + share * (values[k] - values[k - 1]);
        }
    }
    return nan;
}
