/*
 * Builds the simulation's HTML report. SimulationReportDocument first turns the run into its JSON
 * results document, keeping only the strongest correlation pairs of a wide plan.
 * SimulationReportHtml then reads that document through At, so a missing key shows as a dash or a
 * note, and writes the run's facts, the sensitivity iterations and the warnings in that order.
 * Each iteration's targets are drawn with the scatter plots of the same index in SimulationCharts.
 */
#include "report/simreport.h"

#include "cli/reportjson.h"
#include "report/reportparts.h"
#include "report/vlcharts.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <unordered_set>

namespace MCHost {

namespace {

//! Sensitivity iterations shown in full; the rest appear in the table of means only.
constexpr std::size_t kDetailedIterations = 10;
//! Rows of the table of iterations.
constexpr std::size_t kIterationRows = 200;
//! Contingency cells listed, the most probable in the plan first.
constexpr std::size_t kMaxCells = 50;

// The value RunFacts reads through when the document has no iterations.
const ReportJson kNull;

//! The most cases a sensitivity measure left out of one input's evaluation, per measure.
std::string SkippedText(const ReportJson& iteration) {
    // -1 means no such measure was found; a missing count also falls back to -1, so it never
    // raises the maximum taken over every sensitivity entry of every continuous target. Example:
    // delta_skipped 0 and 12 with no variance entries give "tornado: at most 12 per input".
    double delta = -1.0;
    double variance = -1.0;
    for (const ReportJson& t : At(iteration, "continuous_targets")) {
        for (const ReportJson& m : At(t, "sensitivity")) {
            delta = std::max(delta, NumberOr(At(m, "delta_skipped"), -1.0));
            variance = std::max(variance, NumberOr(At(m, "variance_skipped"), -1.0));
        }
    }
    std::string text;
    if (delta >= 0.0) {
        text = "tornado: at most " + FormatSig(delta, 12) + " per input";
    }
    if (variance >= 0.0) {
        text += (text.empty() ? "" : "; ") + std::string("contribution to variance: at most ") +
                FormatSig(variance, 12) + " per input";
    }
    return text.empty() ? std::string("no sensitivity measure skips cases here") : text;
}

std::string StopText(const ReportJson& doc, const ReportJson& iteration) {
    const ReportJson& stopped = At(iteration, "stopped_by_criterion");
    // A cancelled run reads "interrupted" whatever the criterion flag says.
    if (Str(At(doc, "status")) == "cancelled") {
        return "interrupted";
    }
    // A missing or null flag means the plan has no stop criterion.
    if (!stopped.is_boolean()) {
        return "the plan sets none; the run simulated its case limit";
    }
    return stopped.get<bool>() ? "the plan's stop criterion ended the run"
                               : "the plan's stop criterion was not met; the run reached its "
                                 "case limit";
}

void RunFacts(HtmlPage& page, const ReportJson& doc) {
    const ReportJson& settings = At(doc, "settings");
    // Every count in the facts comes from the first iteration; a missing or empty list takes
    // kNull, so the lookups below give dashes instead of failing.
    const ReportJson& first = At(doc, "iterations").empty() ? kNull : At(doc, "iterations")[0];
    const ReportJson& counts = At(first, "counts");
    // The facts appear in this order; contribution_to_variance compared with true is on only for a
    // JSON true, so a missing value reads as off.
    std::vector<std::pair<std::string, std::string>> facts{
        {"plan", Str(At(doc, "plan"))},
        {"model", Str(At(doc, "model"))},
        {"cases",
         SigText(At(counts, "simulated"), 15) + " simulated: " + SigText(At(counts, "valid"), 15) +
             " valid, " + SigText(At(counts, "invalid"), 15) + " invalid; " +
             SigText(At(counts, "filtered"), 15) + " draws rejected by bounds and filters (limit " +
             SigText(At(settings, "cases"), 15) + " per iteration)"},
        {"cases skipped by the sensitivity measures", SkippedText(first)},
        {"stop criterion", StopText(doc, first)},
        {"seed", SigText(At(settings, "seed"), 12)},
        {"threads", SigText(At(settings, "threads"), 6) + " used of " +
                        SigText(At(settings, "threads_requested"), 6) + " allowed"},
        {"confidence level", PercentText(At(settings, "confidence_level"))},
        {"tornado", At(settings, "tornado_delta_sd").is_number()
                        ? "inputs moved by " + SigText(At(settings, "tornado_delta_sd"), 3) +
                              " standard deviation(s)"
                        : std::string("off (--tornado-delta)")},
        {"contribution to variance",
         At(settings, "contribution_to_variance") == true ? "computed" : "off (--variance)"},
        {"sensitivity iterations", std::to_string(At(doc, "iterations").size())}};
    const ReportJson& errors = At(doc, "model_errors");
    // Listed only when at least one model error was counted.
    if (NumberOr(At(errors, "count"), 0.0) > 0.0) {
        facts.emplace_back("model errors", SigText(At(errors, "count"), 15) +
                                               " cases; the first: " + Str(At(errors, "first")));
    }
    page.Heading(2, "The run", "run");
    page.Raw(FactsHtml(facts));
}

//! One row per iteration: its cases and each continuous target's mean.
void IterationsTable(HtmlPage& page, const ReportJson& iterations) {
    std::vector<std::string> headers{"iteration", "varying input", "valid cases", "invalid"};
    // Called only with more than one iteration, so iterations[0] exists; the mean columns take the
    // first iteration's continuous targets, and each row fills them in its own target order.
    const ReportJson& first = iterations[0];
    for (const ReportJson& t : At(first, "continuous_targets")) {
        headers.push_back("mean of " + Str(At(t, "name")));
    }
    HtmlTable table("iterations", "Sensitivity iterations", headers);
    for (std::size_t i = 0; i < iterations.size() && i < kIterationRows; ++i) {
        const ReportJson& it = iterations[i];
        std::vector<TableCell> row{NumberCell(SigText(At(it, "index"), 10)),
                                   TextCell(Str(At(it, "varying_input"))),
                                   NumberCell(SigText(At(At(it, "counts"), "valid"), 15)),
                                   NumberCell(SigText(At(At(it, "counts"), "invalid"), 15))};
        for (const ReportJson& t : At(it, "continuous_targets")) {
            row.push_back(NumberCell(SigText(At(t, "mean"), 5)));
        }
        table.AddRow(std::move(row));
    }
    // Rows stop at kIterationRows: 250 iterations give 200 rows and a note of 50 more.
    if (iterations.size() > kIterationRows) {
        table.AddNote(std::to_string(iterations.size() - kIterationRows) +
                      " more iterations in the JSON results");
    }
    page.Table(table);
}

std::vector<const ScatterPlot*> PlotsOf(const std::vector<ScatterPlot>* plots,
                                        const std::string& target) {
    // The pointers point into `plots`, so the list is valid only while the SimulationCharts it
    // came from lives; a null `plots` gives an empty list.
    std::vector<const ScatterPlot*> list;
    if (plots) {
        for (const ScatterPlot& p : *plots) {
            if (p.fTarget == target) {
                list.push_back(&p);
            }
        }
    }
    return list;
}

void InputCorrelations(HtmlPage& page, const ReportJson& iteration) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    std::vector<CorrelationPair> pairs;
    // Names are gathered once each, in order of first appearance; a missing plan or simulated
    // value becomes NaN, and only a JSON true marks a pair unreachable.
    for (const ReportJson& p : At(iteration, "input_correlations")) {
        for (const char* key : {"first", "second"}) {
            if (seen.insert(Str(At(p, key))).second) {
                names.push_back(Str(At(p, key)));
            }
        }
        pairs.push_back(
            CorrelationPair{Str(At(p, "first")), Str(At(p, "second")), NumberOr(At(p, "plan"), NAN),
                            NumberOr(At(p, "simulated"), NAN), At(p, "unreachable") == true});
    }
    if (pairs.empty()) {
        return;
    }
    page.Heading(3, "Input correlations");
    // correlated_inputs and correlated_pairs exist only where SimulationReportDocument cut the
    // list; elsewhere they read 0 and WriteCorrelations counts the pairs given.
    WriteCorrelations(page, names, pairs, true, "Input correlations",
                      static_cast<std::size_t>(NumberOr(At(iteration, "correlated_inputs"), 0.0)),
                      static_cast<std::size_t>(NumberOr(At(iteration, "correlated_pairs"), 0.0)));
}

void Contingency(HtmlPage& page, const ReportJson& iteration) {
    const ReportJson& table = At(iteration, "contingency_table");
    if (!table.is_object()) {
        return;
    }
    std::vector<std::string> headers;
    for (const ReportJson& f : At(table, "factors")) {
        headers.push_back(Str(f));
    }
    headers.insert(headers.end(), {"plan", "simulated"});
    const ReportJson& cells = At(table, "cells");
    std::vector<std::size_t> order(cells.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Largest plan share first, a missing share counted as 0; the stable sort keeps ties in
    // document order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return NumberOr(At(cells[a], "plan"), 0.0) > NumberOr(At(cells[b], "plan"), 0.0);
    });
    page.Heading(3, "Contingency table");
    HtmlTable out("contingency", "Joint shares of the categorical inputs, the plan's largest first",
                  headers);
    for (std::size_t k = 0; k < order.size() && k < kMaxCells; ++k) {
        const ReportJson& cell = cells[order[k]];
        std::vector<TableCell> row;
        for (const ReportJson& c : At(cell, "categories")) {
            row.push_back(TextCell(Str(c)));
        }
        row.push_back(NumberCell(SigText(At(cell, "plan"), 4)));
        row.push_back(NumberCell(SigText(At(cell, "simulated"), 4)));
        out.AddRow(std::move(row));
    }
    // Example: 80 cells give 50 rows and a note of 30 more.
    if (order.size() > kMaxCells) {
        out.AddNote(std::to_string(order.size() - kMaxCells) + " more cells in the JSON results");
    }
    page.Table(out);
}

void Iteration(HtmlPage& page, const ReportJson& doc, const ReportJson& it,
               const std::vector<ScatterPlot>* plots, std::size_t index) {
    const std::size_t nTargets =
        At(it, "continuous_targets").size() + At(it, "categorical_targets").size();
    std::size_t k = 0;
    for (const ReportJson& t : At(it, "continuous_targets")) {
        // Ids such as "it2-t3": k keeps counting from the continuous into the categorical targets,
        // so no two targets of the report share an id.
        const std::string id = "it" + std::to_string(index) + "-t" + std::to_string(k++);
        // Past kOpenSections targets in one iteration, each continuous target goes into a closed
        // section; categorical targets are never wrapped.
        const bool fold = nTargets > kOpenSections;
        if (fold) {
            page.OpenDetails(Str(At(t, "name")), false);
        }
        WriteContinuousTarget(page, t, doc, PlotsOf(plots, Str(At(t, "name"))), id);
        if (fold) {
            page.CloseDetails();
        }
    }
    for (const ReportJson& t : At(it, "categorical_targets")) {
        const std::string id = "it" + std::to_string(index) + "-t" + std::to_string(k++);
        WriteCategoricalTarget(page, t, PlotsOf(plots, Str(At(t, "name"))), id);
    }
    InputCorrelations(page, it);
    Contingency(page, it);
}

void Iterations(HtmlPage& page, const ReportJson& doc, const SimulationCharts& charts) {
    const ReportJson& iterations = At(doc, "iterations");
    // At gives null for a missing key, so the array test also covers a document without
    // iterations.
    if (!iterations.is_array() || iterations.empty()) {
        page.Paragraph("The run has no results.", "note");
        return;
    }
    if (iterations.size() > 1) {
        page.Heading(2, "Sensitivity iterations", "iterations-list");
        IterationsTable(page, iterations);
    }
    for (std::size_t i = 0; i < iterations.size() && i < kDetailedIterations; ++i) {
        const ReportJson& it = iterations[i];
        // An iteration beyond the collected charts gets null, which PlotsOf turns into no plots.
        const std::vector<ScatterPlot>* plots =
            i < charts.fvIterations.size() ? &charts.fvIterations[i] : nullptr;
        // A single iteration gets a plain "Targets" heading, with no table of iterations and no
        // collapsible section.
        if (iterations.size() == 1) {
            page.Heading(2, "Targets", "targets");
            Iteration(page, doc, it, plots, i);
            continue;
        }
        std::string summary = "iteration " + std::to_string(i);
        if (At(it, "varying_input").is_string()) {
            summary += ": " + Str(At(it, "varying_input"));
        }
        // Only the first iteration's section starts open.
        page.OpenDetails(summary, i == 0, "iteration-" + std::to_string(i));
        Iteration(page, doc, it, plots, i);
        page.CloseDetails();
    }
    if (iterations.size() > kDetailedIterations) {
        page.Paragraph("Iterations past the first " + std::to_string(kDetailedIterations) +
                           " are in the table above and in the JSON results.",
                       "note");
    }
}

} // namespace

ReportJson SimulationReportDocument(SimulationReport& report) {
    // The iterations with their pairs cut, built without copying the pairs: each iteration's
    // list is lent out while the rest is copied, then given back.
    std::vector<ReportIteration> cut;
    std::vector<std::pair<std::size_t, std::size_t>> counts; // inputs, pairs of a cut iteration
    for (ReportIteration& it : report.fvIterations) {
        std::unordered_set<std::string> inputs;
        for (const ReportCorrelation& c : it.fvCorrelations) {
            inputs.insert(c.fFirst);
            inputs.insert(c.fSecond);
        }
        std::vector<ReportCorrelation> pairs;
        std::swap(pairs, it.fvCorrelations);
        cut.push_back(it);
        std::swap(pairs, it.fvCorrelations);
        // Up to kMaxHeatMap distinct inputs keep every pair for the heat map; (0, 0) marks the
        // iteration as uncut, so no counts are added to the document.
        if (inputs.size() <= kMaxHeatMap) {
            cut.back().fvCorrelations = it.fvCorrelations;
            counts.emplace_back(0, 0);
            continue;
        }
        // The same ranking as PairsTable: absolute plan value descending, non-finite last, ties by
        // index, so the kept pairs match PairsTable's stable order. Example: 80 inputs with 3160
        // pairs keep 30, and the document records 80 and 3160.
        const auto size = [&](std::size_t i) {
            const double r = it.fvCorrelations[i].fPlan;
            return std::isfinite(r) ? std::fabs(r) : -1.0;
        };
        std::vector<std::size_t> order(it.fvCorrelations.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const std::size_t keep = std::min(kStrongPairs, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep),
                          order.end(), [&](std::size_t a, std::size_t b) {
                              return size(a) > size(b) || (size(a) == size(b) && a < b);
                          });
        for (std::size_t k = 0; k < keep; ++k) {
            cut.back().fvCorrelations.push_back(it.fvCorrelations[order[k]]);
        }
        counts.emplace_back(inputs.size(), it.fvCorrelations.size());
    }
    // The cut lists are swapped in only while ReportToJson runs and then swapped back, so `report`
    // ends with its full pairs.
    std::swap(cut, report.fvIterations);
    ReportJson doc = ReportToJson(report);
    std::swap(cut, report.fvIterations);
    // Counts go only onto cut iterations; WriteCorrelations later uses them to choose the table
    // over the heat map and to caption it.
    for (std::size_t i = 0; i < counts.size() && i < doc["iterations"].size(); ++i) {
        if (counts[i].first > 0) {
            doc["iterations"][i]["correlated_inputs"] = counts[i].first;
            doc["iterations"][i]["correlated_pairs"] = counts[i].second;
        }
    }
    return doc;
}

std::string SimulationReportHtml(const ReportJson& doc, const SimulationCharts& charts,
                                 const std::string& stamp) {
    // The page title uses the plan's file name only; the subtitle uses the full plan text from the
    // document.
    const std::string plan = Str(At(doc, "plan"));
    HtmlPage page("mcsim simulate: " + std::filesystem::path(plan).filename().string(),
                  "The simulation of " + plan + " with the model " + Str(At(doc, "model")), stamp);
    RunFacts(page, doc);
    Iterations(page, doc, charts);
    const HtmlTable warnings = WarningsTable(At(doc, "warnings"));
    // The warnings section appears only when the table has a row.
    if (warnings.GetNRows() > 0) {
        page.Heading(2, "Warnings", "warnings-list");
        page.Table(warnings);
    }
    return page.Finish();
}

} // namespace MCHost
