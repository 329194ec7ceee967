// SECGenerationModel: the plan of one sensitivity iteration turned into what draws its cases,
// and the draw itself.
//
// Construction reads the completed plan:
//   - per simulated input, in plan order: its distribution (the final one; for the sensitivity
//     input the one whose index is the iteration), its natural range narrowed by the truncation
//     bounds, and its truncation bounds;
//   - the correlated set (every input that is not Categorical): a prepared generator each
//     (SECInputGenerator: stored parameters, m, s, tables, prepared quantile), the tornado
//     delta and the contribution-to-variance flag;
//   - the categorical inputs with their cumulative tables and contingency columns, and the
//     contingency table itself;
//   - the fixed inputs, with the value of this iteration;
//   - the plan's target correlation matrix R over the correlated set.
// The correlation model (PrepareCorrelationModel) then finds the normal correlation matrix
// whose transforms give R (NORTA), once.
//
// A case is one value per simulated input, in plan order: a correlated input holds its drawn
// value, a categorical input its category index (the code of the contingency cell for a
// contingency factor) as a number. Drawing is const and allocates nothing: any number of
// simulators share one model, each with its own streams and case.
//
// Threads: after the correlation model is prepared the model is read-only. Its preparation is
// serialised, so two simulators that share a model may both ask for it.
#pragma once

#include "mccommon/mcstatus.h"
#include "mccommon/variables.h"
#include "mcmath/mccancelinfo.h"
#include "mcmath/mcrandom.h"
#include "mcmath/mcsymmatrix.h"
#include "simulation_common/spcsettings.h"
#include "simulation_evaluation/seccase.h"
#include "simulation_evaluation/secgeneration.h"
#include "simulation_evaluation/secnorta.h"
#include "simulation_evaluation/secsettings.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace MCMCSP_800 {

class SECGenerationModel {
public:
    //! One simulated input in plan order: where its value comes from and what bounds it.
    struct SimInput {
        std::string fName;                                       //!< variable name
        int fVarIndex = -1;                                      //!< index in the host's list
        MCSPConst::DistType fDistType = MCSPConst::kDistUnknown; //!< chosen distribution type
        bool fbCategorical = false; //!< drawn outside the copula, from a category table
        int fGroupIndex = -1;       //!< position in the correlated set or categorical list
        double fLower = 0.0;      //!< natural lower bound narrowed by the minimum; missing if none
        double fUpper = 0.0;      //!< natural upper bound narrowed by the maximum; missing if none
        double fTruncMin = 0.0;   //!< truncation minimum; missing when not set
        double fTruncMax = 0.0;   //!< truncation maximum; missing when not set
        double fAcceptLow = 0.0;  //!< fTruncMin, or −∞ without one (the acceptance test)
        double fAcceptHigh = 0.0; //!< fTruncMax, or +∞ without one
        bool fbOutput = true;     //!< SimInputSpecs::GetOutput
    };

    //! One input of the correlated set.
    struct CorrelatedInput {
        SECInputGenerator fGenerator; //!< the prepared distribution
        int fCasePos = -1;            //!< its place in the case
        //! s × the settings' delta when UseTornadoStddev is set and the type carries a delta;
        //! missing otherwise.
        double fTornadoDelta = 0.0;
        //! Takes part in the contribution-to-variance measure.
        bool fbVarianceContrib = false;
    };

    //! One categorical input.
    struct CategoricalInput {
        SECCategoricalInput fSampler; //!< categories and their cumulative table
        int fCasePos = -1;            //!< its place in the case
    };

    //! One fixed input with the value this iteration gives it.
    struct FixedInput {
        std::string fName;     //!< variable name
        int fVarIndex = -1;    //!< index in the host's list
        bool fbString = false; //!< the value is a text
        double fNumber = 0.0;  //!< the value as a number (missing for a text)
        std::string fText;     //!< the value as a text
    };

    //! The contingency table of the categorical factors.
    struct Crosstab {
        std::vector<std::string> fvFactors;    //!< factor names, one column each
        std::vector<std::vector<int>> fvCodes; //!< per cell, one category code per factor
        std::vector<double> fvCumTable;        //!< cumulative cell probabilities, ending at 1.0
    };

    //! The model of sensitivity iteration `iteration` (see the header note). The settings,
    //! plan and variable list are borrowed and must outlive the model.
    SECGenerationModel(const SECSettings& settings, const SPCSettings& plan,
                       const MCXML_800::MCVarList& variables, int iteration);
    SECGenerationModel(const SECGenerationModel&) = delete;
    SECGenerationModel& operator=(const SECGenerationModel&) = delete;

    // ---- Correlation model -------------------------------------------------------------

    //! With R and at least two correlated inputs: each input prepared once
    //! (SECPrepareNortaMargin), the normal correlation of every pair
    //! (SECNortaNormalCorrelation) in one group of tasks on the settings' thread factory, then
    //! combined and repaired. With one correlated input R itself. Runs once; later calls return
    //! the first outcome. Code 1 when cancelled through `cancel` (nothing kept, a later call
    //! tries again), 390010 when no positive-definite repair exists (the model then refuses to
    //! draw); in GetWarnings 390015 when the matrix was adjusted and 390017 once per pair whose
    //! target lies outside its attainable range.
    MCCommon_800::MCStatus PrepareCorrelationModel(MCMath_800::MCCancelInfo* cancel);
    //! Takes the prepared correlation model of `other` (another iteration of the same plan)
    //! when the correlated sets have the same inputs, distributions and target matrix; false,
    //! with nothing taken, otherwise. Its warnings stay with `other`.
    bool AdoptCorrelationModel(const SECGenerationModel& other);
    //! Takes `normal` as the prepared normal correlation matrix.
    void SetNormalCorrelations(const MCMath_800::MCSymMatrix& normal);
    bool IsCorrelationModelPrepared() const { return fbCorrModelPrepared; }

    // ---- Drawing -----------------------------------------------------------------------

    //! Parameterises `normals` for the correlated set: one input, a standard normal; several
    //! with a normal matrix, the multivariate normal over it; several without R, independent
    //! normals. Code 390010 when the correlation model failed or its matrix cannot
    //! parameterise the generator. The correlation model must have been prepared when R exists.
    MCCommon_800::MCStatus ConfigureNormals(MCMath_800::MCRandomValues& normals) const;
    //! One attempt into `c` (sized by ResetCase): the normal vector from `normals`, each
    //! correlated input's value, the contingency cell and the categorical values from
    //! `stream`. Code 390007 (the case all missing) when the normal generator fails.
    MCCommon_800::MCStatus Generate(SECCase& c, MCMath_800::MCRandomValues& normals,
                                    MCMath_800::MCURandom& stream) const;
    //! True when every value of `inputs` is present and inside its truncation bounds.
    bool AreInputsWithinBounds(const std::vector<double>& inputs) const;
    //! Sizes `c` for this model, every value missing.
    void ResetCase(SECCase& c) const { c.Reset(fvSimInputs.size(), fvCorrelated.size()); }

    // ---- What the model holds ----------------------------------------------------------

    int GetIteration() const { return fIteration; }
    //! Number of sensitivity iterations: the sensitivity input's distributions or values, 1
    //! without a sensitivity input.
    int GetNSensIterations() const { return fNSensIterations; }
    //! Name of the sensitivity input; empty without one.
    const std::string& GetSensIterName() const { return fSensIterName; }
    //! The simulated inputs in plan order (the case layout).
    const std::vector<SimInput>& GetSimInputs() const { return fvSimInputs; }
    const std::vector<CorrelatedInput>& GetCorrelatedInputs() const { return fvCorrelated; }
    const std::vector<CategoricalInput>& GetCategoricalInputs() const { return fvCategorical; }
    const std::vector<FixedInput>& GetFixedInputs() const { return fvFixedInputs; }
    //! True when the plan has a usable contingency table.
    bool HasCrosstab() const { return fbHasCrosstab; }
    const Crosstab& GetCrosstab() const { return fCrosstab; }
    //! True when the plan has a correlation matrix (R).
    bool HasTargetCorrelations() const { return fbHasTargetCorr; }
    //! R over the correlated set, unit diagonal.
    const MCMath_800::MCSymMatrix& GetTargetCorrelations() const { return fTargetCorr; }
    //! The normal correlation matrix; empty when there is none.
    const MCMath_800::MCSymMatrix& GetNormalCorrelations() const { return fNormalCorr; }
    //! Every pair of the correlation model with its result, in pair order.
    const std::vector<SECNortaPair>& GetNortaPairs() const { return fvNortaPairs; }
    //! True when some input has a missing natural bound (its chart range is searched).
    bool HasOpenRange() const { return fbOpenRange; }
    //! Warnings of the correlation model (390015, 390017).
    const MCCommon_800::MCWarnings& GetWarnings() const { return fWarnings; }

private:
    void AddSimulatedInput(const SimInputSpecs& specs, int pos);
    //! The distribution of `specs` this iteration uses; null when there is none.
    const DistInfoElem* ChooseDistribution(const SimInputSpecs& specs);
    void AddCategoricalInput(const SimInputSpecs& specs, const DistInfoElem* dist, int pos,
                             SimInput& info);
    void AddCorrelatedInput(const SimInputSpecs& specs, const DistInfoElem* dist, int pos,
                            SimInput& info);
    void BuildFixedInputs();
    void BuildCrosstab();
    void BuildTargetCorrelations();
    //! The plan's correlation of correlation variables a and b (either triangle); missing when
    //! the matrix has no such entry.
    double PlanCorrelation(std::size_t a, std::size_t b) const;
    //! Notes a sensitivity input with `count` distributions or values; the first one decides.
    void NoteSensitivityInput(const std::string& name, std::size_t count);
    //! The index of distribution or value this iteration uses among `count` of them.
    std::size_t IterationIndex(std::size_t count) const;
    //! The pairs' normal correlations on the settings' threads; false when cancelled.
    //! The pairs' normal correlations on the settings' threads: code 1 when cancelled, 390005
    //! when a slice failed.
    MCCommon_800::MCStatus ComputeNortaPairs(std::vector<SECNortaPair>& pairs,
                                             MCMath_800::MCCancelInfo* cancel);
    //! The computed pairs into the normal correlation matrix, repaired.
    MCCommon_800::MCStatus CombineNortaPairs();

    const SECSettings& fSettings;         //!< run settings, not owned
    const SPCSettings& fPlan;             //!< completed plan, not owned
    const MCXML_800::MCVarList& fVarList; //!< host's variables, not owned
    int fIteration;                       //!< sensitivity iteration index

    std::vector<SimInput> fvSimInputs;           //!< simulated inputs, plan order
    //! Per simulated input: fAcceptLow and fAcceptHigh, limited to the finite doubles.
    std::vector<double> fvAcceptBounds;
    std::vector<CorrelatedInput> fvCorrelated;   //!< the correlated set
    std::vector<CategoricalInput> fvCategorical; //!< the categorical inputs
    std::vector<FixedInput> fvFixedInputs;       //!< the fixed inputs
    Crosstab fCrosstab;                          //!< contingency table
    bool fbHasCrosstab = false;                  //!< fCrosstab is usable
    int fNSensIterations = 1;                    //!< sensitivity iterations
    std::string fSensIterName;                   //!< sensitivity input's name
    bool fbOpenRange = false;                    //!< some natural bound is missing

    MCMath_800::MCSymMatrix fTargetCorr;     //!< R
    bool fbHasTargetCorr = false;            //!< the plan has a correlation matrix
    std::mutex fPrepareMutex;                //!< serialises PrepareCorrelationModel
    MCMath_800::MCSymMatrix fNormalCorr;     //!< normal correlations, empty when none
    std::atomic<bool> fbCorrModelPrepared{false}; //!< the correlation model has run
    bool fbCorrelationFailed = false;        //!< its repair failed: no case is drawn
    MCCommon_800::MCStatus fCorrModelStatus; //!< outcome of the correlation model
    std::vector<SECNortaPair> fvNortaPairs;  //!< pairs of the correlation model
    MCCommon_800::MCWarnings fWarnings;      //!< warnings of the correlation model
};

} // namespace MCMCSP_800
