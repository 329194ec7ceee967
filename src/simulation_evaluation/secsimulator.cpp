/*
 * Builds and runs the case generator for one sensitivity iteration of a plan, producing simulated
 * inputs and their output statistics. The main constructor links the settings, plan and variable
 * list to a generation model and an output-statistics object; CreateWorker copies a master so that
 * it shares the master's settings, plan, cancel object and model but has its own random stream and
 * statistics. PrepareGeneration has to succeed before DrawCase or SimulatePredictors yield cases;
 * until then each draw returns the preparation error. RunTask chooses the block loop or the case
 * loop depending on whether a block run is set.
 */
#include "simulation_evaluation/secsimulator.h"

#include "component/mcspassert.h"
#include "component/mcspcomponent.h"
#include "mccommon/display.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCMath_800::MCSymMatrix;

namespace {

//! Stand-ins for a null settings, plan or variable list: the simulator then has no inputs.
const SECSettings& DefaultSettings() {
    // Function-local statics are built once, on first use, and are shared read-only by every
    // simulator that falls back to them.
    static const SECSettings settings;
    return settings;
}
const SPCSettings& EmptyPlan() {
    static const SPCSettings plan;
    return plan;
}
const MCXML_800::MCVarList& NoVariables() {
    static const MCXML_800::MCVarList variables;
    return variables;
}

} // namespace

// ---- Construction -----------------------------------------------------------------------------

SECSimulator::SECSimulator(const SECSettings* settings, const SPCSettings* plan,
                           const MCXML_800::MCVarList* variables, int iteration,
                           MCMath_800::MCURandom* sharedStream, double seedValue,
                           const MCSymMatrix* normalCorrelations)
    : fpSettings(settings), fpPlan(plan), fpVarList(variables), fIteration(iteration),
      fpStream(sharedStream), fpCancel(&fOwnCancel) {
    MCSP_ASSERT(settings != nullptr, "SECSimulator constructor: settings != 0");
    MCSP_ASSERT(plan != nullptr, "SECSimulator constructor: plan != 0");
    MCSP_ASSERT(variables != nullptr, "SECSimulator constructor: variables != 0");
    if (fpSettings == nullptr) {
        fpSettings = &DefaultSettings();
    }
    if (fpPlan == nullptr) {
        fpPlan = &EmptyPlan();
    }
    if (fpVarList == nullptr) {
        fpVarList = &NoVariables();
    }
    // When the caller passes no shared stream, the simulator owns one, seeded from seedValue or,
    // if that value is unusable, from the settings seed.
    if (fpStream == nullptr) {
        fpOwnedStream = std::make_unique<MCMath_800::MCURandom>(
            SeedFromValue(seedValue, fpSettings->GetSeed()), true, true, nullptr);
        fpStream = fpOwnedStream.get();
    }
    // Normal values are drawn from the same uniform stream as the cases, so a single seed fixes
    // the whole sequence.
    fRandomValues.SetURNGPtr(fpStream);
    fOwnCancel.SetCancelPtr(fpSettings->GetCancelPointer());
    fpOutputStats = std::make_unique<SECOutputStats>(*fpSettings, *fpPlan, *fpVarList);
    // The model is held by shared_ptr, which lets workers made from this simulator use the same
    // model object.
    fpModel = std::make_shared<SECGenerationModel>(*fpSettings, *fpPlan, *fpVarList, iteration);
    if (normalCorrelations != nullptr) {
        fpModel->SetNormalCorrelations(*normalCorrelations);
    }
    // Result names are read from the model's simulated inputs, so this call must come after the
    // model is built.
    SetResultNames();
    ResetCaseValues();
}

// A worker copies the master's z value and shares its model, so a correlation model prepared on
// the master serves every worker.
SECSimulator::SECSimulator(const SECSimulator& master, double seedValue, WorkerTag)
    : fpSettings(master.fpSettings), fpPlan(master.fpPlan), fpVarList(master.fpVarList),
      fIteration(master.fIteration),
      fpOwnedStream(std::make_unique<MCMath_800::MCURandom>(
          SeedFromValue(seedValue, master.fpSettings->GetSeed()), true, true, nullptr)),
      fpStream(fpOwnedStream.get()), fpCancel(master.fpCancel), fpModel(master.fpModel),
      fCiZ(master.fCiZ), fpTemplate(&master) {
    fRandomValues.SetURNGPtr(fpStream);
    fOwnCancel.SetCancelPtr(fpSettings->GetCancelPointer());
    fpOutputStats = std::make_unique<SECOutputStats>(*fpSettings, *fpPlan, *fpVarList);
    SetResultNames();
    ResetCaseValues();
}

SECSimulator::~SECSimulator() = default;

std::uint32_t SECSimulator::SeedFromValue(double seedValue, std::uint32_t settingsSeed) {
    // The negated comparison also catches NaN, because every comparison with NaN is false.
    if (!(seedValue >= 0.0) || !std::isfinite(seedValue)) {
        return settingsSeed;
    }
    // Scaling maps [0, 1] onto the 32-bit range and the remainder wraps larger values: 0.5 gives
    // 2147483647, 1.0 gives 4294967295, and 2.0 gives 8589934590, which becomes 4294967294.
    const double whole = std::floor(seedValue * 4294967295.0);
    return static_cast<std::uint32_t>(std::fmod(whole, 4294967296.0));
}

void SECSimulator::SetResultNames() {
    std::vector<std::string> predictors;
    std::vector<std::string> factors;
    std::vector<std::string> covariates;
    // Each input is added to the predictor list and to exactly one of the factor or covariate
    // lists.
    for (const SimInput& input : fpModel->GetSimInputs()) {
        predictors.push_back(input.fName);
        (input.fbCategorical ? factors : covariates).push_back(input.fName);
    }
    fpOutputStats->SetPredictorNames(predictors);
    fpOutputStats->SetFactorNames(factors);
    fpOutputStats->SetCovariateNames(covariates);
    fpOutputStats->SetSensIteraName(fpModel->GetSensIterName());
}

// ---- Workers and thread tasks -----------------------------------------------------------------

std::unique_ptr<SECSimulator> SECSimulator::CreateWorker(double seedValue) const {
    return std::unique_ptr<SECSimulator>(new SECSimulator(*this, seedValue, WorkerTag()));
}

void SECSimulator::SetCancelInfo(MCMath_800::MCCancelInfo* cancel) {
    // Passing null restores the simulator's own cancel object, so fpCancel is never null.
    fpCancel = cancel != nullptr ? cancel : &fOwnCancel;
}

MCCommon_800::MCWarnings SECSimulator::GetWarnings() const {
    // Model warnings come first and the simulator's own warnings are appended after them.
    MCCommon_800::MCWarnings all = fpModel->GetWarnings();
    all.AddWarnings(fWarnings);
    return all;
}

MCStatus SECSimulator::GetOutputStats(SECOutputStats*& out) {
    // The pointer is borrowed: the simulator keeps ownership, and the pointer is valid only while
    // the simulator exists.
    out = fpOutputStats.get();
    return MCStatus();
}

void SECSimulator::RunTask() {
    try {
        fStatus = fpBlockRun != nullptr ? RunBlockLoop() : RunCaseLoop();
    } catch (...) {
        fStatus = MCStatus(MCSPStatus::kLowExpectedOrException, false);
        if (fpBlockRun != nullptr) {
            fpBlockRun->Abandon(fCurrentBlock); // its block will never come
        }
    }
}

// ---- Correlation model ------------------------------------------------------------------------

MCStatus SECSimulator::PrepareCorrelationModel() {
    return fpModel->PrepareCorrelationModel(fpCancel);
}

bool SECSimulator::AdoptCorrelationModel(const SECSimulator& other) {
    return fpModel->AdoptCorrelationModel(*other.fpModel);
}

// ---- Generation ---------------------------------------------------------------------------------

void SECSimulator::ResetCaseValues() {
    fpModel->ResetCase(fCase);
}

MCStatus SECSimulator::PrepareGeneration() {
    ResetCaseValues();
    // The flag is cleared before any step can fail, so a failed preparation leaves draws refused
    // rather than running on an old setup.
    fbGenerationPrepared = false;
    // The correlation model is built here only when it is needed and not already prepared, for
    // example after AdoptCorrelationModel it is skipped.
    if (fpModel->HasTargetCorrelations() && !fpModel->IsCorrelationModelPrepared()) {
        const MCStatus model = PrepareCorrelationModel();
        if (model.IsError()) {
            fPrepareStatus = model;
            return fStatus = model;
        }
    }
    fPrepareStatus = fpModel->ConfigureNormals(fRandomValues);
    if (fPrepareStatus.IsError()) {
        return fStatus = fPrepareStatus;
    }
    fbGenerationPrepared = true;
    return fPrepareStatus;
}

MCStatus SECSimulator::DrawCase() {
    return DrawAcceptedCase(fCase, fRandomValues, *fpStream, false);
}

MCStatus SECSimulator::DrawAcceptedCase(SECCase& c, MCMath_800::MCRandomValues& normals,
                                        MCMath_800::MCURandom& stream, bool score) {
    c.fRejections = 0;
    // A draw before successful preparation reports the stored preparation error, or
    // kNormalGeneratorFailed if preparation was never attempted.
    if (!fbGenerationPrepared) {
        return fPrepareStatus.IsError() ? fPrepareStatus
                                        : MCStatus(MCSPStatus::kNormalGeneratorFailed, false);
    }
    const SECGenerationModel& model = *fpModel;
    // Up to kMaxAttempts candidates are drawn, and every rejected one increments fRejections; when
    // all are rejected the result is kAttemptsExhausted.
    for (int attempt = 0; attempt < SECGenerationConst::kMaxAttempts; ++attempt) {
        MCStatus status = model.Generate(c, normals, stream);
        if (status.IsError()) {
            return status;
        }
        // Inputs are checked before the case is scored: a case outside its truncation bounds is
        // rejected whatever its score.
        if (!model.AreInputsWithinBounds(c.fvInputs)) {
            ++c.fRejections;
            continue;
        }
        // Targets are scored and checked only when the caller asks for it and a score computer
        // exists; DrawCase never asks.
        if (score && fpScoreComputer) {
            status = ScoreInputs(c.fvInputs, c.fvValues);
            if (status.IsError()) {
                return status;
            }
            if (!AreTargetsAccepted(c.fvValues)) {
                ++c.fRejections;
                continue;
            }
        }
        return MCStatus();
    }
    return MCStatus(MCSPStatus::kAttemptsExhausted, false);
}

MCStatus SECSimulator::SimulatePredictors(std::vector<double>& values) {
    const std::size_t nInputs = fpModel->GetSimInputs().size();
    // The vector is reallocated only when its size differs, so a caller that reuses it avoids
    // allocating on every call.
    if (values.size() != nInputs) {
        values.assign(nInputs, 0.0);
    }
    const MCStatus status = DrawCase();
    if (status.IsError()) {
        // After a failed draw every slot is set to missing, so no values from an earlier case
        // remain.
        std::fill(values.begin(), values.end(), MCMV::Missing());
    } else {
        std::copy(fCase.fvInputs.begin(), fCase.fvInputs.end(), values.begin());
    }
    return status;
}

// ---- Display ------------------------------------------------------------------------------------

void SECSimulator::Display() const {
    using namespace MCDisplay_800;
    DisplayFrame frame("SECSimulator display start", "SECSimulator display end");
    const SECGenerationModel& m = *fpModel;
    DisplayI("Sensitivity iteration:", fIteration);
    DisplayI("Number of sensitivity iterations:", m.GetNSensIterations());
    DisplayS("Sensitivity iteration input:", m.GetSensIterName());
    DisplayI("Simulated inputs:", static_cast<long long>(m.GetSimInputs().size()));
    DisplayI("Correlated inputs:", static_cast<long long>(m.GetCorrelatedInputs().size()));
    DisplayI("Categorical inputs:", static_cast<long long>(m.GetCategoricalInputs().size()));
    DisplayI("Fixed inputs:", static_cast<long long>(m.GetFixedInputs().size()));
    DisplayB("Contingency table:", m.HasCrosstab());
    DisplayI("Normal correlation matrix rows:", m.GetNormalCorrelations().GetNRows());
}

} // namespace MCMCSP_800
