/*
 * Builds one iteration's generator of simulated input cases from a simulation plan, and turns the
 * plan's target correlations into a normal correlation matrix that the generator draws from. The
 * constructor sorts each simulated input into a categorical group or a correlated group and
 * records its case slot, its truncation bounds and its acceptance bounds. It then reads the fixed
 * inputs, the contingency table of categorical factors and the target correlation matrix.
 * PrepareCorrelationModel (or AdoptCorrelationModel, or SetNormalCorrelations) must run before
 * ConfigureNormals sets up the normal generator. Generate then fills a case, and
 * AreInputsWithinBounds decides whether that case is kept.
 */
#include "simulation_evaluation/secgenmodel.h"

#include "component/mcspassert.h"
#include "component/mcspcomponent.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"
#include "mcthread/mcthread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCMath_800::MCSymMatrix;

namespace {

// An absent bound becomes the missing marker rather than whatever value the spec holds, so later
// code can tell an unstated truncation from a stated one.
double MissingUnless(bool has, double value) {
    return has ? value : MCMV::Missing();
}

//! One slice of the correlation model's pairs as a thread task: each pair's normal
//! correlation over the shared prepared margins.
class NortaPairsTask : public MCThread_800::IMCThreadTask {
public:
    // The pairs are moved into the task, so each slice writes results only into its own copy. The
    // margins are held by reference and must outlive the task; ComputeNortaPairs keeps them alive
    // until every slice has been read.
    NortaPairsTask(std::vector<SECNortaPair> pairs, const std::vector<SECNortaMargin>& margins,
                   MCMath_800::MCCancelInfo* cancel)
        : fvPairs(std::move(pairs)), fMargins(margins), fpCancel(cancel) {}

    // Cancellation is checked before each pair, and the loop stops at the first one, so later
    // pairs keep fbComputed false. An exception sets fbFailed instead of leaving the thread.
    void RunTask() override {
        try {
            for (SECNortaPair& pair : fvPairs) {
                if (fpCancel->WillCancel()) {
                    fbCancelled = true;
                    return;
                }
                // fRow and fCol are positions in the correlated set, and so also in the margins
                // vector. PrepareCorrelationModel builds them with fCol < fRow.
                const SECNortaSearchResult result = SECNortaNormalCorrelation(
                    fMargins[static_cast<std::size_t>(pair.fRow)],
                    fMargins[static_cast<std::size_t>(pair.fCol)], pair.fTarget, fpCancel);
                // The search can see the cancellation part way through a pair, and its partial
                // result is then dropped.
                if (result.fbCancelled) {
                    fbCancelled = true;
                    return;
                }
                // A missing result does not end the list: the other pairs keep theirs, and the
                // combination gives this one a fallback value.
                pair.fNormalCorr = result.fNormalCorr;
                pair.fGLow = result.fGLow;
                pair.fGHigh = result.fGHigh;
                pair.fbUnreachable = result.fbUnreachable;
                pair.fbComputed = true;
            }
        } catch (...) {
            fbFailed = true;
        }
    }
    // Read only after RunTasks has returned; ComputeNortaPairs concatenates these copies in slice
    // order.
    const std::vector<SECNortaPair>& GetPairs() const { return fvPairs; }
    bool IsCancelled() const { return fbCancelled; }
    bool HasFailed() const { return fbFailed; }

private:
    std::vector<SECNortaPair> fvPairs;
    const std::vector<SECNortaMargin>& fMargins;
    MCMath_800::MCCancelInfo* fpCancel;
    bool fbCancelled = false;
    bool fbFailed = false;
};

//! Every k-th input of the correlated set from `first` on prepared for the correlation model,
//! as a thread task: the slices interleave, so that the few inputs whose series are long
//! (a kinked transform) do not fall to one slice.
class NortaMarginsTask : public MCThread_800::IMCThreadTask {
public:
    // generators and margins are parallel: the k-th generator fills the k-th margin. For example,
    // with first 1, step 3 and 7 margins this slice prepares k = 1 and k = 4.
    NortaMarginsTask(std::size_t first, std::size_t step,
                     const std::vector<const SECInputGenerator*>& generators,
                     std::vector<SECNortaMargin>& margins, MCMath_800::MCCancelInfo* cancel)
        : fFirst(first), fStep(step), fGenerators(generators), fMargins(margins), fpCancel(cancel) {
    }

    void RunTask() override {
        try {
            // Each slice writes only its own indices, so the slices share the margins vector
            // without a lock.
            for (std::size_t k = fFirst; k < fMargins.size(); k += fStep) {
                if (fpCancel->WillCancel()) {
                    fbCancelled = true;
                    return;
                }
                (void)SECPrepareNortaMargin(*fGenerators[k], fMargins[k]);
            }
        } catch (...) {
            fbFailed = true;
        }
    }
    bool IsCancelled() const { return fbCancelled; }
    bool HasFailed() const { return fbFailed; }

private:
    std::size_t fFirst;
    std::size_t fStep;
    const std::vector<const SECInputGenerator*>& fGenerators;
    std::vector<SECNortaMargin>& fMargins;
    MCMath_800::MCCancelInfo* fpCancel;
    bool fbCancelled = false;
    bool fbFailed = false;
};

//! Runs `tasks` on the host's threads, or one after the other without a thread factory.
void RunTasks(MCThread_800::IMCThreadFactory* factory,
              const std::vector<MCThread_800::IMCThreadTask*>& tasks) {
    // The group is sized to one thread per task.
    if (factory != nullptr) {
        std::unique_ptr<MCThread_800::IMCThreadGroup> group =
            factory->CreateThreadGroup(static_cast<int>(tasks.size()));
        group->Run(tasks);
        return;
    }
    // Without a factory every task runs in order on the calling thread, so all results are ready
    // when this returns.
    for (MCThread_800::IMCThreadTask* task : tasks) {
        task->RunTask();
    }
}

} // namespace

// ---- Construction -----------------------------------------------------------------------------

SECGenerationModel::SECGenerationModel(const SECSettings& settings, const SPCSettings& plan,
                                       const MCXML_800::MCVarList& variables, int iteration)
    : fSettings(settings), fPlan(plan), fVarList(variables), fIteration(iteration) {
    // The plan position i becomes the input's fCasePos, its slot in a case's input vector, and
    // also its index in fvSimInputs and fvAcceptBounds.
    const std::vector<SimInputSpecs>& inputs = fPlan.GetSimulationInput();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        AddSimulatedInput(inputs[i], static_cast<int>(i));
    }
    // This order is needed: BuildCrosstab looks categories up in fvCategorical, and
    // BuildTargetCorrelations reads fvCorrelated, and both are filled by the loop above.
    BuildFixedInputs();
    BuildCrosstab();
    BuildTargetCorrelations();
}

void SECGenerationModel::NoteSensitivityInput(const std::string& name, std::size_t count) {
    // Only the first input with more than one value or candidate becomes the sensitivity input.
    // Later ones are not recorded, and a count of 1 never counts.
    if (fSensIterName.empty() && count > 1) {
        fSensIterName = name;
        fNSensIterations = static_cast<int>(count);
    }
}

std::size_t SECGenerationModel::IterationIndex(std::size_t count) const {
    // A negative iteration is clamped to 0. An index past the list fails the assertion and is then
    // clamped to the last entry: with a count of 3 and iteration 5 the index is 2.
    const auto index = static_cast<std::size_t>(std::max(fIteration, 0));
    MCSP_ASSERT(index < count, "SECGenerationModel: the iteration index lies inside the "
                               "sensitivity input's list");
    return std::min(index, count - 1);
}

const DistInfoElem* SECGenerationModel::ChooseDistribution(const SimInputSpecs& specs) {
    // A final distribution takes precedence over the candidate list, and such an input is not
    // noted as the sensitivity input.
    if (const DistInfoElem* final = specs.GetFinalDistribution()) {
        return final;
    }
    const std::size_t count = specs.GetDistElementSize();
    // With no candidates the result is nullptr; AddSimulatedInput then asserts and uses
    // kDistUnknown.
    if (count == 0) {
        return nullptr;
    }
    // Several candidates and no final choice: the sensitivity input; iteration i uses
    // distribution i.
    NoteSensitivityInput(specs.GetVarName(), count);
    return specs.GetDistribution(IterationIndex(count));
}

void SECGenerationModel::AddSimulatedInput(const SimInputSpecs& specs, int pos) {
    SimInput info;
    info.fName = specs.GetVarName();
    info.fVarIndex = fVarList.FindVariable(info.fName);
    info.fTruncMin = MissingUnless(specs.HasMinimum(), specs.GetMinimum());
    info.fTruncMax = MissingUnless(specs.HasMaximum(), specs.GetMaximum());
    // With no truncation the acceptance range is open on that side, as an infinity.
    info.fAcceptLow = MCMV::IsMissing(info.fTruncMin) ? -std::numeric_limits<double>::infinity()
                                                      : info.fTruncMin;
    info.fAcceptHigh = MCMV::IsMissing(info.fTruncMax) ? std::numeric_limits<double>::infinity()
                                                       : info.fTruncMax;
    info.fbOutput = specs.GetOutput();
    const DistInfoElem* dist = ChooseDistribution(specs);
    MCSP_ASSERT(dist != nullptr, "SECGenerationModel: a simulated input has a distribution");
    info.fDistType = dist != nullptr ? dist->GetDistType() : MCSPConst::kDistUnknown;
    // A null distribution gives kDistUnknown and so takes the correlated branch. Because of this,
    // AddCategoricalInput only ever receives a non-null dist.
    if (info.fDistType == MCSPConst::kDistCategorical) {
        AddCategoricalInput(specs, dist, pos, info);
    } else {
        AddCorrelatedInput(specs, dist, pos, info);
    }
    // Truncation narrows a finite natural bound; a bound left crossing the other is dropped.
    if (!MCMV::IsMissing(info.fLower) && !MCMV::IsMissing(info.fTruncMin) &&
        info.fTruncMin > info.fLower) {
        info.fLower = info.fTruncMin;
    }
    if (!MCMV::IsMissing(info.fUpper) && !MCMV::IsMissing(info.fTruncMax) &&
        info.fTruncMax < info.fUpper) {
        info.fUpper = info.fTruncMax;
    }
    // Bounds that meet or cross, such as a lower of 5 and an upper of 5, drop the upper bound, and
    // the input then counts as open-ranged.
    if (!MCMV::IsMissing(info.fLower) && !MCMV::IsMissing(info.fUpper) &&
        info.fLower >= info.fUpper) {
        info.fUpper = MCMV::Missing();
    }
    // fbOpenRange is set once any input lacks a finite lower or upper bound, and nothing in this
    // file clears it.
    if (MCMV::IsMissing(info.fLower) || MCMV::IsMissing(info.fUpper)) {
        fbOpenRange = true;
    }
    fvSimInputs.push_back(info);
    // The acceptance test's bounds side by side, an absent bound as the largest finite value,
    // so that one test per value also turns away infinities and missing values.
    fvAcceptBounds.push_back(std::max(info.fAcceptLow, std::numeric_limits<double>::lowest()));
    fvAcceptBounds.push_back(std::min(info.fAcceptHigh, std::numeric_limits<double>::max()));
}

void SECGenerationModel::AddCategoricalInput(const SimInputSpecs& specs, const DistInfoElem* dist,
                                             int pos, SimInput& info) {
    CategoricalInput input;
    input.fCasePos = pos;
    SECCategoricalInput& sampler = input.fSampler;
    sampler.fName = info.fName;
    const MCXML_800::IMCVariable* variable = fVarList.GetVarAt(info.fVarIndex);
    // Whether values are strings comes from the variable's storage when the variable list has the
    // variable, and from the spec otherwise.
    sampler.fbString = variable != nullptr
                           ? variable->GetStorage() == MCXML_800::IMCVariable::kStringStorage
                           : specs.IsString();
    std::vector<double> probs;
    // Parameter 0 holds the category texts and parameter 1 the probabilities. With any other
    // parameter count both lists stay empty.
    if (MCSP_ASSERT(dist->GetParameterSize() == 2,
                    "SECGenerationModel: a Categorical distribution has 2 parameters")) {
        std::string name;
        dist->GetParameterNameValue(0, name, sampler.fvCategoryText);
        dist->GetParameterNameValue(1, name, probs);
    }
    for (const std::string& text : sampler.fvCategoryText) {
        double value = MCMV::Missing();
        // String categories, and numeric texts that do not parse, get a missing numeric value.
        if (!sampler.fbString && !MCCommon_800::ParseDouble(text, value)) {
            value = MCMV::Missing();
        }
        sampler.fvCategoryValues.push_back(value);
    }
    // The table exists only when categories and probabilities agree and the probabilities
    // are usable; without it every draw is missing and the case is rejected.
    if (probs.size() == sampler.fvCategoryText.size()) {
        SECBuildCumulativeTable(probs, sampler.fvCumTable);
    }
    MCSP_ASSERT(!sampler.fvCumTable.empty(),
                "SECGenerationModel: a Categorical input has one usable probability per category");
    const std::vector<std::string>& factors = fPlan.GetCrstabsFactors();
    const auto it = std::find(factors.begin(), factors.end(), info.fName);
    // This is the input's column among the contingency factors, or −1 when it is not a factor and
    // is drawn on its own.
    sampler.fCrosstabColumn = it == factors.end() ? -1 : static_cast<int>(it - factors.begin());

    const auto nCategories = static_cast<double>(sampler.fvCategoryText.size());
    info.fbCategorical = true;
    info.fGroupIndex = static_cast<int>(fvCategorical.size());
    // The range brackets the codes 0 to n−1 by half a step: 3 categories give −0.5 to 2.5.
    info.fLower = -0.5;
    info.fUpper = nCategories - 0.5;
    fvCategorical.push_back(std::move(input));
}

void SECGenerationModel::AddCorrelatedInput(const SimInputSpecs& specs, const DistInfoElem* dist,
                                            int pos, SimInput& info) {
    CorrelatedInput input;
    input.fCasePos = pos;
    SECInputGenerator& gen = input.fGenerator;
    gen.fName = info.fName;
    std::vector<double> params;
    const bool continuous = specs.GetMeasurementLevel() == MCSPConst::kLevelContinuous;
    // Without a distribution, params stays empty and the generator is still prepared, with
    // kDistUnknown.
    const bool consistent = dist != nullptr && SECBuildStoredParams(*dist, continuous, params);
    MCSP_ASSERT(dist == nullptr || consistent,
                "SECGenerationModel: a distribution has the parameters its type needs");
    SECPrepareGenerator(info.fDistType, params, gen);
    MCSP_ASSERT(dist == nullptr || !consistent || gen.fbValid,
                "SECGenerationModel: a distribution's parameters lie inside their domain");

    // The delta stays missing unless the settings ask for a standard-deviation-based delta: a
    // standard deviation of 2 with a factor of 1.5 gives 3.
    input.fTornadoDelta = MCMV::Missing();
    if (gen.fbHasSensitivity) {
        if (fSettings.UseTornadoStddev()) {
            input.fTornadoDelta = gen.fStdDev * fSettings.GetTornadoDeltaStddev();
        }
        input.fbVarianceContrib = fSettings.TornadoVariance();
    }
    // fGroupIndex is the input's position in fvCorrelated, which is also its index in a case's fvZ
    // and in fTargetCorr.
    info.fGroupIndex = static_cast<int>(fvCorrelated.size());
    info.fLower = gen.fLower;
    info.fUpper = gen.fUpper;
    fvCorrelated.push_back(std::move(input));
}

void SECGenerationModel::BuildFixedInputs() {
    for (const FixedInputSpecs& specs : fPlan.GetFixedInput()) {
        FixedInput input;
        input.fName = specs.GetVarName();
        input.fVarIndex = fVarList.FindVariable(input.fName);
        const std::size_t count = specs.GetInputValueSize();
        if (count > 0) {
            NoteSensitivityInput(input.fName, count);
            // Only this iteration's value is read: a sensitivity input may have thousands.
            const std::size_t index = count > 1 ? IterationIndex(count) : 0;
            const MCDataValue& value = specs.GetInputValueAt(index);
            input.fbString = specs.IsString();
            // A string input keeps only its text; its number is missing.
            input.fNumber = input.fbString ? MCMV::Missing() : value.GetAsNumeric();
            input.fText = value.GetAsString();
        } else {
            // An input with no values has a missing number, and its string flag and text are left
            // as the struct initialises them.
            input.fNumber = MCMV::Missing();
        }
        fvFixedInputs.push_back(input);
    }
}

void SECGenerationModel::BuildCrosstab() {
    const std::vector<std::string>& factors = fPlan.GetCrstabsFactors();
    // Without factors the table stays empty and this returns before fbHasCrosstab is assigned.
    if (factors.empty()) {
        return;
    }
    fCrosstab.fvFactors = factors;
    const std::vector<double>& probs = fPlan.GetCrstabsProbs();
    const std::vector<std::vector<int>>& encoded = fPlan.GetCrstabsEncod();
    // The stored codes are used only with one row per probability and one code per factor in every
    // row.
    const bool usableCodes =
        encoded.size() == probs.size() &&
        std::all_of(encoded.begin(), encoded.end(),
                    [&](const std::vector<int>& row) { return row.size() == factors.size(); });
    if (usableCodes) {
        fCrosstab.fvCodes = encoded;
    } else {
        // A plan whose table was not encoded yet: the code of each cell's category text among
        // the factor's categories (first exact match, −1 when absent), as the plan's encoding
        // does.
        const std::vector<std::vector<std::string>>& texts = fPlan.GetCrstabsMatrix();
        for (const std::vector<std::string>& row : texts) {
            std::vector<int> codes(factors.size(), -1);
            for (std::size_t k = 0; k < factors.size() && k < row.size(); ++k) {
                // Every categorical input named like the factor is searched, so when several share
                // that name the last one that holds the text sets the code.
                for (const CategoricalInput& input : fvCategorical) {
                    const std::vector<std::string>& cats = input.fSampler.fvCategoryText;
                    const auto it = std::find(cats.begin(), cats.end(), row[k]);
                    if (input.fSampler.fName == factors[k] && it != cats.end()) {
                        codes[k] = static_cast<int>(it - cats.begin());
                    }
                }
            }
            fCrosstab.fvCodes.push_back(codes);
        }
    }
    // The table is usable only with one code row per probability and a cumulative table that could
    // be built.
    fbHasCrosstab = fCrosstab.fvCodes.size() == probs.size() &&
                    SECBuildCumulativeTable(probs, fCrosstab.fvCumTable);
    MCSP_ASSERT(fbHasCrosstab, "SECGenerationModel: the contingency table has one code row and one "
                               "usable probability per cell");
    if (!fbHasCrosstab) {
        // Without a usable table each factor is drawn on its own.
        for (CategoricalInput& input : fvCategorical) {
            input.fSampler.fCrosstabColumn = -1;
        }
    }
}

// The plan's matrix may hold the lower triangle, the upper triangle or both, so row hi is tried
// first and row lo second. For a = 1 and b = 3 this reads rows[3][1] when row 3 has at least two
// entries, and rows[1][3] otherwise.
double SECGenerationModel::PlanCorrelation(std::size_t a, std::size_t b) const {
    const std::vector<std::vector<double>>& rows = fPlan.GetCorrMatrix();
    const std::size_t hi = std::max(a, b);
    const std::size_t lo = std::min(a, b);
    if (hi < rows.size() && lo < rows[hi].size()) {
        return rows[hi][lo];
    }
    if (lo < rows.size() && hi < rows[lo].size()) {
        return rows[lo][hi];
    }
    return MCMV::Missing();
}

void SECGenerationModel::BuildTargetCorrelations() {
    if (fPlan.GetCorrMatrix().empty()) {
        return;
    }
    const std::vector<std::string>& corrVars = fPlan.GetCorrVarList();
    const int n = static_cast<int>(fvCorrelated.size());
    // positions[i] is the index of correlated input i in the plan's correlation list, or −1 when
    // the list lacks it.
    std::vector<int> positions(fvCorrelated.size(), -1);
    bool allFound = corrVars.size() == fvCorrelated.size();
    for (std::size_t i = 0; i < fvCorrelated.size(); ++i) {
        const auto it =
            std::find(corrVars.begin(), corrVars.end(), fvCorrelated[i].fGenerator.fName);
        positions[i] = it == corrVars.end() ? -1 : static_cast<int>(it - corrVars.begin());
        allFound = allFound && positions[i] >= 0;
    }
    MCSP_ASSERT(allFound, "SECGenerationModel: the correlation variables are the inputs of the "
                          "correlated set");
    // The matrix starts as the identity, so the diagonal is 1 and every pair the loop skips stays
    // 0.
    fbHasTargetCorr = n > 0;
    fTargetCorr.SetIdentity(n);
    // Only entries with j < i are set.
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            if (positions[static_cast<std::size_t>(i)] < 0 ||
                positions[static_cast<std::size_t>(j)] < 0) {
                continue; // an input the list does not name: uncorrelated
            }
            double rho =
                PlanCorrelation(static_cast<std::size_t>(positions[static_cast<std::size_t>(i)]),
                                static_cast<std::size_t>(positions[static_cast<std::size_t>(j)]));
            // A correlation the plan could not state (missing) imposes none.
            if (MCMV::IsMissing(rho)) {
                rho = 0.0;
            }
            fTargetCorr.SetElem(i, j, rho);
        }
    }
}

// ---- Correlation model ------------------------------------------------------------------------

MCStatus SECGenerationModel::PrepareCorrelationModel(MCMath_800::MCCancelInfo* cancel) {
    // The mutex makes concurrent callers prepare only once, and later calls return the cached
    // status. An error from ComputeNortaPairs returns before fbCorrModelPrepared is set, so a
    // later call tries again.
    std::lock_guard<std::mutex> lock(fPrepareMutex);
    if (fbCorrModelPrepared) {
        return fCorrModelStatus;
    }
    const int n = static_cast<int>(fvCorrelated.size());
    // With no target, or fewer than two inputs, there is no pair to search. Only the single-input
    // case copies its 1×1 target; otherwise fNormalCorr is left as it was.
    if (!fbHasTargetCorr || n < 2) {
        if (fbHasTargetCorr && n == 1) {
            fNormalCorr = fTargetCorr;
        }
        fCorrModelStatus = MCStatus();
        fbCorrModelPrepared = true;
        return fCorrModelStatus;
    }
    std::vector<SECNortaPair> pairs;
    // The pairs go row by row, (1,0), (2,0), (2,1), (3,0) and so on, n(n−1)/2 in all: 6 for n = 4.
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            SECNortaPair pair;
            pair.fRow = i;
            pair.fCol = j;
            pair.fTarget = fTargetCorr.GetElem(i, j);
            pair.fNormalCorr = MCMV::Missing();
            pairs.push_back(pair);
        }
    }
    // Failure or cancellation leaves fvNortaPairs and the prepared flag untouched.
    const MCStatus computed = ComputeNortaPairs(pairs, cancel);
    if (computed.IsError()) {
        return computed;
    }
    fvNortaPairs = std::move(pairs);
    fCorrModelStatus = CombineNortaPairs();
    fbCorrModelPrepared = true;
    return fCorrModelStatus;
}

MCStatus SECGenerationModel::ComputeNortaPairs(std::vector<SECNortaPair>& pairs,
                                               MCMath_800::MCCancelInfo* cancel) {
    const MCStatus cancelled(MCSPStatus::kCancelled, false);
    // Each input prepared once; every pair (i, j), j < i, then costs a small fixed amount of
    // work and its result does not depend on how the pairs are split below.
    MCThread_800::IMCThreadFactory* factory = fSettings.GetThreadFactory();
    // GetMaxThreadNum below 1 still gives one slice.
    const auto nThreads = static_cast<std::size_t>(std::max(1, fSettings.GetMaxThreadNum()));
    std::vector<const SECInputGenerator*> generators;
    for (const CorrelatedInput& input : fvCorrelated) {
        generators.push_back(&input.fGenerator);
    }
    std::vector<SECNortaMargin> margins(fvCorrelated.size());
    std::vector<std::unique_ptr<NortaMarginsTask>> marginSlices;
    std::vector<MCThread_800::IMCThreadTask*> tasks;
    // There is one slice per thread but never more than there are inputs: 8 threads and 3 inputs
    // give 3 slices of one input each. An empty set still gets one slice, which finds nothing to
    // do.
    const std::size_t nMarginSlices = std::min(nThreads, std::max<std::size_t>(margins.size(), 1));
    for (std::size_t s = 0; s < nMarginSlices; ++s) {
        marginSlices.push_back(
            std::make_unique<NortaMarginsTask>(s, nMarginSlices, generators, margins, cancel));
        tasks.push_back(marginSlices.back().get());
    }
    RunTasks(factory, tasks);
    // Slices are checked in order, and within each slice a failure is reported before a
    // cancellation.
    for (const auto& slice : marginSlices) {
        if (slice->HasFailed()) {
            return MCStatus(MCSPStatus::kLowExpectedOrException, false);
        }
        if (slice->IsCancelled()) {
            return cancelled;
        }
    }
    // The result is read as consecutive boundaries: slice s takes the pairs from bounds[s] up to
    // bounds[s+1], exclusive.
    const std::vector<int> bounds =
        SECSplitPairs(static_cast<int>(pairs.size()), fSettings.GetMaxThreadNum());
    std::vector<std::unique_ptr<NortaPairsTask>> slices;
    tasks.clear();
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s) {
        slices.push_back(std::make_unique<NortaPairsTask>(
            std::vector<SECNortaPair>(pairs.begin() + bounds[s], pairs.begin() + bounds[s + 1]),
            margins, cancel));
        tasks.push_back(slices.back().get());
    }
    RunTasks(factory, tasks);
    // The shared cancel info is checked first, so a cancellation wins over any slice's failure.
    if (cancel->IsCancel()) {
        return cancelled;
    }
    // The slices are contiguous and in order, so concatenating them restores the original pair
    // order that PrepareCorrelationModel built.
    pairs.clear();
    for (const auto& slice : slices) {
        if (slice->HasFailed()) {
            return MCStatus(MCSPStatus::kLowExpectedOrException, false);
        }
        if (slice->IsCancelled()) {
            return cancelled;
        }
        pairs.insert(pairs.end(), slice->GetPairs().begin(), slice->GetPairs().end());
    }
    return MCStatus();
}

MCStatus SECGenerationModel::CombineNortaPairs() {
    const MCStatus status = SECCombineNormalCorrelations(static_cast<int>(fvCorrelated.size()),
                                                         fvNortaPairs, fNormalCorr);
    // After the error the matrix has zero rows and fbCorrelationFailed is set, so ConfigureNormals
    // refuses to draw.
    if (status.IsError()) {
        // No usable matrix: drawing from it (or silently without it) would be wrong.
        fbCorrelationFailed = true;
        fNormalCorr.SetNRows(0);
        return status;
    }
    if (status.IsWarning()) {
        fWarnings.AddWarning(status);
    }
    // Each unreachable pair adds its own warning, so n such pairs give n warnings.
    for (const SECNortaPair& pair : fvNortaPairs) {
        if (pair.fbUnreachable) {
            fWarnings.AddWarning(MCStatus(MCSPStatus::kCorrelationUnreachable, true));
        }
    }
    return MCStatus();
}

// Copies another model's prepared result instead of searching again. This happens only when this
// model is unprepared and both models have the same correlated inputs, in the same order, with the
// same distributions, parameters and target matrix.
bool SECGenerationModel::AdoptCorrelationModel(const SECGenerationModel& other) {
    if (fbCorrModelPrepared || !other.fbCorrModelPrepared || other.fCorrModelStatus.IsError() ||
        fvCorrelated.size() != other.fvCorrelated.size() ||
        fbHasTargetCorr != other.fbHasTargetCorr) {
        return false;
    }
    for (std::size_t k = 0; k < fvCorrelated.size(); ++k) {
        const SECInputGenerator& a = fvCorrelated[k].fGenerator;
        const SECInputGenerator& b = other.fvCorrelated[k].fGenerator;
        if (a.fName != b.fName || a.fDistType != b.fDistType || a.fvParams != b.fvParams ||
            a.fbContinuousEmpirical != b.fbContinuousEmpirical) {
            return false;
        }
    }
    const int n = fTargetCorr.GetNRows();
    if (n != other.fTargetCorr.GetNRows()) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            const double a = fTargetCorr.GetElem(i, j);
            const double b = other.fTargetCorr.GetElem(i, j);
            // Two missing entries count as equal whatever == gives for them.
            if (a != b && !(MCMV::IsMissing(a) && MCMV::IsMissing(b))) {
                return false;
            }
        }
    }
    fNormalCorr = other.fNormalCorr;
    fvNortaPairs = other.fvNortaPairs;
    fbCorrelationFailed = other.fbCorrelationFailed;
    fCorrModelStatus = other.fCorrModelStatus;
    fbCorrModelPrepared = true;
    return true;
}

// The matrix is taken as given. The stored status and the failure flag are left as they were, and
// ConfigureNormals later requires the matrix to have n rows.
void SECGenerationModel::SetNormalCorrelations(const MCSymMatrix& normal) {
    std::lock_guard<std::mutex> lock(fPrepareMutex);
    fNormalCorr = normal;
    fbCorrModelPrepared = true;
}

// ---- Drawing ------------------------------------------------------------------------------------

MCStatus SECGenerationModel::ConfigureNormals(MCMath_800::MCRandomValues& normals) const {
    const MCStatus failed(MCSPStatus::kMergeFailed, false);
    // Drawing is refused when the combination failed, or when a target exists but no model was
    // prepared.
    if (fbCorrelationFailed || (fbHasTargetCorr && !fbCorrModelPrepared)) {
        return failed;
    }
    const int n = static_cast<int>(fvCorrelated.size());
    bool ok = true;
    // One input uses the univariate normal. Several inputs with an empty matrix use n independent
    // normals. Otherwise the draws have zero means, a scale of 1.0 and the prepared matrix, which
    // must have exactly n rows. With no correlated inputs nothing is set and the result is
    // success.
    if (n == 1) {
        ok = normals.SetParamNormal();
    } else if (n > 1 && fNormalCorr.GetNRows() == 0) {
        ok = normals.SetParamNormal(n);
    } else if (n > 1) {
        ok = fNormalCorr.GetNRows() == n &&
             normals.SetParamNormal(std::vector<double>(static_cast<std::size_t>(n), 0.0), 1.0,
                                    fNormalCorr);
    }
    return ok ? MCStatus() : failed;
}

MCStatus SECGenerationModel::Generate(SECCase& c, MCMath_800::MCRandomValues& normals,
                                      MCMath_800::MCURandom& stream) const {
    // 1. The normal vector of the correlated set.
    bool ok = true;
    // c.fvZ must have one entry per correlated input and c.fvInputs one per simulated input,
    // because both are indexed below without checks.
    if (c.fvZ.size() == 1) {
        c.fvZ[0] = normals.GetRandom();
        ok = !MCMV::IsMissing(c.fvZ[0]);
    } else if (!c.fvZ.empty()) {
        ok = normals.GetRandom(c.fvZ);
    }
    // A failed normal draw wipes the whole case to missing with cell −1, so no part of an earlier
    // draw is left behind.
    if (!ok) {
        std::fill(c.fvInputs.begin(), c.fvInputs.end(), MCMV::Missing());
        std::fill(c.fvZ.begin(), c.fvZ.end(), MCMV::Missing());
        c.fCell = -1;
        return MCStatus(MCSPStatus::kNormalGeneratorFailed, false);
    }
    // 2. Each correlated input through its transform.
    for (std::size_t k = 0; k < fvCorrelated.size(); ++k) {
        const CorrelatedInput& input = fvCorrelated[k];
        // The transformed value goes into the input's plan slot, not its position in the
        // correlated set.
        c.fvInputs[static_cast<std::size_t>(input.fCasePos)] =
            SECTransform(input.fGenerator, c.fvZ[k]);
    }
    // 3. The contingency cell.
    c.fCell = fbHasCrosstab ? SECDrawCell(fCrosstab.fvCumTable, stream.GetRandom()) : -1;
    // 4. The categorical values: a factor takes its code in the chosen cell, any other input
    //    its own draw. A code of −1 (a cell naming a category the input lacks) leaves the value
    //    missing, so the attempt is rejected.
    for (const CategoricalInput& input : fvCategorical) {
        const int column = input.fSampler.fCrosstabColumn;
        int code = -1;
        // Uniforms are used in a fixed order: the cell first, then one for each categorical input
        // that is not a factor, in fvCategorical order. Changing that order changes which values a
        // given stream produces.
        if (column >= 0 && c.fCell >= 0) {
            code = fCrosstab.fvCodes[static_cast<std::size_t>(c.fCell)]
                                    [static_cast<std::size_t>(column)];
        } else {
            code = SECDrawCell(input.fSampler.fvCumTable, stream.GetRandom());
        }
        c.fvInputs[static_cast<std::size_t>(input.fCasePos)] =
            code >= 0 ? static_cast<double>(code) : MCMV::Missing();
    }
    return MCStatus();
}

// Only the first fvSimInputs.size() entries are checked, each against its own pair of bounds. With
// bounds 0 and 10, a value of 12 fails and the whole case is rejected at the first such value.
bool SECGenerationModel::AreInputsWithinBounds(const std::vector<double>& inputs) const {
    // A value that overflowed to infinity is as unusable as a missing one: neither passes.
    const double* bounds = fvAcceptBounds.data();
    for (std::size_t i = 0; i < fvSimInputs.size(); ++i) {
        const double value = inputs[i];
        if (!(value >= bounds[2 * i] && value <= bounds[2 * i + 1])) {
            return false;
        }
    }
    return true;
}

} // namespace MCMCSP_800
