// SECSimulator: one sensitivity iteration of a simulation, and the thread task that draws its
// cases.
//
// SECAlgorithm builds one master simulator per sensitivity iteration, lets it prepare the
// correlation model, and runs worker copies (CreateWorker), each with its own stream seeded
// from the master's, as thread tasks that draw cases. In the host-driven way the algorithm asks
// a simulator for one case of predictors at a time (SimulatePredictors) and hands back records.
//
// A simulator is made of parts, each testable alone:
//   - the generation model (SECGenerationModel, secgenmodel.h): the plan's inputs, copula and
//     contingency table; shared read-only by a master and its workers;
//   - the case (SECCase, seccase.h): a value that flows generate → score → sensitivity →
//     accumulate; DrawAcceptedCase is the one retry loop of truncation by rejection;
//   - scoring and the targets (secscoring.cpp): the score computer's records, which values of a
//     score are targets, their filters, chart ranges and stop criteria;
//   - the statistics of the accepted cases (secaccumulate.cpp): moments and cross products,
//     charts, cell counts, the stop checks, the merge of the workers and the completion into
//     SECOutputStats;
//   - the sensitivity measures and the added results (secsensitivity.cpp, secfirstorder.h,
//     secquantiles.h): re-scored variants of the accepted case, which never touch the base case
//     or its stream, and the first-order indices and quantile summaries of the base cases.
//
// Threads: a simulator is used by one thread at a time. Workers share the generation model,
// the read-only settings, plan and variable list and the cancel record.
#pragma once

#include "mccommon/hostinterfaces.h"
#include "mccommon/mcstatus.h"
#include "mccommon/records.h"
#include "mccommon/scoring.h"
#include "mccommon/variables.h"
#include "mcmath/mccancelinfo.h"
#include "mcmath/mcrandom.h"
#include "mcmath/mcsymmatrix.h"
#include "mcthread/mcthread.h"
#include "simulation_common/spcsettings.h"
#include "simulation_evaluation/secblocks.h"
#include "simulation_evaluation/seccase.h"
#include "simulation_evaluation/seccasestats.h"
#include "simulation_evaluation/secfirstorder.h"
#include "simulation_evaluation/secgenmodel.h"
#include "simulation_evaluation/secmeasures.h"
#include "simulation_evaluation/secoutputstats.h"
#include "simulation_evaluation/secsettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MCMCSP_800 {

struct SECScoredRound; // a round of cases scored in one call (secblockscoring.cpp)

class SECSimulator : public MCThread_800::IMCThreadTask {
public:
    using SimInput = SECGenerationModel::SimInput;
    using CorrelatedInput = SECGenerationModel::CorrelatedInput;
    using CategoricalInput = SECGenerationModel::CategoricalInput;
    using FixedInput = SECGenerationModel::FixedInput;

    //! Builds the generation model of sensitivity iteration `iteration`. The settings, plan
    //! and variable list are borrowed and must outlive the simulator. With `sharedStream`
    //! (borrowed) the simulator draws from it; without, it owns a stream seeded by
    //! SeedFromValue(seedValue). A non-null `normalCorrelations` is taken as the normal
    //! correlation matrix, and the correlation model counts as prepared.
    SECSimulator(const SECSettings* settings, const SPCSettings* plan,
                 const MCXML_800::MCVarList* variables, int iteration,
                 MCMath_800::MCURandom* sharedStream, double seedValue,
                 const MCMath_800::MCSymMatrix* normalCorrelations);
    ~SECSimulator() override;
    SECSimulator(const SECSimulator&) = delete;
    SECSimulator& operator=(const SECSimulator&) = delete;

    //! The thread task: PrepareGeneration, then accepted cases until the quota, cancellation,
    //! a stop criterion or code 390014. The outcome is GetStatus; an exception becomes code
    //! 390005.
    void RunTask() override;
    //! `out` = this simulator's results; success.
    virtual MCCommon_800::MCStatus GetOutputStats(SECOutputStats*& out);

    // ---- Generation ------------------------------------------------------------------------

    //! The generation model's correlation model (SECGenerationModel::PrepareCorrelationModel)
    //! on this simulator's cancel record.
    MCCommon_800::MCStatus PrepareCorrelationModel();
    //! Takes the prepared correlation model of `other` (another sensitivity iteration of the
    //! same plan) when the correlated sets agree (SECGenerationModel::AdoptCorrelationModel),
    //! so that iterations that vary a fixed or a categorical input do not compute it again.
    bool AdoptCorrelationModel(const SECSimulator& other);
    //! Resets the case and parameterises the normal generator, preparing the correlation model
    //! first when R exists and it has not been prepared. Code 390010 when the correlation model
    //! failed or its matrix cannot parameterise the generator; no case is drawn until a
    //! preparation succeeds.
    MCCommon_800::MCStatus PrepareGeneration();
    //! Sets every value of the case and every normal value to missing.
    void ResetCaseValues();
    //! A case with truncation by rejection on the inputs: up to 1000 attempts, code 390014
    //! when all are rejected. GetLastRejections tells how many attempts were rejected.
    MCCommon_800::MCStatus DrawCase();
    //! The host-driven draw: DrawCase into `values`, which is sized to the number of simulated
    //! inputs (filled with 0.0) when its size differs; missing values on failure.
    MCCommon_800::MCStatus SimulatePredictors(std::vector<double>& values);
    const SECGenerationModel& GetGenerationModel() const { return *fpModel; }
    int GetIteration() const { return fIteration; }
    int GetNSensIterations() const { return fpModel->GetNSensIterations(); }

    // ---- Scoring, targets and statistics ---------------------------------------------------

    //! Resets the working values, computes the confidence interval's critical value from the
    //! settings' level, and prepares the correlation model.
    MCCommon_800::MCStatus PrepareForSimulation();
    //! Obtains this simulator's score computer from `factory` and records its model type in the
    //! results. Null `factory`: nothing happens.
    MCCommon_800::MCStatus CreateScoreComputer(MCXML_800::IMCSPScoreFactory* factory);
    //! Gives the score computer back once the iteration's results are complete: a run of
    //! thousands of sensitivity iterations keeps their results, not a model instance each.
    void ReleaseScoreComputer() { fpScoreComputer.reset(); }
    //! PrepareGeneration, the score computer's records and the target set-up from the score
    //! computer, as every simulator that scores does before its first case.
    MCCommon_800::MCStatus PrepareScoring();
    //! Target set-up from the plan's model targets (host-driven way): each record carries one
    //! value per target, a categorical target followed by its category probabilities when the
    //! settings' GetUseTargCatProbs is set. Also marks the open chart ranges for the start-up
    //! range search.
    MCCommon_800::MCStatus PrepareTargetInfo();
    //! The pilot run: up to 2000 scored cases, stopping at 1000 valid ones, fixing the open
    //! chart ranges; then the chart accumulators. 390011 below 1000 valid cases.
    MCCommon_800::MCStatus RunPilot();
    //! Host-driven record `recordIndex` (0-based since PrepareEvaluation): the first 2000 fix
    //! the chart ranges, later ones are accumulated.
    MCCommon_800::MCStatus UpdateStatsForRecord(const std::vector<double>& predictors,
                                                const std::vector<double>& targets,
                                                int recordIndex);
    //! Pools the statistics of `workers` into this simulator's, in order. 390010 when the means
    //! and cross products or a chart cannot be merged.
    MCCommon_800::MCStatus
    MergeStatsFromThreads(const std::vector<std::unique_ptr<SECSimulator>>& workers);
    //! Completes the results: counts, target statistics, confidence intervals, correlations,
    //! sensitivity measures, simulated correlations and cell shares. 390011 without a valid
    //! case.
    MCCommon_800::MCStatus CompleteStats();

    //! The target names, in target order.
    std::vector<std::string> GetTargetNames() const;
    //! Category probabilities a score delivers per case.
    int GetNProbabilities() const;
    //! The score has a "prediction" or "clustering-clusterid" field.
    bool HasPredictedField() const { return fPredictedIndex >= 0; }
    bool HasCategoricalTarget() const;
    //! The largest number of scatter plots this simulator fills.
    int GetScatterBudget() const { return fScatterBudget; }

    // ---- Case sink and progress ----------------------------------------------------------

    //! Good cases go to `sink` (may be null): at once without `lock`, in batches of up to
    //! 10000 under `lock` with one.
    void SetSink(MCXML_800::SECAppDataProcess* sink, MCThread_800::IMCLock* lock);
    //! Reports a SECReporter with the cases simulated so far after every case.
    void SetRecordProgressListener(MCCommon_800::ProgressListener* listener) {
        fpRecordListener = listener;
    }
    //! A counter shared with the algorithm that the case loop advances as cases are simulated.
    void SetProgressCounter(std::atomic<std::int64_t>* counter) { fpProgressCounter = counter; }

    // ---- Workers ------------------------------------------------------------------------

    //! A worker copy: a simulator of the same settings, plan, variables and iteration sharing
    //! this simulator's generation model, with its own stream seeded by SeedFromValue(seedValue)
    //! and this simulator's cancel record and chart ranges.
    std::unique_ptr<SECSimulator> CreateWorker(double seedValue) const;
    //! The seed of an own stream: the low 32 bits of the integer part of u × 4294967295.0 for
    //! a seed value u ≥ 0, else `settingsSeed`.
    static std::uint32_t SeedFromValue(double seedValue, std::uint32_t settingsSeed);
    //! Cases the case loop draws.
    void SetCaseQuota(int quota) { fCaseQuota = quota; }
    //! Makes the thread task take blocks of `run` (borrowed) instead of a quota of cases.
    void SetBlockRun(SECBlockRun* run) { fpBlockRun = run; }
    //! Draws from an own stream seeded with the 64-bit `seed` (the pilot of block streams), the
    //! variance measure's further cases from one seeded with SECBlockStreams::SplitMix64(seed).
    void SeedStreams(std::uint64_t seed);
    //! Borrows `cancel` (the algorithm's record) instead of the simulator's own record on the
    //! settings' cancel query; null restores the own record.
    void SetCancelInfo(MCMath_800::MCCancelInfo* cancel);
    MCMath_800::MCCancelInfo* GetCancelInfo() const { return fpCancel; }

    // ---- The current case and counters -----------------------------------------------

    //! The case: one value per simulated input in plan order.
    const std::vector<double>& GetCaseValues() const { return fCase.fvInputs; }
    //! The contingency cell of the last attempt; −1 without a table.
    int GetCrosstabCell() const { return fCase.fCell; }
    //! Rejected attempts of the last DrawCase.
    int GetLastRejections() const { return fCase.fRejections; }
    //! Counters of the case loop: cases drawn (valid or failed), rejected attempts, valid
    //! cases, failed cases.
    int GetSimCaseCount() const { return fStats.GetSimCases(); }
    int GetFilteredCaseCount() const { return fStats.GetFilteredCases(); }
    int GetValidCaseCount() const { return fStats.GetValidCases(); }
    int GetInvalidCaseCount() const { return fStats.GetInvalidCases(); }

    //! The stream the simulator draws from.
    MCMath_800::MCURandom* GetStream() const { return fpStream; }
    //! Outcome of the last task run or preparation.
    MCCommon_800::MCStatus GetStatus() const { return fStatus; }
    //! Warnings gathered: the generation model's (390015, 390017), then the simulator's
    //! (390016).
    MCCommon_800::MCWarnings GetWarnings() const;

    //! Diagnostic print between "SECSimulator display start" and "SECSimulator display end".
    void Display() const;

private:
    friend class SECBlockRun;
    struct WorkerTag {};
    //! A worker of `master` (CreateWorker).
    SECSimulator(const SECSimulator& master, double seedValue, WorkerTag);
    //! The names of the inputs in the results.
    void SetResultNames();
    //! The one retry loop of truncation by rejection: attempts until the inputs lie inside
    //! their bounds and, with `score` and a score computer, the scored targets pass their
    //! filters; up to 1000 attempts, then code 390014. `c.fRejections` counts the rejected.
    MCCommon_800::MCStatus DrawAcceptedCase(SECCase& c, MCMath_800::MCRandomValues& normals,
                                            MCMath_800::MCURandom& stream, bool score);

    // ---- Scoring and targets (secscoring.cpp) --------------------------------------------

    //! One target: where its value is read from a score, its filter and its chart range.
    struct Target {
        std::string fName;                                  //!< target name
        const MCXML_800::IMCVariable* fpVariable = nullptr; //!< host's variable; may be null
        bool fbCategorical = false;        //!< measurement kind 2 or 3 (or a cluster identifier)
        int fListIndex = -1;               //!< position among the continuous or categorical targets
        int fValuePos = -1;                //!< position of its value among the values of a score
        int fNProbs = 0;                   //!< category probabilities following the value
        std::vector<std::string> fvLabels; //!< category labels (categorical targets)
        bool fbHasFilter = false;          //!< the plan gives it a filter range
        double fFilterLow = 0.0;           //!< lower filter bound; lowest double when open
        double fFilterHigh = 0.0;          //!< upper filter bound; highest double when open
        bool fbIncludeLow = true;          //!< the lower bound belongs to the range
        bool fbIncludeHigh = true;         //!< the upper bound belongs to the range
        double fChartMin = 0.0;            //!< chart range; missing while open
        double fChartMax = 0.0;            //!< chart range; missing while open
        bool fbScatter = false;            //!< gets scatter plots against the inputs for output
    };

    enum class StopKind { kNone, kPointValue, kTails };
    //! The stop criterion of the run and its state.
    struct StopState {
        StopKind fKind = StopKind::kNone;
        int fTarget = -1;            //!< index among the continuous targets
        double fZ = 0.0;             //!< critical value of the criterion's level
        double fThreshold = 0.0;     //!< point value: allowed half-width; tails: tail value
        bool fbPercent = false;      //!< point value: threshold in percent of the mean
        bool fbPercentile = false;   //!< tails: percentile-type tail
        bool fbUpper = true;         //!< tails: the upper tail
        int fRequired = 0;           //!< tails: values required in the tail
        int fTailCount = 0;          //!< tails: values counted in the tail
        double fTailThreshold = 0.0; //!< tails: mean + h once active
        double fTailHalfWidth = 0.0; //!< tails: h at activation
        bool fbActive = false;       //!< tails: the criterion is active
    };

    //! The input and output records of the score computer.
    MCCommon_800::MCStatus StartScoring();
    //! Target set-up from the score computer (component-driven way).
    MCCommon_800::MCStatus ProcessTargetInfo();
    //! Common part of the two target set-ups: filters, result records, scatter budget, stop
    //! criteria, working tables.
    MCCommon_800::MCStatus FinishTargetSetup();
    //! Applies the plan's filter of the target named `target.fName`.
    void ApplyTargetFilter(Target& target) const;
    //! Scatter-plot budget of this iteration (and warning 390016).
    void ApplyScatterBudget();
    void SetupStopCriteria();
    //! Empty case statistics over the targets and covariates just set up (the sensitivity
    //! measures' covariates already marked by PrepareSensitivity).
    void ResetCaseStats();
    //! Scores the inputs `inputs` (one value per simulated input): fills the input record, calls
    //! the score computer, reads the values of the score into `values` (all missing when the
    //! score fails).
    MCCommon_800::MCStatus ScoreInputs(const std::vector<double>& inputs,
                                       std::vector<double>& values);
    //! True when every target value in `values` is present and inside its filter.
    bool AreTargetsAccepted(const std::vector<double>& values) const;
    //! Reads the output record into `values` (one per value of a score).
    void ReadScore(std::vector<double>& values);
    //! One accepted case: drawn with truncation by rejection on the inputs and the target
    //! filters (up to 1000 attempts, 390014), scored.
    MCCommon_800::MCStatus DrawAndScoreCase();
    //! Sets the chart ranges that are still open from the pilot's or start-up statistics.
    void FixChartRanges(const std::vector<MCMath_800::MCContStats>& inputStats,
                        const std::vector<MCMath_800::MCContStats>& targetStats);
    //! Feeds a valid pilot or start-up case to the range statistics.
    void UpdateRangeStats(const std::vector<double>& inputs, const std::vector<double>& values,
                          std::vector<MCMath_800::MCContStats>& inputStats,
                          std::vector<MCMath_800::MCContStats>& targetStats) const;
    //! The histograms and scatter plots of the results, over the chart ranges.
    void CreateChartAccumulators();
    //! Copies the chart ranges of the master into this worker.
    void CopyTemplatesFrom(const SECSimulator& master);
    //! Hands the current good case to the sink.
    void PassCaseToSink();
    //! Passes the buffered cases to the sink.
    void FlushSink();
    //! The thread task of a case worker.
    MCCommon_800::MCStatus RunCaseLoop();

    // ---- Block streams (secblocks.cpp) ---------------------------------------------------

    //! The thread task of a block worker: blocks from the run until none is left.
    MCCommon_800::MCStatus RunBlockLoop();
    //! `n` cases of the current block; the cases made (fewer when cancelled or when attempts
    //! ran out, `outcome` then code 390014).
    std::int64_t MakeBlockCases(std::int64_t n, MCCommon_800::MCStatus& outcome);
    //! An accepted case of the block (fCase): its sensitivity, its place among the block's
    //! cases for the sink, its statistics.
    void KeepBlockCase();
    //! The score computer as a block scorer, when it is one and its values are read as they
    //! are (no predicted field); else null (secblockscoring.cpp).
    MCXML_800::IMCBlockScoreComputer* BlockScorer() const;
    //! MakeBlockCases with the cases scored a round at a time by `scorer`.
    std::int64_t MakeScoredBlockCases(std::int64_t n, MCCommon_800::MCStatus& outcome,
                                      MCXML_800::IMCBlockScoreComputer& scorer);
    //! Draws the `m` cases of a scored round into `round` (cases, draw failures, input
    //! columns); false, with `outcome` code 390014, when attempts ran out.
    bool DrawScoredRound(std::size_t m, SECScoredRound& round, MCCommon_800::MCStatus& outcome);
    //! Takes the scored cases of `round` in order (failed, replaced or kept); the cases made.
    //! `carried`: the rejections of replaced cases, for the case that replaces them.
    std::int64_t KeepScoredRound(std::size_t m, SECScoredRound& round, int& carried);
    //! The master's merge of `block` (statistics, charts, cases to the sink); `stop` tells
    //! whether a stop criterion is met on the merged statistics. 390010 when it cannot merge.
    MCCommon_800::MCStatus MergeBlock(SECBlockResult& block, bool& stop);
    void PassBlockToSink(const SECBlockResult& block);
    //! The stop criteria after merging `block`.
    bool BlockStopMet(const SECBlockResult& block);

    // ---- Statistics (secaccumulate.cpp) --------------------------------------------------

    //! Adds the current case (inputs, score values, contingency cell, sensitivity evaluations,
    //! first-order bins) to the statistics and the charts.
    void AccumulateCase();
    //! Adds a case given by `inputs`, `values` and `cell` to the statistics and the charts.
    void AccumulateValues(const std::vector<double>& inputs, const std::vector<double>& values,
                          int cell, int rejections);
    //! The case statistics into the results' counts and target statistics.
    void PublishCaseStats();
    //! The simulated correlations of the covariates and of the correlation model's pairs.
    void CompleteInputCorrelations();
    //! Each target's statistics, confidence interval and correlations with the covariates.
    void CompleteTargets();
    //! Merges the charts of `workers` into this simulator's, in order; 390010 when a chart
    //! cannot be merged.
    MCCommon_800::MCStatus MergeCharts(const std::vector<const SECSimulator*>& workers);
    //! Tails criterion bookkeeping for one accumulated value of its target.
    void UpdateTailCount(double value, const MCMath_800::MCContStats& stats);
    //! The stop check before each case of the case loop.
    bool ShouldStop();
    //! The point-value criterion on the statistics so far.
    bool PointValueMet() const;

    // ---- Sensitivity measures and added results (secsensitivity.cpp) ---------------------

    //! Prepares the sensitivity measures for the continuous targets and the results' vectors.
    void PrepareSensitivity();
    //! The re-scored variants of the accepted current case (SECSensitivityMeasures::Evaluate).
    void ComputeCaseSensitivity();
    //! The variance measure's further independent case, drawn and scored from its own stream
    //! into `further`; false when no acceptable case could be drawn.
    bool DrawFurtherCase(SECCase& further);
    //! Positive and negative deltas and variance contributions of every continuous target.
    void CompleteSensitivity();
    //! Sizes the quantile summaries and first-order accumulator (SECSettings::
    //! QuantilesAndIndices) once the centres of the continuous targets are known.
    void PrepareAddedResults();
    //! Adds the accepted case, with its normal scores, to the first-order bins.
    void AccumulateFirstOrder(const std::vector<double>& inputs, const std::vector<double>& values);
    //! The first-order indices of every continuous target.
    void CompleteAddedResults();

    const SECSettings* fpSettings;         //!< run settings, not owned
    const SPCSettings* fpPlan;             //!< completed plan, not owned
    const MCXML_800::MCVarList* fpVarList; //!< host's variables, not owned
    int fIteration;                        //!< sensitivity iteration index

    std::unique_ptr<MCMath_800::MCURandom> fpOwnedStream; //!< own stream, when not shared
    MCMath_800::MCURandom* fpStream;                      //!< the stream drawn from
    MCMath_800::MCRandomValues fRandomValues;             //!< normal generator on fpStream
    MCMath_800::MCCancelInfo fOwnCancel;                  //!< on the settings' cancel query
    MCMath_800::MCCancelInfo* fpCancel;                   //!< fOwnCancel or the borrowed one
    std::unique_ptr<SECOutputStats> fpOutputStats;        //!< this iteration's results

    //! The generation model, shared with the workers.
    std::shared_ptr<SECGenerationModel> fpModel;

    bool fbGenerationPrepared = false;     //!< the normal generator is set
    MCCommon_800::MCStatus fPrepareStatus; //!< outcome of the last preparation
    SECCase fCase;                         //!< the current case

    int fCaseQuota = 0;                 //!< cases the case loop draws
    SECBlockRun* fpBlockRun = nullptr;  //!< the run of blocks, in block mode; not owned
    SECBlockResult fBlock;              //!< the current block's own results
    std::int64_t fCurrentBlock = -1;    //!< the block being made, −1 between blocks

    // Scoring and statistics.
    std::unique_ptr<MCXML_800::IMCScoreComputer> fpScoreComputer; //!< this simulator's
    MCXML_800::ValueRecord fInputRecord;  //!< simulated inputs, then fixed inputs
    MCXML_800::ValueRecord fOutputRecord; //!< filled by the score computer
    int fPredictedIndex = -1;             //!< "clustering-clusterid" or "prediction", or −1
    int fProbIndex = -1;                  //!< "probcategory", or −1
    int fNValuesPerCase = 0;              //!< values read from a score
    bool fbHostDriven = false;            //!< targets from the plan (PrepareTargetInfo)
    std::vector<Target> fvTargets;        //!< target order
    std::vector<int> fvLastCode;          //!< category last written to the input record
    //! What the statistics read from a case (set with the targets; the statistics point at it).
    SECCaseStatsLayout fStatsLayout;
    SECCaseStats fStats; //!< the statistics of the accepted cases, apart from the charts
    // The results' chart vectors the case loop writes to (they keep their size once set up).
    std::vector<SECContinuousTargetInfo>* fpContInfo = nullptr;
    std::vector<SECCategoricalTargetInfo>* fpCatInfo = nullptr;
    std::vector<double> fvInputChartMin; //!< chart range per simulated input
    std::vector<double> fvInputChartMax;
    double fCiZ = 0.0;                        //!< critical value of the means' intervals
    int fScatterBudget = 100;                 //!< scatter plots this simulator fills at most
    bool fbChartsReady = false;               //!< chart accumulators created
    StopState fStopPoint;                     //!< point-value stop criterion
    StopState fStopTails;                     //!< tails stop criterion
    int fStartRecords = 0;                    //!< host-driven records seen in the start-up
    const SECSimulator* fpTemplate = nullptr; //!< the master of a worker (chart ranges)
    std::vector<int> fvOutputInputs;          //!< simulated inputs marked for output
    bool fbStopped = false;                   //!< a stop criterion ended the case loop
    std::int64_t fScoreCount = 0;             //!< scores computed
    std::vector<MCMath_800::MCContStats> fvStartInputStats;  //!< host-driven range search
    std::vector<MCMath_800::MCContStats> fvStartTargetStats; //!< host-driven range search
    int fStartValid = 0;                                     //!< valid start-up records

    // Sink and progress.
    MCXML_800::SECAppDataProcess* fpSink = nullptr;             //!< host's, not owned
    MCThread_800::IMCLock* fpLock = nullptr;                    //!< host's, not owned
    std::vector<double> fvSinkInputs;                           //!< buffered cases' inputs
    std::vector<double> fvSinkValues;                           //!< buffered cases' score values
    int fSinkCount = 0;                                         //!< buffered cases
    MCCommon_800::ProgressListener* fpRecordListener = nullptr; //!< host's, not owned
    std::atomic<std::int64_t>* fpProgressCounter = nullptr;     //!< the algorithm's

    // Sensitivity measures.
    SECSensitivityMeasures fMeasures; //!< delta and variance measures
    //! Stream and normal generator of the further cases: apart from the base stream, so that
    //! the variance measure does not move the base cases (created on first use).
    std::unique_ptr<MCMath_800::MCURandom> fpFurtherStream;
    MCMath_800::MCRandomValues fFurtherValues; //!< normal generator on fpFurtherStream
    std::vector<int> fvContTargetPos;          //!< value position of each continuous target
    //! Centre of each continuous target's products in the variance measure: its pilot (or
    //! start-up) mean, 0 until one is known.
    std::vector<double> fvContCentre;

    // Added results (SECSettings::QuantilesAndIndices).
    bool fbAddedResults = false;        //!< quantile summaries and first-order indices on
    //! Per simulated input: its values when it is discrete with few of them (a bin each);
    //! empty for the other inputs.
    std::vector<std::vector<double>> fvFirstOrderValues;
    //! Per simulated input: its place among the normal scores when it is binned by them, −1
    //! otherwise.
    std::vector<int> fvFirstOrderScore;
    std::vector<std::size_t> fvFirstOrderCats; //!< categories of a categorical input, else 0
    std::vector<std::size_t> fvFirstOrderOffset; //!< per simulated input: its first cell
    std::vector<std::size_t> fvFirstOrderCells;  //!< the case's cells, one per input at most
    //! (first cell, place among the normal scores) of the inputs binned by their normal score.
    std::vector<std::pair<std::size_t, std::size_t>> fvFirstOrderByScore;
    std::vector<int> fvFirstOrderByValue; //!< the other inputs: by category or value
    std::vector<double> fvFirstOrderY;     //!< the case's continuous targets

    MCCommon_800::MCStatus fStatus;     //!< outcome of the last task or preparation
    MCCommon_800::MCWarnings fWarnings; //!< warnings (390015)
};

} // namespace MCMCSP_800
