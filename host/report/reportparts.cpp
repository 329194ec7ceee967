/*
 * Draws the input correlations that the reports share, onto the caller's HtmlPage in order. At and
 * Str read values a run may have left out of a results document. Matrix spreads a list of pairs
 * over a square grid for the heat map, and PairsTable lists the strongest pairs. WriteCorrelations
 * picks between them from the count of inputs and whether the pairs carry simulated values.
 */
#include "report/reportparts.h"

#include "report/vlcharts.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace MCHost {

const ReportJson& At(const ReportJson& object, const char* key) {
    // A function-local static, so the reference returned for a missing key stays valid after the
    // call.
    static const ReportJson null;
    if (!object.is_object()) {
        return null;
    }
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::string Str(const ReportJson& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

namespace {

//! The n x n matrix of `names` with 1 on the diagonal, `plan` or simulated values off it.
std::vector<double> Matrix(const std::vector<std::string>& names,
                           const std::vector<CorrelationPair>& pairs, bool plan) {
    // Row-major n x n: the value for names i and k is stored at both i * n + k and k * n + i, so
    // the grid stays symmetric. Entries no pair names stay NaN, a pair with a name outside `names`
    // is skipped, and a repeated name keeps its first index. Example: names a, b, c and the pair
    // (a, c, 0.4) set m[2] and m[6] to 0.4.
    const std::size_t n = names.size();
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < n; ++i) {
        at.emplace(names[i], i);
    }
    std::vector<double> m(n * n, NAN);
    for (std::size_t i = 0; i < n; ++i) {
        m[i * n + i] = 1.0;
    }
    for (const CorrelationPair& p : pairs) {
        const auto a = at.find(p.fFirst);
        const auto b = at.find(p.fSecond);
        if (a != at.end() && b != at.end()) {
            const double r = plan ? p.fPlan : p.fSimulated;
            m[a->second * n + b->second] = r;
            m[b->second * n + a->second] = r;
        }
    }
    return m;
}

void PairsTable(HtmlPage& page, const std::vector<CorrelationPair>& pairs, bool simulated,
                std::size_t nPairs) {
    std::vector<std::size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ranks by the plan's absolute value, with a non-finite plan at -1 so it sorts last; the
    // stable sort keeps ties in list order.
    const auto size = [&](std::size_t i) {
        return std::isfinite(pairs[i].fPlan) ? std::fabs(pairs[i].fPlan) : -1.0;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return size(a) > size(b); });
    std::vector<std::string> headers{"input", "input", simulated ? "plan" : "correlation"};
    if (simulated) {
        headers.insert(headers.end(), {"simulated", "difference"});
    }
    // A zero `nPairs` becomes the list's own size, so the caption reads "Every pair" unless pairs
    // were cut or exceed kStrongPairs: 435 pairs give "The 30 strongest of 435 pairs".
    const std::size_t shown = std::min(order.size(), kStrongPairs);
    nPairs = std::max(nPairs, order.size());
    HtmlTable table("correlation-pairs",
                    shown < nPairs ? "The " + std::to_string(shown) + " strongest of " +
                                         std::to_string(nPairs) + " pairs"
                                   : "Every pair, the strongest first",
                    headers);
    for (std::size_t k = 0; k < shown; ++k) {
        const CorrelationPair& p = pairs[order[k]];
        std::vector<TableCell> row{
            TextCell(p.fFirst), TextCell(p.fSecond),
            NumberCell(std::isfinite(p.fPlan) ? FormatFixed(p.fPlan, 3) : kNoValue)};
        if (simulated) {
            const bool both = std::isfinite(p.fPlan) && std::isfinite(p.fSimulated);
            row.push_back(
                NumberCell(std::isfinite(p.fSimulated) ? FormatFixed(p.fSimulated, 3) : kNoValue));
            row.push_back(NumberCell(both ? FormatFixed(p.fSimulated - p.fPlan, 3) : kNoValue));
            // The mark goes on the difference cell, the row's last.
            if (p.fbUnreachable) {
                row.back().fHtml += " (beyond reach)";
            }
        }
        table.AddRow(std::move(row));
    }
    page.Table(table);
}

} // namespace

void WriteCorrelations(HtmlPage& page, const std::vector<std::string>& names,
                       const std::vector<CorrelationPair>& pairs, bool simulated,
                       const std::string& what, std::size_t nInputs, std::size_t nPairs) {
    // The caller's count may include inputs cut away, but it never falls below the names given;
    // with fewer than two inputs or no pairs nothing is written.
    nInputs = std::max(nInputs, names.size());
    if (nInputs < 2 || pairs.empty()) {
        return;
    }
    if (nInputs <= kMaxHeatMap) {
        page.OpenCharts();
        page.Chart(HeatMapChart(simulated ? what + ": the plan's" : what, names,
                                Matrix(names, pairs, true)),
                   "Heat map of the " + what);
        if (simulated) {
            page.Chart(
                HeatMapChart(what + ": the simulated cases'", names, Matrix(names, pairs, false)),
                "Heat map of the simulated " + what);
        }
        page.CloseCharts();
    } else {
        page.Paragraph(std::to_string(nInputs) + " inputs: too many for a heat map, so the "
                                                 "strongest pairs are listed.",
                       "note");
    }
    // A fit with at most kMaxHeatMap inputs shows only its heat map; a simulation also gets the
    // table, where plan, simulated value and their difference stand side by side.
    if (simulated || nInputs > kMaxHeatMap) {
        PairsTable(page, pairs, simulated, nPairs);
    }
}

} // namespace MCHost
