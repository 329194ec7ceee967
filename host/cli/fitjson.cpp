/*
 * Turns the fitting component's output and the run's own facts into the `--json` document.
 * FitResultsToJson writes the run and its settings, and then the fields: first each covariate,
 * with the families its settings allow and its plan decision matched by index, then each factor.
 * After the fields come the correlation matrix, the contingency table and the counted warnings.
 * Every number passes through Number, so missing or non-finite values come out as null. The
 * observed counts are read from run.fvObserved, so CollectFitObserved has to fill that list from
 * the algorithm before the document is built.
 */
#include "cli/fitjson.h"

#include "cli/statustext.h"
#include "mccommon/mcmv.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace MCHost {

using Json = nlohmann::ordered_json;
using MCCommon_800::MCMV;
using MCMCSP_800::DFCOutputStats;
using namespace MCSPConst;

namespace {

using Element = DFCOutputStats::DFCVarDistElement;
using Info = DFCOutputStats::DFCVarDistInfo;

//! A number, or null for the missing value (and anything not finite, which JSON cannot carry).
Json Number(double x) {
    // Missing is tested before finiteness; infinities and NaN also become null because JSON has no
    // token for them.
    if (MCMV::IsMissing(x) || !std::isfinite(x)) {
        return Json(nullptr);
    }
    return Json(x);
}

// Every element keeps its position, with a missing one becoming null rather than being skipped, so
// paired lists such as Q-Q sample and fitted stay aligned index by index.
Json Numbers(const std::vector<double>& values) {
    Json list = Json::array();
    for (double x : values) {
        list.push_back(Number(x));
    }
    return list;
}

Json Text(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// An index past the end yields missing, which Number turns into null; with two names and an empty
// fvStdErrors, both std_error entries are null.
double At(const std::vector<double>& v, std::size_t i) {
    return i < v.size() ? v[i] : MCMV::Missing();
}

//! The parameters by name; values beyond the names belong to the last one as a list (the
//! proportions of an Empirical). Each scalar carries its standard error and bootstrap interval.
Json Parameters(const Element& e, const FitBootstrap* boot) {
    // The names come from ReportParamNames, so a Gamma's second parameter and an Exponential's
    // only parameter are labelled "rate".
    const std::vector<std::string> names = ReportParamNames(e.fDistType, e.fDistParamNames);
    Json list = Json::array();
    const std::vector<double>& values = e.fDistParams;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Json p;
        p["name"] = names[i];
        // Only the last name can take a tail: with 3 names and 7 values, at i = 2 the value
        // becomes the list values[2..6] of 5 numbers, with no standard error or bootstrap bounds.
        // When the value and name counts match, no tail is formed.
        const bool tail = i + 1 == names.size() && values.size() > names.size();
        if (tail) {
            p["value"] =
                Numbers(std::vector<double>(values.begin() + static_cast<long>(i), values.end()));
            list.push_back(std::move(p));
            break;
        }
        p["value"] = Number(At(values, i));
        p["std_error"] = Number(At(e.fvStdErrors, i));
        if (boot) {
            p["bootstrap_lower"] = Number(At(boot->fvLower, i));
            p["bootstrap_upper"] = Number(At(boot->fvUpper, i));
        }
        list.push_back(std::move(p));
    }
    return list;
}

// The correlations form a k by k row-major matrix, where k counts the parameter values; with k = 2
// the 4 entries give rows [0,1] and [2,3]. Any other size, or no parameters at all, gives null.
Json Correlations(const Element& e) {
    const std::size_t k = e.fDistParams.size();
    if (e.fvParamCorrelations.size() != k * k || k == 0) {
        return Json(nullptr);
    }
    Json rows = Json::array();
    for (std::size_t i = 0; i < k; ++i) {
        rows.push_back(Numbers(
            std::vector<double>(e.fvParamCorrelations.begin() + static_cast<long>(i * k),
                                e.fvParamCorrelations.begin() + static_cast<long>((i + 1) * k))));
    }
    return rows;
}

Json Edf(double stat, double modified, double p, double lower, double upper, double bootP) {
    // A missing statistic makes the whole test null; otherwise each part is nulled separately.
    if (MCMV::IsMissing(stat)) {
        return Json(nullptr);
    }
    return Json{{"value", Number(stat)},    {"modified", Number(modified)},
                {"p_value", Number(p)},     {"p_lower", Number(lower)},
                {"p_upper", Number(upper)}, {"bootstrap_p_value", Number(bootP)}};
}

Json Statistics(const Element& e, const FitBootstrap* boot, GoodFitType gfType) {
    // The bootstrap p-value belongs to one test only: under kolmogorov_smirnov when the
    // goodness-of-fit type is Kolmogorov-Smirnov, otherwise under anderson_darling, and the other
    // test shows null there.
    const double bootP = boot ? boot->fPValue : MCMV::Missing();
    const bool ks = gfType == kKolmogorovSmirnov;
    Json stats;
    stats["anderson_darling"] = Edf(e.fADFit, e.fADZStar, e.fADPValue, e.fADPValueLower,
                                    e.fADPValueUpper, ks ? MCMV::Missing() : bootP);
    stats["kolmogorov_smirnov"] = Edf(e.fKSFit, e.fKSDStat, e.fKSPValue, e.fKSPValueLower,
                                      e.fKSPValueUpper, ks ? bootP : MCMV::Missing());
    if (MCMV::IsMissing(e.fChiSquareFit)) {
        stats["chi_square"] = nullptr;
    } else {
        stats["chi_square"] = Json{{"value", Number(e.fChiSquareFit)},
                                   {"p_value", Number(e.fChiSquarePValue)},
                                   {"pooled", Json{{"value", Number(e.fChiSquarePooled)},
                                                   {"df", Number(e.fChiSquarePooledDF)},
                                                   {"p_value", Number(e.fChiSquarePooledPValue)}}}};
    }
    return stats;
}

Json Plots(const Element& e) {
    // No sample quantiles means no plot points; otherwise both Q-Q and P-P pairs are written,
    // whatever their lengths.
    if (e.fvPlotSampleQuantiles.empty()) {
        return Json(nullptr);
    }
    return Json{{"qq", Json{{"sample", Numbers(e.fvPlotSampleQuantiles)},
                            {"fitted", Numbers(e.fvPlotFittedQuantiles)}}},
                {"pp", Json{{"sample", Numbers(e.fvPlotSampleProbs)},
                            {"fitted", Numbers(e.fvPlotFittedProbs)}}}};
}

Json Candidate(const Element& e, int rank, const FitBootstrap* boot, GoodFitType gfType) {
    Json c;
    c["family"] = e.fDistName;
    // Rank 0 marks a candidate outside the reported list, and it is written as null.
    c["rank"] = rank > 0 ? Json(rank) : Json(nullptr);
    const std::string reason = MCMCSP_800::DFCDropReasonText(e.fDropReason);
    c["dropped"] = !e.fbDistAllowed;
    c["dropped_reason"] = e.fbDistAllowed ? Json(nullptr) : Text(reason);
    c["parameters"] = Parameters(e, boot);
    c["std_error_reason"] = Text(e.fStdErrorReason);
    c["parameter_correlations"] = Correlations(e);
    c["statistics"] = Statistics(e, boot, gfType);
    c["log_likelihood"] = Number(e.fLogLikelihood);
    // An Empirical has no estimated parameter count, so the count is null for it.
    c["estimated_parameters"] =
        e.fDistType == kDistEmpirical ? Json(nullptr) : Json(e.fNEstimatedParams);
    c["aic"] = Number(e.fAIC);
    c["bic"] = Number(e.fBIC);
    c["aicc"] = Number(e.fAICc);
    c["log_likelihood_reason"] = Text(e.fLogLikReason);
    c["bootstrap_replicates"] = boot ? Json(boot->fReplicates) : Json(nullptr);
    c["plots"] = Plots(e);
    return c;
}

// A linear search where the first entry with the same field and family wins; null means the
// candidate carries no bootstrap bounds, replicates or p-value.
const FitBootstrap* FindBootstrap(const FitJsonRun& run, const std::string& field, DistType type) {
    for (const FitBootstrap& b : run.fvBootstraps) {
        if (b.fField == field && b.fType == type) {
            return &b;
        }
    }
    return nullptr;
}

//! The field's candidates: the reported ones in report order with their rank, then the other
//! allowed ones, then the dropped ones; families the settings never allowed are left out.
Json Candidates(const Info& info, const FitJsonRun& run, GoodFitType gfType,
                const std::vector<DistType>& allowed) {
    Json list = Json::array();
    // listed is indexed by DistType, which assumes fDistElements holds one element per type at the
    // type's index; the same indexing is used for the whole element below.
    std::vector<bool> listed(info.fDistElements.size(), false);
    int rank = 0;
    for (const Element& e : info.fReportedElements) {
        const auto k = static_cast<std::size_t>(e.fDistType);
        if (k < listed.size()) {
            listed[k] = true;
        }
        // The component's reported copies are taken before the last results are filled in;
        // the candidate's own element is the whole one.
        const Element& whole = k < info.fDistElements.size() ? info.fDistElements[k] : e;
        list.push_back(
            Candidate(whole, ++rank, FindBootstrap(run, info.fFittedVarName, e.fDistType), gfType));
    }
    // The first pass keeps allowed elements and the second keeps dropped ones, both unranked and
    // skipping any already reported. With reported A and B, an allowed C and a dropped D, the
    // order is A(1), B(2), C(null), D(null). The reported loop ignores `allowed`, so an empty list
    // still shows the reported candidates.
    for (bool dropped : {false, true}) {
        for (const Element& e : info.fDistElements) {
            const bool isAllowed =
                std::find(allowed.begin(), allowed.end(), e.fDistType) != allowed.end();
            if (!isAllowed || listed[static_cast<std::size_t>(e.fDistType)] ||
                e.fbDistAllowed == dropped) {
                continue;
            }
            list.push_back(
                Candidate(e, 0, FindBootstrap(run, info.fFittedVarName, e.fDistType), gfType));
        }
    }
    return list;
}

//! The field's observed counts: equal bins of a continuous field, values of a count field,
//! categories of a categorical one; null when the run has none.
Json Observed(const FitJsonRun& run, const std::string& field) {
    // The first entry for the field wins; categories take precedence over values, and values over
    // a min/max range. With minimum 0, maximum 10 and 100 counts, each bin is 0.1 wide.
    for (const FitObserved& o : run.fvObserved) {
        if (o.fField != field) {
            continue;
        }
        Json j;
        if (!o.fvCategories.empty()) {
            j["categories"] = o.fvCategories;
        } else if (!o.fvValues.empty()) {
            j["values"] = Numbers(o.fvValues);
        } else {
            j["minimum"] = Number(o.fMinimum);
            j["maximum"] = Number(o.fMaximum);
        }
        j["counts"] = Numbers(o.fvCounts);
        return j;
    }
    return Json(nullptr);
}

//! The fitted contingency table of the categorical fields, null without one.
Json Contingency(const DFCOutputStats& results) {
    // Each row of the crosstab matrix is one combination of categories, paired by index with its
    // probability; a shorter probability list gives null probabilities.
    const auto& rows = results.GetCrstabsMatrix();
    const auto& probs = results.GetCrstabsProbs();
    if (rows.empty()) {
        return Json(nullptr);
    }
    Json factors = Json::array();
    for (const Info& info : results.GetFactorDistInfo()) {
        factors.push_back(info.fFittedVarName);
    }
    Json cells = Json::array();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        cells.push_back(Json{{"categories", rows[r]}, {"probability", Number(At(probs, r))}});
    }
    return Json{{"factors", std::move(factors)}, {"cells", std::move(cells)}};
}

Json Field(const Info& info, const FitJsonRun& run, GoodFitType gfType,
           const std::vector<DistType>& allowed, const FitDecision* decision) {
    Json f;
    f["name"] = info.fFittedVarName;
    // Any level that is neither continuous nor ordinal is written as categorical.
    f["level"] = info.fMeasureLevel == kLevelContinuous
                     ? "continuous"
                     : (info.fMeasureLevel == kLevelOrdinal ? "ordinal" : "categorical");
    Json best;
    if (info.fDistBestType == kDistUnknown) {
        best = nullptr;
    } else {
        best["family"] = info.fDistBestName;
        // A stand-alone element built from the best parameters lets Parameters format them under
        // their report names. The standard errors come from the element of the same type, and no
        // bootstrap is passed, so no intervals appear here.
        Element shown(info.fDistBestType, true);
        shown.fDistParams = info.fDistBestParams;
        shown.fDistParamNames = info.fDistBestParamNames;
        const auto k = static_cast<std::size_t>(info.fDistBestType);
        if (k < info.fDistElements.size()) {
            shown.fvStdErrors = info.fDistElements[k].fvStdErrors;
        }
        // A categorical best is written as parallel lists of labels and probabilities instead of
        // named parameters.
        if (info.fDistBestType == kDistCategorical) {
            best["categories"] = info.fDistBestParamNames;
            best["probabilities"] = Numbers(info.fDistBestParams);
        } else {
            best["parameters"] = Parameters(shown, nullptr);
        }
        best["statistic"] = Number(info.fBestFitStat);
        best["p_value"] = Number(info.fBestFitPValue);
        // Without a decision, as for factors or covariates beyond fvDecisions, the rule is fixed
        // text, why is null and empirical_fallback is false.
        best["rule"] = decision ? Json(decision->fRule) : Json("the component's rule");
        best["why"] = decision ? Json(decision->fWhy) : Json(nullptr);
        best["empirical_fallback"] = decision && decision->fbEmpirical;
    }
    f["best"] = std::move(best);
    f["observed"] = Observed(run, info.fFittedVarName);
    // Categorical fields get no candidates key at all.
    if (info.fMeasureLevel != kLevelCategorical) {
        f["candidates"] = Candidates(info, run, gfType, allowed);
    }
    return f;
}

Json SettingsJson(const FitJsonRun& run) {
    const auto ruleKey = [](FitRule r) {
        // The component's own rule is written as null; the seed appears only when bootstrapping is
        // on and the seed is non-negative.
        return r == FitRule::kComponent ? Json(nullptr) : Json(FitRuleName(r));
    };
    return Json{
        {"test", run.fTest},
        {"choose", ruleKey(run.fChoose)},
        {"rank", ruleKey(run.fRank)},
        {"empirical_below", Number(run.fEmpiricalBelow)},
        {"bootstrap", run.fBootstrapReplicates},
        {"seed", run.fBootstrapReplicates > 0 && run.fSeed >= 0 ? Json(run.fSeed) : Json(nullptr)}};
}

//! The covariates, with the families each may take, then the factors.
Json FieldsJson(const FitJsonRun& run, const DFCOutputStats& results) {
    const GoodFitType gfType = results.GetGFType();
    Json fields = Json::array();
    const auto& covariates = results.GetCovarDistInfo();
    const auto& covInfo = results.GetSettings().GetCovariateInfoElems();
    for (std::size_t i = 0; i < covariates.size(); ++i) {
        std::vector<DistType> allowed;
        // Every type value from kDistBinomial to kDistExponential inclusive is tested; a covariate
        // with no settings entry gets an empty allowed list.
        for (int t = kDistBinomial; t <= kDistExponential; ++t) {
            if (i < covInfo.size() && covInfo[i].IsDistAllowed(static_cast<DistType>(t))) {
                allowed.push_back(static_cast<DistType>(t));
            }
        }
        // Decisions are matched to covariates by position.
        const FitDecision* d = i < run.fvDecisions.size() ? &run.fvDecisions[i] : nullptr;
        fields.push_back(Field(covariates[i], run, gfType, allowed, d));
    }
    for (const Info& info : results.GetFactorDistInfo()) {
        fields.push_back(Field(info, run, gfType, {}, nullptr));
    }
    return fields;
}

//! The covariates' correlation matrix, row by row.
Json CorrelationsJson(const DFCOutputStats& results) {
    Json corr = Json::array();
    const auto& matrix = results.GetCorrMatrix();
    // Only the leading n by n block is read, with n the smaller of the covariate count and the
    // matrix's rows.
    const int n = std::min(static_cast<int>(results.GetCovarDistInfo().size()), matrix.GetNRows());
    for (int r = 0; r < n; ++r) {
        Json row = Json::array();
        for (int c = 0; c < n; ++c) {
            row.push_back(Number(matrix.GetElem(r, c)));
        }
        corr.push_back(std::move(row));
    }
    return corr;
}

//! Each warning and error code once, with how often it came up.
Json WarningsJson(const std::vector<MCCommon_800::MCStatus>& warnings) {
    // The key is the code together with the warning flag, so one code seen both as an error and as
    // a warning gives two entries. The map orders them by code with errors first, and three
    // warnings with one code give a single entry with count 3.
    std::map<std::pair<long, bool>, int> counts;
    for (const MCCommon_800::MCStatus& s : warnings) {
        if (!s.IsOK()) {
            ++counts[{s.GetErrorCode(), s.IsWarning()}];
        }
    }
    Json list = Json::array();
    for (const auto& [key, count] : counts) {
        list.push_back(Json{{"code", key.first},
                            {"kind", key.second ? "warning" : "error"},
                            {"text", StatusText(MCCommon_800::MCStatus(key.first, key.second))},
                            {"count", count}});
    }
    return list;
}

} // namespace

// The covariate's position i is passed to GetCovariateHistogram, so the algorithm's covariates
// must come in the same order as the results' list.
std::vector<FitObserved> CollectFitObserved(const MCMCSP_800::DFCAlgorithm& algorithm,
                                            const DFCOutputStats& results) {
    std::vector<FitObserved> observed;
    const auto& covariates = results.GetCovarDistInfo();
    for (std::size_t i = 0; i < covariates.size(); ++i) {
        const Info& info = covariates[i];
        FitObserved o;
        o.fField = info.fFittedVarName;
        if (info.fMeasureLevel == kLevelContinuous) {
            const MCMCSP_800::DFCHistogramData* h =
                algorithm.GetCovariateHistogram(static_cast<int>(i));
            if (!h) {
                continue; // a constant field
            }
            o.fMinimum = h->GetMinimum();
            o.fMaximum = h->GetMaximum();
            o.fvCounts = h->GetBinWeights();
        } else {
            // A non-continuous covariate's values are the indexes 0..n-1 of its category counts;
            // counts {4,7,2} give values {0,1,2}.
            for (std::size_t c = 0; c < info.fCategoryCounts.size(); ++c) {
                o.fvValues.push_back(static_cast<double>(c));
            }
            o.fvCounts = info.fCategoryCounts;
        }
        // Fields without counts get no entry, and Observed then yields null for them.
        if (!o.fvCounts.empty()) {
            observed.push_back(std::move(o));
        }
    }
    for (const Info& info : results.GetFactorDistInfo()) {
        // A factor is recorded only when its best-fit labels pair one to one with its category
        // counts.
        if (info.fDistBestParamNames.size() == info.fCategoryCounts.size() &&
            !info.fCategoryCounts.empty()) {
            FitObserved o;
            o.fField = info.fFittedVarName;
            o.fvCategories = info.fDistBestParamNames;
            o.fvCounts = info.fCategoryCounts;
            observed.push_back(std::move(o));
        }
    }
    return observed;
}

std::vector<std::string> ReportParamNames(DistType type, std::vector<std::string> names) {
    // The renaming happens only when the name count fits the family (2 for Gamma, 1 for
    // Exponential); any other list comes back unchanged.
    if (type == kDistGamma && names.size() == 2) {
        names[1] = "rate";
    } else if (type == kDistExponential && names.size() == 1) {
        names[0] = "rate";
    }
    return names;
}

Json FitResultsToJson(const FitJsonRun& run, const DFCOutputStats& results,
                      const std::vector<MCCommon_800::MCStatus>& warnings) {
    Json doc;
    doc["format"] = "mcsim fit results";
    doc["version"] = kFitResultsFormatVersion;
    doc["data"] = run.fDataPath;
    doc["rows_read"] = run.fRowsRead;
    doc["rows_used"] = run.fRowsUsed;
    doc["weight_field"] = Text(run.fWeightField);
    doc["total_weight"] = Number(run.fTotalWeight);
    doc["settings"] = SettingsJson(run);
    std::vector<double> positions;
    // The fixed positions 0.01 to 0.99 in steps of 0.01 (99 of them) are written whatever the
    // results contain.
    for (int i = 1; i <= 99; ++i) {
        positions.push_back(i / 100.0);
    }
    doc["plot_positions"] = positions;
    doc["fields"] = FieldsJson(run, results);
    doc["correlations"] = CorrelationsJson(results);
    doc["contingency_table"] = Contingency(results);
    doc["warnings"] = WarningsJson(warnings);
    return doc;
}

} // namespace MCHost
