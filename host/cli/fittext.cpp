// The report stage of `mcsim fit`: the text printed on standard output (per field its best
// fit and candidates, the correlations, the contingency table, the bootstrap intervals and
// the warnings) and the JSON and HTML documents of the same results.
#include "cli/fitstages.h"
#include "cli/statustext.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"
#include "report/fitreport.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>

namespace MCHost {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCMCSP_800::DFCOutputStats;
using MCMCSP_800::DFCSettings;
using namespace MCSPConst;

namespace {

//! Rows of the contingency table printed before the rest is summarised.
constexpr std::size_t kMaxTableRows = 24;
//! Above this many fitted fields the report is compact (a line per field, the strongest
//! correlations) unless --details asks for every candidate: thousands of fields would print
//! tens of megabytes that nobody reads, and --json keeps everything.
constexpr std::size_t kCompactFields = 20;
//! Pairs listed by the compact report's correlation summary.
constexpr std::size_t kCompactPairs = 10;
//! Values of a parameter list printed in full; longer lists show their ends.
constexpr std::size_t kMaxListValues = 8;

std::string Num(double x) {
    return MCMV::IsMissing(x) ? std::string("missing") : MCCommon_800::FormatDefault(x);
}

//! `x` in six significant digits, or in its shortest round-trip form with `exact`.
std::string ParamNum(double x, bool exact) {
    return exact && !MCMV::IsMissing(x) ? MCCommon_800::FormatRoundTrip(x) : Num(x);
}

//! Whether the distinct numbers of `values` print distinct with six significant digits. Where
//! they do not (a Triangular fitted to values near 10^6 would read "min = 1e+06, max = 1e+06")
//! the report writes each in its shortest round-trip form instead.
bool DistinctInSixDigits(const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (values[i] != values[j] && Num(values[i]) == Num(values[j])) {
                return false;
            }
        }
    }
    return true;
}

//! "name = value, ..." in parameter-name order. Values beyond the names belong to the last
//! name (the proportions of an empirical distribution); a long list shows its ends only.
std::string Params(const std::vector<std::string>& names, const std::vector<double>& values) {
    std::string out;
    const std::size_t nScalars = names.empty() ? 0 : std::min(names.size() - 1, values.size());
    // The plain numbers: the scalars, and the last name's value when it is a single one.
    const std::size_t nPlain = values.size() - nScalars == 1 ? values.size() : nScalars;
    const auto plainEnd = values.begin() + static_cast<std::ptrdiff_t>(nPlain);
    const bool exact = !DistinctInSixDigits(std::vector<double>(values.begin(), plainEnd));
    for (std::size_t i = 0; i < nScalars; ++i) {
        out += (i == 0 ? "" : ", ") + names[i] + " = " + ParamNum(values[i], exact);
    }
    if (nScalars == values.size()) {
        return out;
    }
    const std::size_t nList = values.size() - nScalars;
    std::string list;
    for (std::size_t i = nScalars; i < values.size(); ++i) {
        const std::size_t k = i - nScalars;
        if (nList > kMaxListValues && k >= kMaxListValues - 2 && k < nList - 2) {
            if (k == kMaxListValues - 2) {
                list += ", ...";
            }
            continue;
        }
        list += (k == 0 ? "" : ", ") + (nList == 1 ? ParamNum(values[i], exact) : Num(values[i]));
    }
    if (nList > 1 && names.size() >= 1) {
        list = "[" + list + "]" +
               (nList > kMaxListValues ? " (" + std::to_string(nList) + " values)" : std::string());
    }
    out += (out.empty() ? "" : ", ") + (names.empty() ? "" : names.back() + " = ") + list;
    return out;
}

//! The parameters of element `e` as the report shows them.
std::string ElementParams(const DFCOutputStats::DFCVarDistElement& e) {
    return Params(ReportParamNames(e.fDistType, e.fDistParamNames), e.fDistParams);
}

//! A p-value as what it is: a computed value ("0.213"), or what a table of critical values says
//! of it: a bound ("< 0.005", "> 0.25") or the interval between two levels ("0.025–0.05").
std::string PValueText(double p, double lower, double upper) {
    const bool hasLower = !MCMV::IsMissing(lower);
    const bool hasUpper = !MCMV::IsMissing(upper);
    if (!hasLower && !hasUpper) {
        return Num(p);
    }
    if (!hasLower) {
        return "< " + Num(upper);
    }
    if (!hasUpper) {
        return "> " + Num(lower);
    }
    return lower == upper ? Num(lower) : Num(lower) + "\u2013" + Num(upper);
}

//! The statistics an element holds, as "A-D 0.21 (p 0.85)"; "" when none.
std::string Stats(const DFCOutputStats::DFCVarDistElement& e) {
    std::string out;
    auto add = [&](const char* label, double stat, const std::string& p) {
        if (MCMV::IsMissing(stat)) {
            return;
        }
        out += (out.empty() ? "" : "; ") + std::string(label) + " " + Num(stat);
        if (p != "missing") {
            out += " (p " + p + ")";
        }
    };
    add("chi-square", e.fChiSquareFit, Num(e.fChiSquarePValue));
    if (!MCMV::IsMissing(e.fChiSquarePooled)) {
        add("pooled", e.fChiSquarePooled,
            Num(e.fChiSquarePooledPValue) + ", " + Num(e.fChiSquarePooledDF) + " df");
    }
    add("A-D", e.fADFit, PValueText(e.fADPValue, e.fADPValueLower, e.fADPValueUpper));
    add("K-S", e.fKSFit, PValueText(e.fKSPValue, e.fKSPValueLower, e.fKSPValueUpper));
    return out;
}

//! "lnL -654.5, AIC 1313, BIC 1318, AICc 1313", or why the log-likelihood is missing; "" for an
//! element without either (the Empirical).
std::string Likelihood(const DFCOutputStats::DFCVarDistElement& e) {
    if (!e.fLogLikReason.empty()) {
        return "lnL missing: " + e.fLogLikReason;
    }
    if (MCMV::IsMissing(e.fLogLikelihood)) {
        return "";
    }
    // Two decimals, not six significant digits: on a large field the criteria of two
    // candidates run to millions and differ in the units.
    const auto fixed = [](double x) {
        std::ostringstream os;
        os << std::fixed << std::setprecision(2) << x;
        return os.str();
    };
    std::string out = "lnL " + fixed(e.fLogLikelihood) + ", k " +
                      std::to_string(e.fNEstimatedParams) + ", AIC " + fixed(e.fAIC) + ", BIC " +
                      fixed(e.fBIC);
    if (!MCMV::IsMissing(e.fAICc)) {
        out += ", AICc " + fixed(e.fAICc);
    }
    return out;
}

//! One candidate's line: name, parameters, statistics and likelihood.
void PrintCandidate(std::ostream& out, const std::string& lead,
                    const DFCOutputStats::DFCVarDistElement& e) {
    out << lead << std::left << std::setw(12) << e.fDistName << std::right << " "
        << ElementParams(e);
    for (const std::string& part : {Stats(e), Likelihood(e)}) {
        if (!part.empty()) {
            out << "   " << part;
        }
    }
    out << "\n";
}

//! "  std errors shape 4.18, rate 0.00459; correlation 0.992", or why they are missing; nothing
//! for a candidate without them.
void PrintStdErrors(std::ostream& out, const DFCOutputStats::DFCVarDistElement& e) {
    const std::vector<std::string> names = ReportParamNames(e.fDistType, e.fDistParamNames);
    std::string list;
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < e.fvStdErrors.size() && i < names.size(); ++i) {
        if (!MCMV::IsMissing(e.fvStdErrors[i])) {
            list += (list.empty() ? "" : ", ") + names[i] + " " + Num(e.fvStdErrors[i]);
            shown.push_back(i);
        }
    }
    const std::size_t n = e.fDistParams.size();
    if (shown.size() == 2 && e.fvParamCorrelations.size() == n * n) {
        // Three decimals: a correlation that is 0 at the maximum shows the Hessian's rounding.
        std::ostringstream r;
        const double rho = e.fvParamCorrelations[shown[0] * n + shown[1]];
        r << std::fixed << std::setprecision(3) << (std::fabs(rho) < 5e-4 ? 0.0 : rho);
        list += "; correlation " + r.str();
    }
    if (!e.fStdErrorReason.empty()) {
        list += (list.empty() ? "missing: " : " (") + e.fStdErrorReason + (list.empty() ? "" : ")");
    }
    if (!list.empty()) {
        out << "  std errors " << list << "\n";
    }
}

std::string StatisticName(MeasureLevel level, GoodFitType type) {
    if (level != kLevelContinuous) {
        return "chi-square";
    }
    return type == kKolmogorovSmirnov ? "Kolmogorov-Smirnov" : "Anderson-Darling";
}

//! The best fit's p-value as the report shows it: with its table bounds, from its element.
std::string BestPValueText(const DFCOutputStats::DFCVarDistInfo& info, GoodFitType type) {
    const auto k = static_cast<std::size_t>(info.fDistBestType);
    if (info.fMeasureLevel != kLevelContinuous || k >= info.fDistElements.size()) {
        return Num(info.fBestFitPValue);
    }
    const DFCOutputStats::DFCVarDistElement& e = info.fDistElements[k];
    return type == kKolmogorovSmirnov
               ? PValueText(info.fBestFitPValue, e.fKSPValueLower, e.fKSPValueUpper)
               : PValueText(info.fBestFitPValue, e.fADPValueLower, e.fADPValueUpper);
}

//! The best fit's parameters, test statistic and p-value, each after two spaces when present.
void WriteBestFitFigures(std::ostream& out, const DFCOutputStats::DFCVarDistInfo& info,
                         GoodFitType type) {
    const std::string params = Params(
        ReportParamNames(info.fDistBestType, info.fDistBestParamNames), info.fDistBestParams);
    if (!params.empty()) {
        out << "  " << params;
    }
    if (!MCMV::IsMissing(info.fBestFitStat)) {
        out << "  " << StatisticName(info.fMeasureLevel, type) << " " << Num(info.fBestFitStat);
    }
    if (!MCMV::IsMissing(info.fBestFitPValue)) {
        out << ", p-value " << BestPValueText(info, type);
    }
}

//! The candidates of a covariate: those the results rank (in `order`), the others allowed,
//! and those dropped with the reason.
void PrintCandidates(std::ostream& out, const DFCOutputStats::DFCVarDistInfo& info,
                     const DFCSettings::VarInfoElem& allowed, FitRule order) {
    std::set<DistType> listed;
    if (!info.fReportedElements.empty()) {
        out << "  ranked candidates";
        if (order != FitRule::kComponent) {
            out << " (by " << FitRuleName(order) << ")";
        }
        out << "\n";
        int rank = 0;
        for (const auto& e : info.fReportedElements) {
            listed.insert(e.fDistType);
            std::ostringstream lead;
            lead << "    " << std::setw(2) << ++rank << ". ";
            PrintCandidate(out, lead.str(), e);
        }
    }
    bool header = false;
    std::vector<const DFCOutputStats::DFCVarDistElement*> dropped;
    for (const auto& e : info.fDistElements) {
        if (listed.count(e.fDistType) != 0 || !allowed.IsDistAllowed(e.fDistType)) {
            continue;
        }
        if (!e.fbDistAllowed) {
            dropped.push_back(&e);
            continue;
        }
        if (!header) {
            out << (listed.empty() ? "  candidates (no test statistic in the results)\n"
                                   : "  other candidates\n");
            header = true;
        }
        PrintCandidate(out, "        ", e);
    }
    if (!dropped.empty()) {
        out << "  dropped\n";
        for (const DFCOutputStats::DFCVarDistElement* e : dropped) {
            const std::string reason = MCMCSP_800::DFCDropReasonText(e->fDropReason);
            out << "        " << std::left << std::setw(12) << e->fDistName << std::right << " "
                << (reason.empty() ? "no reason recorded" : reason) << "\n";
        }
    }
}

void PrintCovariate(std::ostream& out, const DFCOutputStats::DFCVarDistInfo& info,
                    const DFCSettings::VarInfoElem& allowed, const DataField& field,
                    GoodFitType type, const FitDecision& decision, FitRule order) {
    out << "\n" << info.fFittedVarName << "  (" << MeasureLevelName(info.fMeasureLevel);
    if (info.fMeasureLevel == kLevelOrdinal) {
        out << ", " << field.fvNumbers.size() << " distinct values";
    }
    out << ")\n";
    if (info.fDistBestType != kDistUnknown) {
        out << "  best fit   " << info.fDistBestName;
        WriteBestFitFigures(out, info, type);
        out << "\n";
        out << "  chosen by  " << decision.fRule << ": " << decision.fWhy << "\n";
        const auto k = static_cast<std::size_t>(info.fDistBestType);
        if (k < info.fDistElements.size()) {
            PrintStdErrors(out, info.fDistElements[k]);
        }
    } else {
        out << "  best fit   none in the results\n";
    }
    PrintCandidates(out, info, allowed, order);
}

//! The compact report's line of a field: name, level, best fit and its test.
void PrintFieldLine(std::ostream& out, const DFCOutputStats::DFCVarDistInfo& info,
                    GoodFitType type) {
    out << "  " << info.fFittedVarName << "  " << MeasureLevelName(info.fMeasureLevel) << "  ";
    if (info.fDistBestType == kDistUnknown) {
        out << "no fit\n";
        return;
    }
    out << info.fDistBestName;
    if (info.fMeasureLevel == kLevelCategorical) {
        out << " (" << info.fCategoryCounts.size() << " categories)\n";
        return;
    }
    WriteBestFitFigures(out, info, type);
    out << "\n";
}

//! The compact report's correlations: how many pairs, and the strongest in size.
void PrintCorrelationSummary(std::ostream& out, const DFCOutputStats& stats) {
    const auto& covariates = stats.GetCovarDistInfo();
    const auto& corr = stats.GetCorrMatrix();
    const int n = std::min(static_cast<int>(covariates.size()), corr.GetNRows());
    if (n < 2) {
        return;
    }
    std::vector<std::pair<double, std::pair<int, int>>> pairs;
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            const double r = corr.GetElem(i, j);
            if (!MCMV::IsMissing(r)) {
                pairs.push_back({std::fabs(r), {i, j}});
            }
        }
    }
    const std::size_t shown = std::min(kCompactPairs, pairs.size());
    std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(shown),
                      pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    out << "\ncorrelations: " << pairs.size() << " pairs (all in the plan), the " << shown
        << " largest in size\n";
    for (std::size_t k = 0; k < shown; ++k) {
        const auto [i, j] = pairs[k].second;
        std::ostringstream cell;
        cell << std::fixed << std::setprecision(3) << corr.GetElem(i, j);
        out << "  " << covariates[static_cast<std::size_t>(i)].fFittedVarName << " ~ "
            << covariates[static_cast<std::size_t>(j)].fFittedVarName << "  " << cell.str() << "\n";
    }
}

void PrintFactor(std::ostream& out, const DFCOutputStats::DFCVarDistInfo& info) {
    out << "\n"
        << info.fFittedVarName << "  (categorical, " << info.fCategoryCounts.size()
        << " categories seen)\n";
    if (info.fDistBestType == kDistUnknown) {
        out << "  best fit   none in the results\n";
        return;
    }
    out << "  best fit   " << info.fDistBestName << "\n";
    for (std::size_t c = 0; c < info.fDistBestParams.size(); ++c) {
        const std::string label =
            c < info.fDistBestParamNames.size() ? info.fDistBestParamNames[c] : Num(double(c));
        out << "    " << std::left << std::setw(20) << label << std::right << " "
            << Num(info.fDistBestParams[c]) << "\n";
    }
}

void PrintCorrelations(std::ostream& out, const DFCOutputStats& stats) {
    const auto& covariates = stats.GetCovarDistInfo();
    const auto& corr = stats.GetCorrMatrix();
    const int n = std::min(static_cast<int>(covariates.size()), corr.GetNRows());
    if (n < 2) {
        return;
    }
    out << "\ncorrelations\n";
    std::size_t width = 8;
    for (int i = 0; i < n; ++i) {
        width = std::max(width, covariates[static_cast<std::size_t>(i)].fFittedVarName.size());
    }
    width = std::min<std::size_t>(width, 16);
    for (int i = 0; i < n; ++i) {
        out << "  " << std::left << std::setw(static_cast<int>(width))
            << covariates[static_cast<std::size_t>(i)].fFittedVarName.substr(0, width)
            << std::right;
        for (int j = 0; j <= i; ++j) {
            std::ostringstream cell;
            const double r = corr.GetElem(i, j);
            if (MCMV::IsMissing(r)) {
                cell << "missing";
            } else {
                cell << std::fixed << std::setprecision(3) << r;
            }
            out << " " << std::setw(8) << cell.str();
        }
        out << "\n";
    }
}

void PrintCrosstabs(std::ostream& out, const DFCOutputStats& stats) {
    const auto& rows = stats.GetCrstabsMatrix();
    const auto& probs = stats.GetCrstabsProbs();
    if (rows.empty()) {
        return;
    }
    out << "\ncontingency table of the categorical fields (" << rows.size() << " cells)\n";
    for (std::size_t r = 0; r < rows.size() && r < kMaxTableRows; ++r) {
        std::string cell;
        for (const std::string& text : rows[r]) {
            cell += (cell.empty() ? "" : " x ") + text;
        }
        out << "  " << std::left << std::setw(36) << cell << std::right << " "
            << (r < probs.size() ? Num(probs[r]) : std::string("missing")) << "\n";
    }
    if (rows.size() > kMaxTableRows) {
        out << "  ... " << rows.size() - kMaxTableRows << " more cells\n";
    }
}

//! One line per bootstrapped candidate: its 95 % intervals and the bootstrap p-value.
void PrintBootstrap(std::ostream& out, const std::vector<FitBootstrap>& boots,
                    const DFCOutputStats& results, int replicates, std::uint32_t seed) {
    if (boots.empty()) {
        return;
    }
    out << "\nparametric bootstrap: " << replicates << " refits per candidate, seed " << seed
        << ", 95 % percentile intervals\n";
    for (const FitBootstrap& b : boots) {
        const DFCOutputStats::DFCVarDistElement* e = nullptr;
        for (const auto& info : results.GetCovarDistInfo()) {
            if (info.fFittedVarName == b.fField) {
                e = &info.fDistElements[static_cast<std::size_t>(b.fType)];
            }
        }
        if (!e) {
            continue;
        }
        const std::vector<std::string> names = ReportParamNames(b.fType, e->fDistParamNames);
        out << "  " << b.fField << " " << e->fDistName << " (" << b.fReplicates << " refits):";
        for (std::size_t j = 0; j < names.size() && j < b.fvLower.size(); ++j) {
            out << (j == 0 ? " " : ", ") << names[j] << " " << Num(b.fvLower[j]) << " to "
                << Num(b.fvUpper[j]);
        }
        if (!MCMV::IsMissing(b.fPValue)) {
            out << "; bootstrap p-value " << Num(b.fPValue);
        }
        out << "\n";
    }
}

void PrintWarnings(std::ostream& out, const std::vector<MCStatus>& warnings) {
    std::map<std::pair<long, bool>, int> counts;
    for (const MCStatus& s : warnings) {
        if (!s.IsOK()) {
            ++counts[{s.GetErrorCode(), s.IsWarning()}];
        }
    }
    if (counts.empty()) {
        return;
    }
    out << "\nwarnings\n";
    for (const auto& [key, count] : counts) {
        out << "  " << std::setw(4) << count << " x " << StatusText(MCStatus(key.first, key.second))
            << " (" << key.first << ")\n";
    }
}

} // namespace

void PrintFitSummary(std::ostream& out, const FitData& data, const FittedData& fitted,
                     const std::string& weight) {
    const MCMCSP_800::DFCAlgorithm& algorithm = *fitted.fpAlgorithm;
    const std::size_t nFields = data.fvFields.size();
    out << "fitted " << nFields << (nFields == 1 ? " field" : " fields") << " of "
        << data.fDict.GetPath();
    if (data.fLayout.fbGuessed && data.fLayout.fDelimiter != ',') {
        out << " (separator " << SeparatorName(data.fLayout.fDelimiter)
            << ", found in its first rows)";
    }
    out << ": " << algorithm.GetNRecords() << " rows read, " << algorithm.GetNValidRecords()
        << " used";
    if (algorithm.GetNInvalidRecords() > 0) {
        out << ", " << algorithm.GetNInvalidRecords()
            << " left out (a missing value in a fitted field"
            << (weight.empty() ? "" : " or no positive weight") << ")";
    }
    if (!weight.empty()) {
        out << "; total weight " << Num(algorithm.GetValidWeight());
    }
    out << "\n";
}

void PrintFitResults(std::ostream& out, bool details, const FitData& data, const FittedData& fitted,
                     const FitChoices& choices) {
    const DFCSettings& settings = *fitted.fpSettings;
    const DFCOutputStats& chosen = choices.fChosen;
    const FitJsonRun& run = choices.fRun;
    const auto& covariates = chosen.GetCovarDistInfo();
    const auto& factors = chosen.GetFactorDistInfo();
    const bool compact = !details && covariates.size() + factors.size() > kCompactFields;
    if (compact) {
        out << "\n"
            << covariates.size() + factors.size()
            << " fields, a line each (--details for every candidate, --json for all the "
               "results)\n";
        for (const auto& info : covariates) {
            PrintFieldLine(out, info, settings.GetGFType());
        }
        for (const auto& info : factors) {
            PrintFieldLine(out, info, settings.GetGFType());
        }
        PrintCorrelationSummary(out, chosen);
    } else {
        const auto& covInfo = settings.GetCovariateInfoElems();
        for (std::size_t i = 0; i < covariates.size(); ++i) {
            const auto index = static_cast<std::size_t>(settings.GetCovariates()[i]);
            PrintCovariate(out, covariates[i], covInfo[i], data.fDict.GetFields()[index],
                           settings.GetGFType(), run.fvDecisions[i], run.fRank);
        }
        for (const auto& info : factors) {
            PrintFactor(out, info);
        }
        PrintCorrelations(out, chosen);
    }
    PrintCrosstabs(out, chosen);
    PrintBootstrap(out, run.fvBootstraps, chosen, run.fBootstrapReplicates,
                   static_cast<std::uint32_t>(run.fSeed));
    PrintWarnings(out, fitted.fpAlgorithm->GetWarnings());
}

FitDocuments MakeFitDocuments(const FitOutputPaths& paths, const FittedData& fitted,
                              FitChoices& choices) {
    FitDocuments documents;
    if (paths.fJson.empty() && paths.fReport.empty()) {
        return documents;
    }
    const MCMCSP_800::DFCAlgorithm& algorithm = *fitted.fpAlgorithm;
    choices.fRun.fvObserved = CollectFitObserved(algorithm, choices.fChosen);
    const nlohmann::ordered_json doc =
        FitResultsToJson(choices.fRun, choices.fChosen, algorithm.GetWarnings());
    if (!paths.fJson.empty()) {
        documents.fJson = doc.dump(2) + "\n";
    }
    if (!paths.fReport.empty()) {
        documents.fHtml = FitReportHtml(doc, ReportTimeStamp());
    }
    return documents;
}

} // namespace MCHost
