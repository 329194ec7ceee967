/*
 * Builds the JSON results document from a SimulationReport. ReportToJsonWithout writes everything
 * but the iterations: format, settings with the stream layout, status, warnings and model errors.
 * Iteration turns each ReportIteration into an object, using Continuous, Categorical and
 * InputMeasures, and Number maps every missing or non-finite value to null. ReportToJson assembles
 * the whole document in memory. WriteJsonReport produces the same text while serializing one
 * iteration at a time. Both rely on ordered_json keeping keys in insertion order, so "iterations"
 * stays where ReportToJsonWithout first placed it.
 */
#include "cli/reportjson.h"

#include "mccommon/mcmv.h"
#include "simulation_evaluation/secblocks.h"

#include <cmath>

namespace MCHost {

using Json = nlohmann::ordered_json;
using MCCommon_800::MCMV;

namespace {

//! A number, or null for the missing value (and anything not finite, which JSON cannot carry).
Json Number(double x) {
    // The check is needed because a missing value may be an ordinary double that would otherwise
    // print as a number.
    if (MCMV::IsMissing(x) || !std::isfinite(x)) {
        return Json(nullptr);
    }
    return Json(x);
}

// For categorical targets (`continuous` false) an entry has only "input" and "correlation"; the
// tornado, variance and first-order fields are not written.
Json InputMeasures(const std::vector<ReportInputMeasures>& inputs, bool continuous) {
    Json list = Json::array();
    for (const ReportInputMeasures& m : inputs) {
        Json entry;
        entry["input"] = m.fInput;
        entry["correlation"] = Number(m.fCorrelation);
        if (continuous) {
            entry["first_order"] = Number(m.fFirstOrder);
            entry["delta_negative"] = Number(m.fDeltaNegative);
            entry["delta_positive"] = Number(m.fDeltaPositive);
            entry["variance_contribution"] = Number(m.fVarianceShare);
            // Cases the measure left out (null when it did not run).
            entry["delta_skipped"] = m.fDeltaSkipped >= 0 ? Json(m.fDeltaSkipped) : Json(nullptr);
            entry["variance_skipped"] =
                m.fVarianceSkipped >= 0 ? Json(m.fVarianceSkipped) : Json(nullptr);
        }
        list.push_back(std::move(entry));
    }
    return list;
}

Json Continuous(const ReportContinuousTarget& t, double ciLevel) {
    Json target;
    target["name"] = t.fName;
    target["mean"] = Number(t.fMean);
    target["std_dev"] = Number(t.fStdDev);
    // The level comes from the run's settings, so every target's interval is reported at the same
    // level.
    target["ci"] =
        Json{{"level", ciLevel}, {"lower", Number(t.fCiLower)}, {"upper", Number(t.fCiUpper)}};
    target["min"] = Number(t.fMinimum);
    target["max"] = Number(t.fMaximum);
    Json percentiles = Json::array();
    for (const ReportPercentile& p : t.fvPercentiles) {
        percentiles.push_back(Json{{"percent", p.fPercent},
                                   {"value", Number(p.fValue)},
                                   {"ci_lower", Number(p.fLower)},
                                   {"ci_upper", Number(p.fUpper)}});
    }
    target["percentiles"] = std::move(percentiles);
    target["percentile_method"] = t.fPercentileMethod;
    Json bins = Json::array();
    for (const HistogramBin& b : t.fvBins) {
        bins.push_back(Json{{"lower", Number(b.fLower)},
                            {"upper", Number(b.fUpper)},
                            {"count", Number(b.fCount)},
                            {"mean", Number(b.fMean)}});
    }
    // The bins are only the non-empty ones, so readers must take bin positions from
    // "lower"/"upper" rather than from the array index.
    target["histogram"] = Json{{"bin_width", Number(t.fBinWidth)}, {"bins", std::move(bins)}};
    target["sensitivity"] = InputMeasures(t.fvInputs, true);
    return target;
}

Json Categorical(const ReportCategoricalTarget& t) {
    Json target;
    target["name"] = t.fName;
    Json categories = Json::array();
    for (const ReportCategory& c : t.fvCategories) {
        categories.push_back(Json{{"label", c.fLabel},
                                  {"value", Number(c.fValue)},
                                  {"count", Number(c.fCount)},
                                  {"share", Number(c.fShare)},
                                  {"mean_probability", Number(c.fMeanProbability)}});
    }
    target["categories"] = std::move(categories);
    target["sensitivity"] = InputMeasures(t.fvInputs, false);
    return target;
}

Json Iteration(const ReportIteration& it, const SimulationReport& report) {
    Json entry;
    entry["index"] = it.fIndex;
    // An empty name means the iteration has no varying input, so it is written as null rather than
    // "".
    entry["varying_input"] = it.fVaryingInput.empty() ? Json(nullptr) : Json(it.fVaryingInput);
    entry["counts"] = Json{{"simulated", it.fSimulated},
                           {"valid", it.fValid},
                           {"invalid", it.fInvalid},
                           {"filtered", it.fFiltered}};
    // The flag is null when there is no stop criterion or the run was cancelled, because in those
    // cases false would not mean "ran to the case limit".
    entry["stopped_by_criterion"] =
        report.fbHasStopCriterion && !report.fbCancelled ? Json(it.fbStopped) : Json(nullptr);
    Json continuous = Json::array();
    for (const ReportContinuousTarget& t : it.fvContinuous) {
        continuous.push_back(Continuous(t, report.fCiLevel));
    }
    entry["continuous_targets"] = std::move(continuous);
    Json categorical = Json::array();
    for (const ReportCategoricalTarget& t : it.fvCategorical) {
        categorical.push_back(Categorical(t));
    }
    entry["categorical_targets"] = std::move(categorical);
    Json pairs = Json::array();
    for (const ReportCorrelation& c : it.fvCorrelations) {
        pairs.push_back(Json{{"first", c.fFirst},
                             {"second", c.fSecond},
                             {"plan", Number(c.fPlan)},
                             {"simulated", Number(c.fSimulated)},
                             {"normal_scale", Number(c.fNormal)},
                             {"attainable_low", Number(c.fLow)},
                             {"attainable_high", Number(c.fHigh)},
                             {"unreachable", c.fbUnreachable}});
    }
    entry["input_correlations"] = std::move(pairs);
    // The table is null when there are no factors; with factors but no cells it is an object with
    // an empty "cells" array.
    if (it.fvFactors.empty()) {
        entry["contingency_table"] = nullptr;
    } else {
        Json cells = Json::array();
        for (const ReportCell& c : it.fvCells) {
            cells.push_back(Json{{"categories", c.fvCategories},
                                 {"plan", Number(c.fPlan)},
                                 {"simulated", Number(c.fSimulated)}});
        }
        entry["contingency_table"] = Json{{"factors", it.fvFactors}, {"cells", std::move(cells)}};
    }
    return entry;
}

//! The document without its iterations (a null in their place).
Json ReportToJsonWithout(const SimulationReport& report);

} // namespace

// Replacing the null placeholder keeps "iterations" in its original position, between "status" and
// "warnings".
Json ReportToJson(const SimulationReport& report) {
    Json doc = ReportToJsonWithout(report);
    Json iterations = Json::array();
    for (const ReportIteration& it : report.fvIterations) {
        iterations.push_back(Iteration(it, report));
    }
    doc["iterations"] = std::move(iterations);
    return doc;
}

void WriteJsonReport(std::ostream& out, const SimulationReport& report) {
    // Uses indent 2 and ensure_ascii off; with error_handler_t::replace, invalid UTF-8 in names or
    // messages becomes U+FFFD instead of throwing.
    const auto text = [](const Json& value) {
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // The document with a marker where the iterations go; they are written one by one, each
    // indented as a member of the array at depth two.
    const std::string marker = "\\u0001iterations\\u0001";
    Json doc = ReportToJsonWithout(report);
    doc["iterations"] = "\x01iterations\x01";
    const std::string whole = text(doc);
    // Everything before the quoted marker is written as is, ending with the text `"iterations": `.
    const std::size_t at = whole.find('"' + marker + '"');
    out << whole.substr(0, at);
    // An empty array is written as "[]", as dump would write it.
    if (report.fvIterations.empty()) {
        out << "[]";
    } else {
        out << "[\n";
        // Only one iteration's JSON exists at a time. Each line gets four spaces because array
        // members at depth two are indented that far under indent 2, so the output matches a dump
        // of ReportToJson's document.
        for (std::size_t i = 0; i < report.fvIterations.size(); ++i) {
            const std::string one = text(Iteration(report.fvIterations[i], report));
            std::size_t start = 0;
            while (start <= one.size()) {
                // find returns npos on the last line, and min clamps it to the size, so that line
                // is written without a trailing newline.
                const std::size_t end = std::min(one.find('\n', start), one.size());
                out << "    " << one.substr(start, end - start);
                if (end == one.size()) {
                    break;
                }
                out << "\n";
                start = end + 1;
            }
            // For example, with two iterations the output is "[\n", the first iteration's lines,
            // ",\n", the second's lines, "\n  ]".
            out << (i + 1 < report.fvIterations.size() ? ",\n" : "\n");
        }
        out << "  ]";
    }
    // Skips the marker and its two quotes and writes the rest of the document: the comma, the
    // warnings, the model errors and the closing brace.
    out << whole.substr(at + marker.size() + 2) << "\n";
}

namespace {

//! How the cases' random streams were laid out, so that a run can be repeated elsewhere.
Json StreamsJson(const SimulationReport& report) {
    // "threads" mode is used unless cases were run in blocks with streams of their own; block mode
    // also reports the block size so the run can be repeated.
    if (!report.fbBlockStreams) {
        return Json{{"mode", "threads"},
                    {"rule", "worker w draws its share of the cases from MT19937-64 seeded "
                             "with a value drawn from the run's stream in thread order"}};
    }
    return Json{{"mode", "blocks"},
                {"block_cases", MCMCSP_800::SECBlockStreams::kBlockCases},
                {"rule", "block b draws from MT19937-64 seeded with SplitMix64(seed * 2^32 + b), "
                         "its further cases from one seeded with SplitMix64 of that seed; the "
                         "pilot from block 2^32 - 1"}};
}

Json ReportToJsonWithout(const SimulationReport& report) {
    Json doc;
    doc["format"] = "mcsim simulation results";
    // The version is the constant kResultsFormatVersion, so readers can tell document layouts
    // apart.
    doc["version"] = kResultsFormatVersion;
    doc["plan"] = report.fPlanPath;
    doc["model"] = report.fModelPath;
    doc["settings"] = Json{{"cases", report.fCases},
                           {"seed", report.fSeed},
                           {"threads", report.fThreads},
                           {"threads_requested", report.fThreadsRequested},
                           {"processes", report.fProcesses},
                           {"confidence_level", report.fCiLevel},
                           {"tornado_delta_sd", Number(report.fTornadoDelta)},
                           {"contribution_to_variance", report.fbVariance},
                           {"streams", StreamsJson(report)}};
    doc["status"] = report.fbCancelled ? "cancelled" : "completed";
    // Assigned before "warnings" so that the ordered keys put the iterations ahead of the warnings
    // in both writers.
    doc["iterations"] = nullptr; // in its place; filled by the callers
    Json warnings = Json::array();
    for (const ReportWarning& w : report.fvWarnings) {
        warnings.push_back(Json{{"code", w.fCode},
                                {"kind", w.fbWarning ? "warning" : "error"},
                                {"text", w.fText},
                                {"count", w.fCount}});
    }
    doc["warnings"] = std::move(warnings);
    // "first" is null when there is no message, even if "count" is non-zero.
    doc["model_errors"] = Json{
        {"count", report.fModelErrors},
        {"first", report.fFirstModelError.empty() ? Json(nullptr) : Json(report.fFirstModelError)}};
    return doc;
}

} // namespace

} // namespace MCHost
