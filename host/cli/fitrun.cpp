// The fit and choose stages of `mcsim fit`: the fitting settings of the fields read, the
// component's fitting over the data, then the choices of the plan's distributions, the
// report's order and the parametric bootstrap.
#include "cli/commandline.h"
#include "cli/fitbootstrap.h"
#include "cli/fitstages.h"
#include "cli/statustext.h"
#include "common/hosterror.h"
#include "data/csvrecorditer.h"

#include <algorithm>
#include <cmath>

namespace MCHost {

using MCCommon_800::MCStatus;
using MCMCSP_800::DFCAlgorithm;
using MCMCSP_800::DFCOutputStats;
using MCMCSP_800::DFCSettings;
using namespace MCSPConst;

namespace {

//! Candidates of a continuous field: every continuous family the fitting knows.
const std::vector<DistType> kContinuousCandidates = {
    kDistLognormal, kDistNormal, kDistTriangular, kDistUniform,
    kDistWeibull,   kDistGamma,  kDistBeta,       kDistExponential};
//! Candidates of an ordinal field: the discrete families tested by chi-square.
const std::vector<DistType> kOrdinalCandidates = {kDistBinomial, kDistNegbinomial, kDistPoisson};
//! Level of the bootstrap's percentile intervals.
constexpr double kBootstrapLevel = 0.95;

//! "Normal, Gamma, ..." of `types`.
std::string FamilyList(const std::vector<DistType>& types) {
    std::string out;
    for (DistType t : types) {
        out += (out.empty() ? "" : ", ") + MCMCSP_800::DistType2String(t);
    }
    return out;
}

//! Adds field `name` to the settings as a factor or a covariate with the candidates the
//! filter leaves it; throws on a field that cannot take its role.
void AddFittedField(const FamilyFilter& filter, const DataDictionary& dict, const std::string& name,
                    DFCSettings& settings) {
    const auto candidates = [&](const std::vector<DistType>& all) {
        std::vector<DistType> kept = FilterCandidates(filter, name, all);
        if (kept.empty()) {
            throw HostError("--families/--exclude leave field '" + name +
                            "' no candidate family (its level allows " + FamilyList(all) + ")");
        }
        return kept;
    };
    const int index = dict.FindField(name);
    const DataField& field = dict.GetFields()[static_cast<std::size_t>(index)];
    int added = -1;
    switch (field.fLevel) {
    case kLevelCategorical: {
        const int nCategories =
            static_cast<int>(field.fbText ? field.fvTexts.size() : field.fvNumbers.size());
        if (nCategories < 1) {
            throw HostError(
                LocatedMessage(dict.GetPath(), 0, "field '" + name + "' has no values to fit"));
        }
        added =
            settings.AddFactor(index, nCategories, {kDistCategorical}, kLevelCategorical, false);
        break;
    }
    case kLevelOrdinal:
        added = settings.AddCovariate(index, candidates(kOrdinalCandidates), kLevelOrdinal, false);
        break;
    default:
        added = settings.AddCovariate(index, candidates(kContinuousCandidates), kLevelContinuous,
                                      false);
        break;
    }
    if (added < 0) {
        throw HostError("field '" + name + "' cannot be fitted");
    }
}

//! Makes the weight field the settings' frequency weight; throws when it cannot be one.
void SetWeightField(const std::string& name, const DataDictionary& dict, DFCSettings& settings) {
    const int index = dict.FindField(name);
    const DataField& weight = dict.GetFields()[static_cast<std::size_t>(index)];
    // A categorical field's records carry category codes, not the numbers to count by.
    if (weight.fbText || weight.fLevel == kLevelCategorical) {
        throw HostError(LocatedMessage(dict.GetPath(), 0,
                                       "the weight field '" + name + "' " +
                                           (weight.fbText ? "holds text" : "is categorical") +
                                           ", not numbers to count rows by"));
    }
    if (!settings.SetFrequencyWeightVar(index)) {
        throw HostError("field '" + name + "' cannot be the frequency weight");
    }
}

//! The fitting settings of `fields`; throws on a field that cannot take its role.
void FillSettings(const FitRunRequest& wanted, const DataDictionary& dict,
                  const std::vector<std::string>& fields, MCThread_800::IMCThreadFactory& threads,
                  DFCSettings& settings) {
    for (const std::string& name : FilterFieldNames(wanted.fFilter)) {
        if (std::find(fields.begin(), fields.end(), name) == fields.end()) {
            throw HostError("--families/--exclude name field '" + name +
                            "', which is not among the fitted fields");
        }
    }
    for (const std::string& name : fields) {
        AddFittedField(wanted.fFilter, dict, name, settings);
    }
    if (!wanted.fWeight.empty()) {
        SetWeightField(wanted.fWeight, dict, settings);
    }
    settings.SetGFType(wanted.fTest == "ks" ? kKolmogorovSmirnov : kAndersonDarling);
    // Interactive mode computes both statistics; the best fit still follows the type.
    settings.SetInteractiveMode(wanted.fTest == "both");
    settings.SetUseCrosstabs(wanted.fbCrosstabs);
    settings.SetExportCrosstabs(wanted.fbCrosstabs);
    settings.SetNCases(wanted.fCases);
    settings.SetBins(wanted.fBins);
    settings.SetMaxThreadNum(wanted.fThreads);
    settings.SetThreadFactory(&threads);
}

//! Says why a fitting that ran to its end gives no results, and ends the command; returns
//! when it has results.
void CheckFitEnd(const MCStatus& status, const DFCAlgorithm& algorithm,
                 const CsvRecordIter& records, const InterruptWatcher& interrupt,
                 const FitRunRequest& wanted, const std::string& path, std::ostream& err) {
    if (!records.GetError().empty()) {
        err << "mcsim: " << records.GetError() << "\n";
        throw FitExit{1};
    }
    if (status.GetErrorCode() == MCCommon_800::kCancelledCode || interrupt.IsCancelled()) {
        err << "mcsim: fit cancelled during data pass " << records.GetPassCount() << " after "
            << records.GetRecordsRead() << " rows; nothing was fitted or written\n";
        throw FitExit{ExitStatus::kInterrupted};
    }
    // Listwise deletion can leave nothing; say so rather than pass on the step's code.
    if (algorithm.GetNRecords() > 0 && algorithm.GetNValidRecords() == 0) {
        err << "mcsim: "
            << LocatedMessage(
                   path, 0,
                   "no row has a value in every fitted field" +
                       std::string(wanted.fWeight.empty() ? "" : " and a positive weight"))
            << "\n";
        throw FitExit{1};
    }
    if (status.IsError()) {
        err << "mcsim: the fitting failed: " << StatusText(status) << " (code "
            << status.GetErrorCode() << ")\n";
        throw FitExit{1};
    }
}

} // namespace

FittedData FitFields(const FitRunRequest& wanted, const FitData& data, InterruptWatcher& interrupt,
                     ProgressBar& progress, std::ostream& err) {
    FittedData fitted;
    fitted.fpThreads = std::make_unique<MCThread_800::MCStdThreadFactory>();
    fitted.fpSettings = std::make_unique<DFCSettings>();
    DFCSettings& settings = *fitted.fpSettings;
    FillSettings(wanted, data.fDict, data.fvFields, *fitted.fpThreads, settings);
    if (wanted.fbCrosstabs && settings.GetFactors().size() < 2) {
        err << "mcsim: note: --crosstabs needs at least two categorical fields; no "
               "contingency table is fitted\n";
    }

    fitted.fpAlgorithm = std::make_unique<DFCAlgorithm>(settings, data.fDict.GetVarList());
    DFCAlgorithm& algorithm = *fitted.fpAlgorithm;
    algorithm.SetCancelPtr(&interrupt);
    interrupt.SetTarget(&algorithm);
    CsvRecordIter records(data.fDict);
    records.SetProgress([&](int pass, std::uint64_t done, std::uint64_t total) {
        progress.Show("fitting: data pass " + std::to_string(pass), done, total);
    });
    const MCStatus status = algorithm.BuildModel(records, nullptr);
    interrupt.SetTarget(nullptr);
    progress.Clear();
    CheckFitEnd(status, algorithm, records, interrupt, wanted, data.fDict.GetPath(), err);

    DFCOutputStats* results = nullptr;
    if (algorithm.GetOutputStats(results).IsError() || !results) {
        err << "mcsim: the fitting produced no results\n";
        throw FitExit{1};
    }
    fitted.fpResults = results;
    return fitted;
}

FitChoices ChooseFits(const FitRunRequest& wanted, const std::string& dataPath,
                      const FittedData& fitted, InterruptWatcher& interrupt, ProgressBar& progress,
                      std::ostream& err) {
    const DFCAlgorithm& algorithm = *fitted.fpAlgorithm;
    FitChoices choices{*fitted.fpResults, FitJsonRun()};
    FitJsonRun& run = choices.fRun;
    run.fDataPath = dataPath;
    run.fRowsRead = algorithm.GetNRecords();
    run.fRowsUsed = algorithm.GetNValidRecords();
    run.fTotalWeight = algorithm.GetValidWeight();
    run.fWeightField = wanted.fWeight;
    run.fTest = wanted.fTest;
    run.fSeed = wanted.fSeed;
    run.fBootstrapReplicates = wanted.fBootstrap;
    run.fChoose = wanted.fChoose;
    run.fRank = wanted.fRank;
    run.fEmpiricalBelow = wanted.fEmpiricalBelow;
    run.fvDecisions = ApplyFitChoice(choices.fChosen, run.fChoose, run.fEmpiricalBelow,
                                     fitted.fpSettings->GetGFType());
    RankReported(choices.fChosen, run.fRank);
    if (wanted.fBootstrap == 0) {
        return choices;
    }
    FitBootstrapRequest request;
    request.fReplicates = wanted.fBootstrap;
    request.fSeed = wanted.fSeed;
    request.fSampleSize = static_cast<std::int64_t>(std::llround(algorithm.GetValidWeight()));
    request.fThreads = fitted.fpSettings->GetMaxThreadNum();
    request.fLevel = kBootstrapLevel;
    request.fCancelled = [&interrupt] { return interrupt.IsCancelled(); };
    progress.Show("bootstrap", 0, 0);
    run.fvBootstraps = RunFitBootstrap(*fitted.fpResults, request, *fitted.fpThreads);
    progress.Clear();
    if (interrupt.IsCancelled()) {
        err << "mcsim: fit cancelled during the bootstrap; nothing was written\n";
        throw FitExit{ExitStatus::kInterrupted};
    }
    return choices;
}

} // namespace MCHost
