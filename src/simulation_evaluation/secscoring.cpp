// SECSimulator: the score computer and the targets, the pilot and chart ranges, the sink and
// the case loop. The statistics of the accepted cases are in secaccumulate.cpp.
#include "simulation_evaluation/secsimulator.h"

#include "component/mcspassert.h"
#include "component/mcspcomponent.h"
#include "mccommon/mcmv.h"
#include "mcmath/mcdistfun.h"
#include "simulation_common/secreporter.h"
#include "simulation_evaluation/secsimdetail.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCMath_800::MCContStats;
using MCXML_800::IMCScoreComputer;
using MCXML_800::Value;
using namespace detail;

namespace {

// Output fields that StartScoring keeps for a predictive model; the cluster identifier also names
// a clustering target when the plan gives none.
const char* const kPrediction = "prediction";
const char* const kProbCategory = "probcategory";
const char* const kClusterId = "clustering-clusterid";

//! Bins of a target's histogram and of the axes of a scatter plot.
constexpr int kHistogramBins = 1000;
// A scatter plot always has this many bins on its target axis; a categorical input's axis uses its
// category count instead.
constexpr int kScatterBins = 200;
//! Scatter plots filled over all iterations of a run.
constexpr int kScatterBudget = 100;
//! Cases buffered before they are handed to a sink under the lock.
constexpr int kSinkBatch = 10000;
//! Cases between two advances of the shared progress counter.
constexpr std::int64_t kProgressStep = 1024;

// Measures 2 and 3 count as categorical; a null variable counts as continuous to the callers,
// which then decide from other facts.
bool IsCategoricalMeasure(const MCXML_800::IMCVariable* variable) {
    return variable != nullptr && (variable->GetMeasure() == 2 || variable->GetMeasure() == 3);
}

// The open filter bounds set in ApplyTargetFilter are lowest() and max(), so this test treats
// them, like infinities and NaN, as no bound at all.
bool IsFiniteBound(double value) {
    return std::isfinite(value) && value > std::numeric_limits<double>::lowest() &&
           value < std::numeric_limits<double>::max();
}

} // namespace

// ---- Preparation ------------------------------------------------------------------------------

MCStatus SECSimulator::PrepareForSimulation() {
    ResetCaseValues();
    const double level = fpSettings->GetCiLevel();
    // Two-sided normal quantile of the settings' level: a level of 0.95 gives IdfNorm(0.975) ≈
    // 1.96.
    fCiZ = MCMath_800::MCDistFun::IdfNorm(level * 0.5 + 0.5, 0.0, 1.0);
    const MCStatus status = PrepareCorrelationModel();
    // The status is returned either way; an error is also kept in fStatus for later calls.
    if (status.IsError()) {
        fStatus = status;
    }
    return status;
}

MCStatus SECSimulator::CreateScoreComputer(MCXML_800::IMCSPScoreFactory* factory) {
    // No factory is not an error: the simulator goes on without a score computer and
    // fpScoreComputer is left as it was.
    if (factory == nullptr) {
        return MCStatus();
    }
    fpScoreComputer = factory->CreateScoreComputer();
    // A factory that yields no computer ends preparation with kNoData.
    if (!fpScoreComputer) {
        return MCStatus(MCSPStatus::kNoData, false);
    }
    fpOutputStats->SetModelType(fpScoreComputer->GetModelType());
    return MCStatus();
}

// The order matters: StartScoring builds the records and the predicted and probability indices
// that ProcessTargetInfo reads. Errors after generation is prepared are also stored in fStatus.
MCStatus SECSimulator::PrepareScoring() {
    MCStatus status = PrepareGeneration();
    if (status.IsError()) {
        return status;
    }
    status = StartScoring();
    if (status.IsError()) {
        return fStatus = status;
    }
    status = ProcessTargetInfo();
    if (status.IsError()) {
        return fStatus = status;
    }
    // With a template the chart ranges come from it and the accumulators are built at once, with
    // no pilot of this simulator's own.
    if (fpTemplate != nullptr) {
        CopyTemplatesFrom(*fpTemplate);
        CreateChartAccumulators();
    }
    // Sink buffers are only used when a lock is set (see PassCaseToSink); reserving room for a
    // full batch of kSinkBatch cases avoids regrowth in the loop.
    if (fpSink != nullptr && fpLock != nullptr) {
        fvSinkInputs.reserve(fpModel->GetSimInputs().size() * kSinkBatch);
        fvSinkValues.reserve(static_cast<std::size_t>(fNValuesPerCase) * kSinkBatch);
    }
    return MCStatus();
}

MCStatus SECSimulator::StartScoring() {
    fInputRecord.Clear();
    // Simulated inputs come first, so field i of the record is simulated input i, which
    // ScoreInputs relies on; each starts missing.
    for (const SimInput& input : fpModel->GetSimInputs()) {
        const MCXML_800::IMCVariable* variable = fpVarList->GetVarAt(input.fVarIndex);
        fInputRecord.Add(variable != nullptr ? variable->GetName() : input.fName,
                         Value(MCMV::Missing()));
    }
    // Fixed inputs follow with their constant value, text or number, written once here and never
    // in the loop.
    for (const FixedInput& input : fpModel->GetFixedInputs()) {
        const MCXML_800::IMCVariable* variable = fpVarList->GetVarAt(input.fVarIndex);
        const std::string& name = variable != nullptr ? variable->GetName() : input.fName;
        fInputRecord.Add(name, input.fbString ? Value(input.fText) : Value(input.fNumber));
    }
    // If two inputs shared a name the record would hold fewer fields than inputs, and the
    // positional writes of ScoreInputs would go to the wrong field.
    MCSP_ASSERT(static_cast<std::size_t>(fInputRecord.Size()) ==
                    fpModel->GetSimInputs().size() + fpModel->GetFixedInputs().size(),
                "SECSimulator::StartScoring: input names are unique");
    // A code of −1 matches no category, so the first case writes every categorical input.
    fvLastCode.assign(fpModel->GetSimInputs().size(), -1);

    fOutputRecord.Clear();
    fPredictedIndex = -1;
    fProbIndex = -1;
    // Without a score computer there are no output fields and no predicted index; the targets then
    // come from elsewhere.
    if (!fpScoreComputer) {
        return MCStatus();
    }
    const MCStatus status = fpScoreComputer->PrepareOutputRecord(fInputRecord, fOutputRecord);
    if (status.IsError()) {
        return status;
    }
    // Of a predictive model only the prediction, its probabilities and a cluster identifier are
    // targets; a transformation's every field is one.
    if (fpScoreComputer->GetModelType() != IMCScoreComputer::kTransformsOnly) {
        // Walking from the back keeps the positions of the fields not yet visited valid while
        // fields are removed.
        for (int i = fOutputRecord.Size() - 1; i >= 0; --i) {
            const std::string name = fOutputRecord.GetName(i);
            if (name != kPrediction && name != kProbCategory && name != kClusterId) {
                fOutputRecord.Remove(name);
            }
        }
    }
    // A cluster identifier takes precedence over a prediction as the field that ReadScore reads.
    fPredictedIndex = fOutputRecord.IndexOf(kClusterId);
    if (fPredictedIndex < 0) {
        fPredictedIndex = fOutputRecord.IndexOf(kPrediction);
    }
    fProbIndex = fOutputRecord.IndexOf(kProbCategory);
    return MCStatus();
}

// Two layouts of a case's values. With no predicted field each output field is one value, and the
// first GetNTargets fields are targets. With one, value 0 is the prediction and values 1 to
// fNProbs its category probabilities.
MCStatus SECSimulator::ProcessTargetInfo() {
    fvTargets.clear();
    fbHostDriven = false;
    fNValuesPerCase = 0;
    if (fpScoreComputer) {
        if (fPredictedIndex < 0) {
            // Every field of the score is read as a number; the computer's target variables
            // name the targets, one per field.
            fNValuesPerCase = fOutputRecord.Size();
            // More target variables than fields would index past the record; the loop stops at the
            // field count even when the assertion is compiled out.
            const int nTargets = fpScoreComputer->GetNTargets();
            MCSP_ASSERT(nTargets <= fNValuesPerCase,
                        "SECSimulator: the score has a field per target variable");
            for (int i = 0; i < std::min(nTargets, fNValuesPerCase); ++i) {
                const MCXML_800::IMCVariable* variable = fpScoreComputer->GetTargetVariable(i);
                MCSP_ASSERT(variable != nullptr, "SECSimulator: a target variable exists");
                Target target;
                target.fName = variable != nullptr ? variable->GetName() : fOutputRecord.GetName(i);
                target.fpVariable = variable;
                target.fbCategorical = IsCategoricalMeasure(variable);
                target.fValuePos = i;
                fvTargets.push_back(target);
            }
        } else {
            // One target, the prediction (or the cluster identifier).
            const MCXML_800::IMCVariable* variable = fpScoreComputer->GetNTargets() > 0
                                                         ? fpScoreComputer->GetTargetVariable(0)
                                                         : nullptr;
            Target target;
            target.fValuePos = 0;
            target.fpVariable = variable;
            fNValuesPerCase = 1;
            if (variable != nullptr) {
                target.fName = variable->GetName();
                target.fbCategorical = IsCategoricalMeasure(variable);
            } else {
                // A clustering model names no target: the plan's first model target.
                std::vector<SPCSettings::ModelFileTarget> planTargets;
                fpPlan->GetModelTargets(planTargets);
                target.fName = planTargets.empty() ? std::string(kClusterId) : planTargets[0].fName;
                target.fbCategorical = true;
            }
            const MCXML_800::MCCatNumEncoder* encoder =
                variable != nullptr ? variable->GetCategorical() : nullptr;
            // Labels, and with them probabilities, are only read for a categorical target with an
            // encoder; for a COXREG model they stay empty, so ReadScore takes its prediction as a
            // plain number.
            if (target.fbCategorical && encoder != nullptr &&
                fpScoreComputer->GetAlgorithmName() != "COXREG") {
                for (int c = 0; c < encoder->GetNCategories(); ++c) {
                    target.fvLabels.push_back(encoder->GetCategoryText(c));
                }
                // Probabilities are counted only when the score has a probcategory field: e.g. 3
                // categories give fNValuesPerCase = 1 + 3 = 4.
                if (fProbIndex >= 0) {
                    target.fNProbs = encoder->GetNCategories();
                    fNValuesPerCase += target.fNProbs;
                }
            }
            fvTargets.push_back(target);
        }
    }
    return FinishTargetSetup();
}

// Targets come from the plan, each on its next value position with its probabilities right after
// it. E.g. a continuous A and a categorical B of 3 categories with probabilities give A at 0, B at
// 1, probabilities at 2 to 4, and 5 values per case.
MCStatus SECSimulator::PrepareTargetInfo() {
    fvTargets.clear();
    fbHostDriven = true;
    fNValuesPerCase = 0;
    fStartRecords = 0;
    fStartValid = 0;
    fbChartsReady = false;
    std::vector<SPCSettings::ModelFileTarget> planTargets;
    fpPlan->GetModelTargets(planTargets);
    for (const SPCSettings::ModelFileTarget& planTarget : planTargets) {
        Target target;
        target.fName = planTarget.fName;
        target.fpVariable = fpVarList->GetVariable(planTarget.fName);
        MCSP_ASSERT(target.fpVariable != nullptr,
                    "SECSimulator::PrepareTargetInfo: each target is a variable of the host");
        // Without a host variable the plan's level decides; continuous and unknown levels both
        // count as continuous.
        target.fbCategorical = target.fpVariable != nullptr
                                   ? IsCategoricalMeasure(target.fpVariable)
                                   : planTarget.fMeasurementLevel != MCSPConst::kLevelContinuous &&
                                         planTarget.fMeasurementLevel != MCSPConst::kLevelUnknown;
        target.fValuePos = fNValuesPerCase++;
        const MCXML_800::MCCatNumEncoder* encoder =
            target.fpVariable != nullptr ? target.fpVariable->GetCategorical() : nullptr;
        if (target.fbCategorical && encoder != nullptr) {
            for (int c = 0; c < encoder->GetNCategories(); ++c) {
                target.fvLabels.push_back(encoder->GetCategoryText(c));
            }
            if (fpSettings->GetUseTargCatProbs()) {
                target.fNProbs = encoder->GetNCategories();
                fNValuesPerCase += target.fNProbs;
            }
        }
        fvTargets.push_back(target);
    }
    const MCStatus status = FinishTargetSetup();
    const std::size_t nInputs = fpModel->GetSimInputs().size();
    // The pilot statistics are sized after FinishTargetSetup, which may not change the target
    // count.
    fvStartInputStats.assign(nInputs, MCContStats());
    fvStartTargetStats.assign(fvTargets.size(), MCContStats());
    return status;
}

// Starts from an open filter, then takes scatter and filter settings from the first plan target
// with the same name; a target not in the plan keeps the open filter and the settings' scatter
// flag.
void SECSimulator::ApplyTargetFilter(Target& target) const {
    target.fbHasFilter = false;
    target.fFilterLow = std::numeric_limits<double>::lowest();
    target.fFilterHigh = std::numeric_limits<double>::max();
    std::vector<SPCSettings::ModelFileTarget> planTargets;
    fpPlan->GetModelTargets(planTargets);
    for (const SPCSettings::ModelFileTarget& planTarget : planTargets) {
        if (planTarget.fName != target.fName) {
            continue;
        }
        // A target excluded from output gets no scatter plots even when they are displayed.
        target.fbScatter = fpSettings->ScatterplotDisplay() && !planTarget.fbExcludeFromOutput;
        if (planTarget.fbHasTargetFilter) {
            target.fbHasFilter = true;
            target.fFilterLow = planTarget.fFilterLow;
            target.fFilterHigh = planTarget.fFilterHigh;
            target.fbIncludeLow = planTarget.fbIncludeLow;
            target.fbIncludeHigh = planTarget.fbIncludeHigh;
        }
        return;
    }
    target.fbScatter = fpSettings->ScatterplotDisplay();
}

// Sets each target's index into the continuous or categorical result list, its first chart range
// and its result entries, then the input ranges, the scatter budget, the stop criteria,
// sensitivity and the case statistics, in that order: the budget needs fvOutputInputs and the
// scatter flags set here.
MCStatus SECSimulator::FinishTargetSetup() {
    SECOutputStats& results = *fpOutputStats;
    std::vector<SECContinuousTargetInfo>& cont = results.GetContTargetInfo();
    std::vector<SECCategoricalTargetInfo>& cat = results.GetCateTargetInfo();
    cont.clear();
    cat.clear();
    const std::size_t nCorrelated = fpModel->GetCorrelatedInputs().size();
    for (Target& target : fvTargets) {
        ApplyTargetFilter(target);
        // A finite filter bound fixes that side of the chart; an open side stays missing until
        // FixChartRanges widens the pilot's extremes.
        target.fChartMin = IsFiniteBound(target.fFilterLow) ? target.fFilterLow : MCMV::Missing();
        target.fChartMax = IsFiniteBound(target.fFilterHigh) ? target.fFilterHigh : MCMV::Missing();
        if (target.fbCategorical) {
            if (!target.fvLabels.empty()) {
                // Codes 0 to n−1 sit at the centres of unit bins: 3 labels give a range of −0.5 to
                // 2.5.
                target.fChartMin = -0.5;
                target.fChartMax = static_cast<double>(target.fvLabels.size()) - 0.5;
            }
            target.fListIndex = static_cast<int>(cat.size());
            SECCategoricalTargetInfo info;
            info.fName = target.fName;
            const MCXML_800::MCCatNumEncoder* encoder =
                target.fpVariable != nullptr ? target.fpVariable->GetCategorical() : nullptr;
            for (std::size_t c = 0; c < target.fvLabels.size(); ++c) {
                const double number = encoder != nullptr
                                          ? encoder->GetCategoryNumber(static_cast<int>(c))
                                          : MCMV::Missing();
                // A category without a number is reported by its code, so category 2 of such an
                // encoder reports 2.
                info.fvCategoryValues.push_back(MCMV::IsMissing(number) ? static_cast<double>(c)
                                                                        : number);
            }
            info.fvProbStats.assign(static_cast<std::size_t>(target.fNProbs), MCContStats());
            info.fvPearsonCorrs.assign(nCorrelated, MCMV::Missing());
            cat.push_back(std::move(info));
        } else {
            target.fListIndex = static_cast<int>(cont.size());
            SECContinuousTargetInfo info;
            info.fName = target.fName;
            info.fvPearsonCorrs.assign(nCorrelated, MCMV::Missing());
            cont.push_back(std::move(info));
        }
    }
    results.GetCovarStats().assign(nCorrelated, MCContStats());
    // These point into fpOutputStats' own lists, which were filled just above.
    fpContInfo = &cont;
    fpCatInfo = &cat;
    fCase.fvValues.assign(static_cast<std::size_t>(fNValuesPerCase), MCMV::Missing());
    fbStopped = false;

    fvOutputInputs.clear();
    fvInputChartMin.clear();
    fvInputChartMax.clear();
    // Every simulated input starts with its declared bounds as chart range; only those marked for
    // output get scatter plots.
    for (std::size_t i = 0; i < fpModel->GetSimInputs().size(); ++i) {
        if (fpModel->GetSimInputs()[i].fbOutput) {
            fvOutputInputs.push_back(static_cast<int>(i));
        }
        fvInputChartMin.push_back(fpModel->GetSimInputs()[i].fLower);
        fvInputChartMax.push_back(fpModel->GetSimInputs()[i].fUpper);
    }
    ApplyScatterBudget();
    SetupStopCriteria();
    PrepareSensitivity();
    ResetCaseStats();
    return MCStatus();
}

void SECSimulator::ResetCaseStats() {
    SECCaseStatsLayout& layout = fStatsLayout;
    layout.fvCovariatePos.clear();
    for (const CorrelatedInput& input : fpModel->GetCorrelatedInputs()) {
        layout.fvCovariatePos.push_back(input.fCasePos);
    }
    layout.fvTargets.clear();
    for (const Target& target : fvTargets) {
        layout.fvTargets.push_back({target.fValuePos, target.fbCategorical, target.fNProbs});
    }
    // One cell fewer than the entries of fvCumTable.
    layout.fNCells = fpModel->HasCrosstab() ? fpModel->GetCrosstab().fvCumTable.size() - 1 : 0;
    // The quantile summaries and first-order bins start with the chart accumulators.
    layout.fbQuantiles = false;
    layout.fvFirstOrderBins.clear();
    layout.fvFirstOrderCentres.clear();
    fStats.Reset(layout);
}

// Scatter-plot budget: at most 100 plots over all iterations of a run. With p plots per
// iteration, iterations below 100 div p keep all of theirs, the next keeps 100 mod p, the rest
// none.
void SECSimulator::ApplyScatterBudget() {
    // Each scatter target gets one plot per output input: 4 targets with 5 inputs give 20 plots
    // per iteration.
    const auto nScatterTargets = std::count_if(fvTargets.begin(), fvTargets.end(),
                                               [](const Target& t) { return t.fbScatter; });
    const int plots = static_cast<int>(nScatterTargets) * static_cast<int>(fvOutputInputs.size());
    fScatterBudget = plots;
    // If all iterations together stay within 100 plots, every iteration keeps all of its own.
    if (plots == 0 || plots * fpModel->GetNSensIterations() <= kScatterBudget) {
        return;
    }
    // E.g. 30 plots over 5 iterations: fullIterations is 3, so fIteration 0 to 2 keep 30 each,
    // fIteration 3 keeps 10, and later ones none, 100 in all.
    const int fullIterations = kScatterBudget / plots;
    if (fIteration < fullIterations) {
        fScatterBudget = plots;
    } else if (fIteration == fullIterations) {
        fScatterBudget = kScatterBudget % plots;
    } else {
        fScatterBudget = 0;
    }
    // Only an iteration that loses plots warns.
    if (fScatterBudget < plots) {
        fWarnings.AddWarning(MCStatus(MCSPStatus::kScatterPlotsLimited, true));
    }
}

// Only the first criterion of each kind is used, and only on a continuous target found by name;
// otherwise that criterion keeps the default StopState.
void SECSimulator::SetupStopCriteria() {
    fStopPoint = StopState();
    fStopTails = StopState();
    const auto findTarget = [this](const std::string& name) {
        for (const Target& target : fvTargets) {
            if (target.fName == name && !target.fbCategorical) {
                return target.fListIndex;
            }
        }
        return -1;
    };
    const std::vector<SPCSettings::StopCriteriaPointValue>& points =
        fpPlan->GetStopCriteriaPointValue();
    if (!points.empty()) {
        const SPCSettings::StopCriteriaPointValue& c = points[0];
        fStopPoint.fTarget = findTarget(c.fTargetName);
        if (fStopPoint.fTarget >= 0) {
            fStopPoint.fKind = StopKind::kPointValue;
            // The criterion's own level gives its z, e.g. 0.99 gives about 2.576.
            fStopPoint.fZ = MCMath_800::MCDistFun::IdfNorm(c.fCiLevel * 0.5 + 0.5, 0.0, 1.0);
            fStopPoint.fThreshold = c.fThreshold;
            fStopPoint.fbPercent = c.fUnit == MCSPConst::kUnitPercent;
        }
    }
    const std::vector<SPCSettings::StopCriteriaTails>& tails = fpPlan->GetStopCriteriaTails();
    if (!tails.empty()) {
        const SPCSettings::StopCriteriaTails& c = tails[0];
        fStopTails.fTarget = findTarget(c.fTargetName);
        if (fStopTails.fTarget >= 0) {
            fStopTails.fKind = StopKind::kTails;
            fStopTails.fRequired = c.fFrequency;
            fStopTails.fThreshold = c.fThreshold;
            fStopTails.fbPercentile = c.fType == MCSPConst::kTailPercentile;
            // A percentile threshold of 50 or more watches the upper tail (95 does, 5 does not);
            // for a value threshold the chosen side decides.
            fStopTails.fbUpper =
                fStopTails.fbPercentile ? c.fThreshold >= 50.0 : c.fSide == MCSPConst::kSideRight;
            // The tails criterion always uses the fixed level kTailsCiLevel, not a level of its
            // own.
            fStopTails.fZ = MCMath_800::MCDistFun::IdfNorm(kTailsCiLevel * 0.5 + 0.5, 0.0, 1.0);
        }
    }
}

// ---- Scoring ----------------------------------------------------------------------------------

MCStatus SECSimulator::ScoreInputs(const std::vector<double>& inputs,
                                   std::vector<double>& values) {
    // Numeric inputs as numbers; a categorical input as its category: the label for a string
    // variable, the category's number otherwise.
    for (std::size_t i = 0; i < fpModel->GetSimInputs().size(); ++i) {
        const SimInput& input = fpModel->GetSimInputs()[i];
        Value& value = fInputRecord[static_cast<int>(i)];
        const double x = inputs[i];
        if (!input.fbCategorical) {
            value.SetReal(x);
            continue;
        }
        const SECCategoricalInput& sampler =
            fpModel->GetCategoricalInputs()[static_cast<std::size_t>(input.fGroupIndex)].fSampler;
        // Only a non-missing x in [0, n) of the sampler's n categories is known; it is truncated
        // to its code, so 2.0 gives 2, while −1 or n gives −1.
        const bool known = !MCMV::IsMissing(x) && x >= 0.0 &&
                           x < static_cast<double>(sampler.fvCategoryText.size());
        const int code = known ? static_cast<int>(x) : -1;
        // A category already in the record is not written again (a text would be copied).
        if (code >= 0 && code == fvLastCode[i]) {
            continue;
        }
        fvLastCode[i] = code;
        const auto c = static_cast<std::size_t>(std::max(code, 0));
        if (sampler.fbString) {
            // An unknown category becomes an empty string for a string variable and a missing
            // number otherwise.
            value.SetString(known ? sampler.fvCategoryText[c] : std::string());
        } else {
            value.SetReal(known ? sampler.fvCategoryValues[c] : MCMV::Missing());
        }
    }
    // Counts every scoring call, failed ones included.
    ++fScoreCount;
    const MCStatus status = fpScoreComputer->ScoreRecord(fInputRecord, fOutputRecord);
    if (status.IsError()) {
        // On failure every value is missing, so no stale score from an earlier case survives.
        std::fill(values.begin(), values.end(), MCMV::Missing());
        return status;
    }
    ReadScore(values);
    return status;
}

void SECSimulator::ReadScore(std::vector<double>& values) {
    // Every field is read as a number in order; the layout follows ProcessTargetInfo.
    if (fPredictedIndex < 0) {
        for (int i = 0; i < fNValuesPerCase; ++i) {
            values[static_cast<std::size_t>(i)] = fOutputRecord[i].GetReal();
        }
        return;
    }
    const Target& target = fvTargets.front();
    const Value& prediction = fOutputRecord[fPredictedIndex];
    double value = MCMV::Missing();
    // Labels are only filled from a variable's encoder, so fpVariable is set whenever this branch
    // runs.
    if (!target.fvLabels.empty()) {
        // A category prediction becomes the category's code.
        const MCXML_800::MCCatNumEncoder* encoder = target.fpVariable->GetCategorical();
        const int code = prediction.GetType() == Value::kString
                             ? encoder->Encode(prediction.GetString())
                             : encoder->Encode(prediction.GetReal());
        // A prediction the encoder does not know is negative and becomes missing.
        value = code >= 0 ? static_cast<double>(code) : MCMV::Missing();
    } else {
        value = prediction.GetReal();
    }
    values[0] = value;
    if (target.fNProbs > 0) {
        const Value& probs = fOutputRecord[fProbIndex];
        // Each probability is looked up in the list by its category label; a score without a list
        // leaves all of them missing.
        const bool isList = probs.GetType() == Value::kList;
        for (int k = 0; k < target.fNProbs; ++k) {
            values[static_cast<std::size_t>(1 + k)] =
                isList ? probs.GetListValue(target.fvLabels[static_cast<std::size_t>(k)])
                       : MCMV::Missing();
        }
    }
}

// Only each target's own value is checked, not its probabilities; a case passes when every target
// is finite and inside its filter.
bool SECSimulator::AreTargetsAccepted(const std::vector<double>& values) const {
    for (const Target& target : fvTargets) {
        const double v = values[static_cast<std::size_t>(target.fValuePos)];
        // An infinite score (an overflow in the model) is as unusable as a missing one.
        if (!std::isfinite(v)) {
            return false;
        }
        if (!target.fbHasFilter) {
            continue;
        }
        // Bounds are inclusive or exclusive per side: with a low of 0 not included, 0 fails while
        // 0.001 passes.
        if (v < target.fFilterLow || (v == target.fFilterLow && !target.fbIncludeLow) ||
            v > target.fFilterHigh || (v == target.fFilterHigh && !target.fbIncludeHigh)) {
            return false;
        }
    }
    return true;
}

MCStatus SECSimulator::DrawAndScoreCase() {
    return DrawAcceptedCase(fCase, fRandomValues, *fpStream, true);
}

// ---- Chart ranges -----------------------------------------------------------------------------

void SECSimulator::UpdateRangeStats(const std::vector<double>& inputs,
                                    const std::vector<double>& values,
                                    std::vector<MCContStats>& inputStats,
                                    std::vector<MCContStats>& targetStats) const {
    // Both sizes bound the loops, so statistics of a different length are never indexed past their
    // end.
    for (std::size_t i = 0; i < inputStats.size() && i < inputs.size(); ++i) {
        inputStats[i].Update(inputs[i]);
    }
    for (std::size_t t = 0; t < targetStats.size(); ++t) {
        const auto pos = static_cast<std::size_t>(fvTargets[t].fValuePos);
        if (pos < values.size()) {
            targetStats[t].Update(values[pos]);
        }
    }
}

// An open side of a chart range becomes the observed extreme widened by two standard errors of
// the mean, then is narrowed to the input's truncation bounds or the target's filter.
void SECSimulator::FixChartRanges(const std::vector<MCContStats>& inputStats,
                                  const std::vector<MCContStats>& targetStats) {
    // Fills only sides still missing; a side fixed by a filter or by categories stays. With no
    // observed values both sides stay missing. E.g. extremes 3 and 10 with a standard error of 0.5
    // give 2 and 11.
    const auto widen = [](const MCContStats& stats, double& low, double& high) {
        double minimum = MCMV::Missing();
        double maximum = MCMV::Missing();
        if (!stats.GetExtrema(minimum, maximum)) {
            return;
        }
        const double se = StandardError(stats);
        if (MCMV::IsMissing(low)) {
            low = minimum - 2.0 * se;
        }
        if (MCMV::IsMissing(high)) {
            high = maximum + 2.0 * se;
        }
    };
    for (std::size_t i = 0; i < fpModel->GetSimInputs().size() && i < inputStats.size(); ++i) {
        double& low = fvInputChartMin[i];
        double& high = fvInputChartMax[i];
        widen(inputStats[i], low, high);
        const SimInput& input = fpModel->GetSimInputs()[i];
        // The truncation bound then clamps the widened side: a minimum of 2.5 raises 2 to 2.5.
        if (!MCMV::IsMissing(input.fTruncMin) && !MCMV::IsMissing(low)) {
            low = std::max(low, input.fTruncMin);
        }
        if (!MCMV::IsMissing(input.fTruncMax) && !MCMV::IsMissing(high)) {
            high = std::min(high, input.fTruncMax);
        }
    }
    std::size_t contIndex = 0;
    for (std::size_t t = 0; t < fvTargets.size() && t < targetStats.size(); ++t) {
        Target& target = fvTargets[t];
        // The means are stored for the continuous targets in target order, with 0 when none was
        // observed.
        if (!target.fbCategorical && contIndex < fvContCentre.size()) {
            const double mean = targetStats[t].GetMean();
            fvContCentre[contIndex++] = MCMV::IsMissing(mean) ? 0.0 : mean;
        }
        widen(targetStats[t], target.fChartMin, target.fChartMax);
        // Filters only narrow a side that ended with a value; a missing side stays missing.
        if (IsFiniteBound(target.fFilterLow) && !MCMV::IsMissing(target.fChartMin)) {
            target.fChartMin = std::max(target.fChartMin, target.fFilterLow);
        }
        if (IsFiniteBound(target.fFilterHigh) && !MCMV::IsMissing(target.fChartMax)) {
            target.fChartMax = std::min(target.fChartMax, target.fFilterHigh);
        }
    }
}

// A worker takes the master's chart ranges so its histograms and scatter plots share bins with the
// master's and can be combined.
void SECSimulator::CopyTemplatesFrom(const SECSimulator& master) {
    fvInputChartMin = master.fvInputChartMin;
    fvInputChartMax = master.fvInputChartMax;
    // The centres are copied only when both hold one per continuous target.
    if (master.fvContCentre.size() == fvContCentre.size()) {
        fvContCentre = master.fvContCentre;
    }
    MCSP_ASSERT(master.fvTargets.size() == fvTargets.size(),
                "SECSimulator: a worker's score has the master's targets");
    for (std::size_t t = 0; t < fvTargets.size() && t < master.fvTargets.size(); ++t) {
        fvTargets[t].fChartMin = master.fvTargets[t].fChartMin;
        fvTargets[t].fChartMax = master.fvTargets[t].fChartMax;
    }
}

// The scatter budget is spent in target order, then input order, so once it is used up later
// targets get no plots. Categorical targets get 0 to 1 histograms, one per probability.
void SECSimulator::CreateChartAccumulators() {
    std::vector<SECContinuousTargetInfo>& cont = fpOutputStats->GetContTargetInfo();
    std::vector<SECCategoricalTargetInfo>& cat = fpOutputStats->GetCateTargetInfo();
    int budget = fScatterBudget;
    for (const Target& target : fvTargets) {
        std::vector<MCScatterPlotData> plots;
        for (const int i : fvOutputInputs) {
            if (!target.fbScatter || budget <= 0) {
                break;
            }
            const SimInput& input = fpModel->GetSimInputs()[static_cast<std::size_t>(i)];
            int inputBins = kScatterBins;
            if (input.fbCategorical) {
                const auto nCats =
                    fpModel->GetCategoricalInputs()[static_cast<std::size_t>(input.fGroupIndex)]
                        .fSampler.fvCategoryText.size();
                // A categorical input's axis has one bin per category, at least 2.
                inputBins = std::max(2, static_cast<int>(nCats));
            }
            plots.emplace_back(kScatterBins, inputBins, target.fChartMin,
                               fvInputChartMin[static_cast<std::size_t>(i)], target.fChartMax,
                               fvInputChartMax[static_cast<std::size_t>(i)], true);
            --budget;
        }
        if (target.fbCategorical) {
            SECCategoricalTargetInfo& info = cat[static_cast<std::size_t>(target.fListIndex)];
            info.fvProbHistograms.assign(static_cast<std::size_t>(target.fNProbs),
                                         MCHistogramData(kHistogramBins, 0.0, 1.0, true));
            info.fvScatterPlots = std::move(plots);
        } else {
            SECContinuousTargetInfo& info = cont[static_cast<std::size_t>(target.fListIndex)];
            // The bins span the chart range that the filter, categories, pilot or template fixed.
            info.fHistogram =
                MCHistogramData(kHistogramBins, target.fChartMin, target.fChartMax, true);
            info.fvScatterPlots = std::move(plots);
        }
    }
    // Set before PrepareAddedResults, which follows the accumulators.
    fbChartsReady = true;
    PrepareAddedResults();
}

MCStatus SECSimulator::RunPilot() {
    std::vector<MCContStats> inputStats(fpModel->GetSimInputs().size());
    std::vector<MCContStats> targetStats(fvTargets.size());
    int valid = 0;
    // At most kPilotCases draws, stopping early once kPilotValid cases were valid; pilot cases
    // reach neither the sink nor AccumulateCase.
    for (int i = 0; i < kPilotCases && valid < kPilotValid; ++i) {
        const MCStatus status = DrawAndScoreCase();
        // Exhausted attempts end the pilot at once; any other failed case is only skipped.
        if (status.GetErrorCode() == MCSPStatus::kAttemptsExhausted) {
            return fStatus = status;
        }
        if (status.IsError()) {
            continue;
        }
        UpdateRangeStats(fCase.fvInputs, fCase.fvValues, inputStats, targetStats);
        ++valid;
    }
    // Too few valid cases leave no basis for the ranges, so the run fails with kNoValidCase.
    if (valid < kPilotValid) {
        return fStatus = MCStatus(MCSPStatus::kNoValidCase, false);
    }
    FixChartRanges(inputStats, targetStats);
    CreateChartAccumulators();
    // Case values are reset as at the start of PrepareForSimulation before the real cases.
    ResetCaseValues();
    return MCStatus();
}

// ---- Sink and the case loop -------------------------------------------------------------------

void SECSimulator::SetSink(MCXML_800::SECAppDataProcess* sink, MCThread_800::IMCLock* lock) {
    fpSink = sink;
    fpLock = lock;
}

void SECSimulator::PassCaseToSink() {
    // Without a lock each case goes straight to the sink.
    if (fpLock == nullptr) {
        fpSink->AddCase(fCase.fvInputs, fCase.fvValues, fIteration);
        return;
    }
    // The buffers hold cases back to back: case c's inputs start at c·nInputs and its values at
    // c·fNValuesPerCase.
    fvSinkInputs.insert(fvSinkInputs.end(), fCase.fvInputs.begin(), fCase.fvInputs.end());
    fvSinkValues.insert(fvSinkValues.end(), fCase.fvValues.begin(), fCase.fvValues.end());
    if (++fSinkCount >= kSinkBatch) {
        FlushSink();
    }
}

// The lock is taken once per batch, not per case; each case is copied out into vectors of its own
// size before AddCase. The batch is reported with the iteration current at the flush.
void SECSimulator::FlushSink() {
    if (fpSink == nullptr || fpLock == nullptr || fSinkCount == 0) {
        return;
    }
    const std::size_t nInputs = fCase.fvInputs.size();
    const auto nValues = static_cast<std::size_t>(fNValuesPerCase);
    std::vector<double> inputs(nInputs);
    std::vector<double> values(nValues);
    {
        MCThread_800::MCLockGuard guard(fpLock);
        for (std::size_t c = 0; c < static_cast<std::size_t>(fSinkCount); ++c) {
            std::copy_n(fvSinkInputs.begin() + static_cast<std::ptrdiff_t>(c * nInputs), nInputs,
                        inputs.begin());
            std::copy_n(fvSinkValues.begin() + static_cast<std::ptrdiff_t>(c * nValues), nValues,
                        values.begin());
            fpSink->AddCase(inputs, values, fIteration);
        }
    }
    fvSinkInputs.clear();
    fvSinkValues.clear();
    fSinkCount = 0;
}

// Draws until a stop criterion or cancellation; only exhausted attempts end it with an error.
MCStatus SECSimulator::RunCaseLoop() {
    const MCStatus prepared = PrepareScoring();
    if (prepared.IsError()) {
        return prepared;
    }
    MCStatus outcome;
    std::int64_t unreported = 0;
    SECReporter reporter;
    reporter.SetIterNum(fIteration);
    while (!ShouldStop() && !fpCancel->WillCancel()) {
        const MCStatus status = DrawAndScoreCase();
        // Sensitivity is computed for every successful case before the exhausted check.
        if (!status.IsError() && fMeasures.IsOn() && fpScoreComputer) {
            ComputeCaseSensitivity();
        }
        if (status.GetErrorCode() == MCSPStatus::kAttemptsExhausted) {
            outcome = status;
            break;
        }
        // Only successful cases reach the sink; failed ones are counted with their rejections.
        if (!status.IsError() && fpSink != nullptr) {
            PassCaseToSink();
        }
        if (status.IsError()) {
            fStats.AddFailedCase(fCase.fRejections); // one failed case does not end the run
        } else {
            AccumulateCase();
        }
        if (fpRecordListener != nullptr) {
            reporter.SetRecordCount(fStats.GetSimCases());
            fpRecordListener->Report(reporter);
        }
        // The shared counter is advanced in steps of 1024 to keep contention low; relaxed order
        // suffices for a plain count.
        if (fpProgressCounter != nullptr && ++unreported == kProgressStep) {
            fpProgressCounter->fetch_add(unreported, std::memory_order_relaxed);
            unreported = 0;
        }
    }
    // The remainder below a step is added when the loop ends, so the total is exact.
    if (fpProgressCounter != nullptr) {
        fpProgressCounter->fetch_add(unreported, std::memory_order_relaxed);
    }
    // The last partial batch reaches the sink before returning.
    FlushSink();
    return outcome;
}

// ---- Queries ----------------------------------------------------------------------------------

std::vector<std::string> SECSimulator::GetTargetNames() const {
    std::vector<std::string> names;
    for (const Target& target : fvTargets) {
        names.push_back(target.fName);
    }
    return names;
}

int SECSimulator::GetNProbabilities() const {
    // The total of probability values over all targets, i.e. fNValuesPerCase less the targets' own
    // values.
    int n = 0;
    for (const Target& target : fvTargets) {
        n += target.fNProbs;
    }
    return n;
}

bool SECSimulator::HasCategoricalTarget() const {
    return std::any_of(fvTargets.begin(), fvTargets.end(),
                       [](const Target& t) { return t.fbCategorical; });
}

} // namespace MCMCSP_800
