#include "cli/simulatecommand.h"

#include "cli/commandline.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/reportjson.h"
#include "cli/statustext.h"
#include "common/atomicfile.h"
#include "common/hosterror.h"
#include "component/mcspassert.h"
#include "data/planchecks.h"
#include "data/plandictionary.h"
#include "mccommon/hostinterfaces.h"
#include "mccommon/numtext.h"
#include "mcthread/mcthread.h"
#include "mcxml/mcxmlreadwrite.h"
#include "mcxml/mcxmlutil.h"
#include "models/formulamodel.h"
#include "mpi/mpijob.h"
#include "report/simreport.h"
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/spcsettings.h"
#include "simulation_evaluation/secalgorithm.h"
#include "simulation_evaluation/secsettings.h"
#include "sinks/csvcasesink.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace MCHost {

using MCCommon_800::MCStatus;
using MCMCSP_800::SECAlgorithm;
using MCMCSP_800::SECOutputStats;
using MCMCSP_800::SECSettings;
using MCMCSP_800::SPCSettings;

namespace {

namespace fs = std::filesystem;

//! The seed a run uses when none is given: the simulation settings' own default, so a plan
//! simulated twice gives the same results.
const std::uint32_t kDefaultSeed = SECSettings().GetSeed();

//! Thrown by a stage that has said why the command ends; fStatus is the exit status.
struct SimulateExit {
    int fStatus;
};

//! The files the command writes, "" for one not asked for.
struct SimulateOutputPaths {
    std::string fCases;  //!< --cases-out
    std::string fJson;   //!< --json
    std::string fReport; //!< --report
};

//! What the report says of the run besides the results.
struct RunFacts {
    std::string fPlanPath;             //!< the plan file
    int fProcesses = 1;                //!< processes of the mpirun job
    std::vector<double> fvPercentiles; //!< percentiles to report
};

//! The options of one run, checked.
struct SimulateRequest {
    std::string fPlanPath;  //!< the plan file
    std::string fModelPath; //!< --model, "" the plan's model file
    int fCases = 0;         //!< --cases, 0 the plan's
    //! The run settings; their thread factory is fpThreads.
    std::unique_ptr<MCThread_800::MCStdThreadFactory> fpThreads;
    SECSettings fSettings;
    SimulateOutputPaths fOutputs; //!< the write stage's
    RunFacts fFacts;              //!< the report's
    //! The mpirun job of several processes sharing the run, null for this process alone.
    MpiJob* fpJob = nullptr;
    bool fbMaker = false; //!< this process only makes blocks for the job's merger
};

// ------------------------------------------------------------------------------------------
// Reading the plan and the model

//! The model file: `given` (--model), else the plan's model file relative to the plan's folder.
std::string ModelPath(const std::string& planPath, const std::string& given,
                      const SPCSettings& plan) {
    if (!given.empty()) {
        return given;
    }
    const std::string recorded = plan.GetModelFile();
    if (recorded.empty()) {
        throw HostError(
            LocatedMessage(planPath, 0, "the plan names no model file; give one with --model"));
    }
    fs::path model(recorded);
    if (model.is_relative()) {
        model = fs::path(planPath).parent_path() / model;
    }
    return model.lexically_normal().string();
}

// ------------------------------------------------------------------------------------------
// Running

//! Keeps the component's failed internal checks of this run, to report the first one.
struct AssertionLog {
    static std::atomic<int>& Count() {
        static std::atomic<int> count{0};
        return count;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::string& First() {
        static std::string first;
        return first;
    }
    static void Record(const char* text, const char* file, int line) {
        if (Count().fetch_add(1) == 0) {
            std::lock_guard<std::mutex> guard(Mutex());
            First() = std::string(text) + " (" + file + ":" + std::to_string(line) + ")";
        }
    }
};

//! Installs AssertionLog for its lifetime.
class AssertionScope {
public:
    AssertionScope() : fPrevious(MCMCSP_800::SetAssertionHandler(&AssertionLog::Record)) {
        AssertionLog::Count().store(0);
    }
    ~AssertionScope() { MCMCSP_800::SetAssertionHandler(fPrevious); }
    AssertionScope(const AssertionScope&) = delete;
    AssertionScope& operator=(const AssertionScope&) = delete;

private:
    MCMCSP_800::AssertionHandler fPrevious; //!< restored at the end
};

//! Draws the progress bar from a thread of its own while the simulation runs: the
//! algorithm's case count can be read from any thread.
class ProgressThread {
public:
    ProgressThread(ProgressBar& bar, const SECAlgorithm& algorithm, std::uint64_t total) {
        if (!bar.IsActive()) {
            return;
        }
        fThread = std::thread([this, &bar, &algorithm, total] {
            std::unique_lock<std::mutex> lock(fMutex);
            while (!fbStop) {
                const auto done = static_cast<std::uint64_t>(
                    std::max<std::int64_t>(0, algorithm.GetSimulatedCaseCount()));
                bar.Show("simulating", done, total);
                fWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return fbStop; });
            }
        });
    }
    ~ProgressThread() { Stop(); }
    ProgressThread(const ProgressThread&) = delete;
    ProgressThread& operator=(const ProgressThread&) = delete;

    //! Ends the drawing at once (not at the end of the current 0.1 s wait).
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fbStop = true;
        }
        fWake.notify_all();
        if (fThread.joinable()) {
            fThread.join();
        }
    }

private:
    std::mutex fMutex;             //!< guards fbStop
    std::condition_variable fWake; //!< wakes the drawing thread to stop
    bool fbStop = false;           //!< the run is over
    std::thread fThread;           //!< draws the bar
};

//! Points the interrupt at the algorithm for its lifetime.
class CancelTarget {
public:
    CancelTarget(InterruptWatcher& watcher, SECAlgorithm& algorithm) : fWatcher(watcher) {
        fWatcher.SetTarget(&algorithm);
    }
    ~CancelTarget() { fWatcher.SetTarget(nullptr); }
    CancelTarget(const CancelTarget&) = delete;
    CancelTarget& operator=(const CancelTarget&) = delete;

private:
    InterruptWatcher& fWatcher; //!< the command's interrupt watcher
};

//! The case file's input columns: the simulated inputs in plan order, categorical ones with
//! their categories as labels.
std::vector<SinkColumn> InputColumns(const PlanDictionary& dict) {
    std::vector<SinkColumn> columns;
    for (const PlanInput& input : dict.GetSimulatedInputs()) {
        columns.push_back(SinkColumn{input.fName, input.fvCategories});
    }
    return columns;
}

//! The report of a run, as MakeSimulationReport.
SimulationReport ReportOf(const RunFacts& facts, const SPCSettings& plan,
                          const std::string& modelPath, const SECSettings& settings,
                          const std::vector<SECOutputStats*>& results, SECAlgorithm& algorithm,
                          bool cancelled) {
    SimulationReport report;
    report.fPlanPath = facts.fPlanPath;
    report.fModelPath = modelPath;
    report.fCases = plan.GetMaxCases();
    report.fSeed = settings.GetSeed();
    // The threads the run really used: with --legacy-streams a stop criterion or categorical
    // targets of a model without a predicted field run on one, whatever was asked for.
    report.fThreadsRequested = settings.GetMaxThreadNum();
    report.fThreads = 0;
    for (const SECOutputStats* r : results) {
        report.fThreads = std::max(report.fThreads, r->GetThreadsUsed());
    }
    if (report.fThreads == 0) {
        report.fThreads = report.fThreadsRequested;
    }
    report.fbBlockStreams = settings.BlockStreams();
    report.fProcesses = facts.fProcesses;
    report.fCiLevel = settings.GetCiLevel();
    if (settings.UseTornadoStddev()) {
        report.fTornadoDelta = settings.GetTornadoDeltaStddev();
    }
    report.fbVariance = settings.TornadoVariance();
    report.fbHasStopCriterion =
        plan.GetStopCriteriaPointValueSize() + plan.GetStopCriteriaTailsSize() > 0;
    report.fbCancelled = cancelled;
    for (std::size_t i = 0; i < results.size(); ++i) {
        report.fvIterations.push_back(
            BuildReportIteration(*results[i], static_cast<int>(i), facts.fvPercentiles));
    }
    report.fvWarnings = CollectWarnings(algorithm.GetWarningMessages().GetWarnings());
    return report;
}

} // namespace

std::vector<ReportWarning> CollectWarnings(const std::vector<MCStatus>& statuses) {
    std::map<std::pair<long, bool>, int> counts;
    for (const MCStatus& s : statuses) {
        if (!s.IsOK()) {
            ++counts[{s.GetErrorCode(), s.IsWarning()}];
        }
    }
    std::vector<ReportWarning> warnings;
    for (const auto& [key, count] : counts) {
        warnings.push_back(ReportWarning{key.first, key.second,
                                         StatusText(MCStatus(key.first, key.second)), count});
    }
    return warnings;
}

void FillSimulationSettings(const SimulateOptions& options, MCThread_800::IMCThreadFactory& threads,
                            SECSettings& settings) {
    settings.SetPlanFile(options.fPlanPath);
    settings.SetSeed(options.fSeed < 0 ? kDefaultSeed : static_cast<std::uint32_t>(options.fSeed));
    int nThreads = options.fThreads;
    if (nThreads < 1) {
        nThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    settings.SetMaxThreadNum(nThreads);
    settings.SetThreadFactory(&threads);
    settings.SetCiLevel(options.fCiLevel);
    if (options.fTornadoDelta > 0.0) {
        settings.SetTornadoDeltaStddev(options.fTornadoDelta);
    }
    settings.SetTornadoVariance(options.fbVariance);
    // Blocks of cases with streams of their own: the same results for any number of threads.
    settings.SetBlockStreams(!options.fbLegacyStreams);
    // The report draws the component's scatter plots of the targets against the inputs.
    settings.SetScatterplotDisplay(!options.fReportPath.empty());
    // Percentiles that hold in the tails and a first-order index of every input, from the
    // run's own cases.
    settings.SetQuantilesAndIndices(true);
}

SimulationReport MakeSimulationReport(const SimulateOptions& options, const SPCSettings& plan,
                                      const std::string& modelPath, const SECSettings& settings,
                                      const std::vector<SECOutputStats*>& results,
                                      SECAlgorithm& algorithm, bool cancelled,
                                      std::int64_t modelErrors,
                                      const std::string& firstModelError) {
    const RunFacts facts{options.fPlanPath, options.fpJob != nullptr ? options.fpJob->GetSize() : 1,
                         options.fvPercentiles};
    SimulationReport report =
        ReportOf(facts, plan, modelPath, settings, results, algorithm, cancelled);
    report.fModelErrors = modelErrors;
    report.fFirstModelError = firstModelError;
    return report;
}

namespace {

//! Receives a maker's cases and drops them: they reach the merger with the blocks, and only
//! the merger writes the case file.
class DiscardedCases : public MCXML_800::SECAppDataProcess {
public:
    void BeginData(const std::vector<std::string>&, int, int) override {}
    void AddCase(const std::vector<double>&, const std::vector<double>&, int) override {}
};

//! Says that a run failed (`what`), with its status and the model's failures if any.
void ReportRunFailure(const char* what, const MCStatus& status,
                      const FormulaScoreFactory& factory, std::ostream& err) {
    err << "mcsim: " << what << ": " << StatusText(status) << " (code " << status.GetErrorCode()
        << ")\n";
    if (factory.GetNErrors() > 0) {
        err << "mcsim: the model failed on " << factory.GetNErrors()
            << " cases; the first: " << factory.GetFirstError() << "\n";
    }
}

//! The exit status of a maker of an mpirun job; its messages, if any, are for a failure of its
//! own (the merger reports the run).
int MakerExit(const MCStatus& status, bool cancelled, const FormulaScoreFactory& factory,
              std::ostream& err) {
    if (cancelled) {
        return ExitStatus::kInterrupted;
    }
    if (!status.IsError()) {
        return ExitStatus::kDone;
    }
    ReportRunFailure("the blocks of this process failed", status, factory, err);
    return 1;
}

// ------------------------------------------------------------------------------------------
// The stages: check -> read plan -> simulate -> report -> write

//! Problems with the options that CLI11's checks do not see, and output files that would
//! replace an input or each other (`modelPath`: the model file, "" while it is not known).
void CheckOptions(const SimulateOptions& options, const std::string& modelPath) {
    for (double p : options.fvPercentiles) {
        if (!(p > 0.0 && p < 100.0)) {
            throw UsageError("--percentiles " + MCCommon_800::FormatDefault(p) +
                             ": a percentile lies strictly between 0 and 100 (such as 2.5 "
                             "or 97.5)");
        }
    }
    if (options.fbLegacyStreams && options.fpJob != nullptr && options.fpJob->GetSize() > 1) {
        throw UsageError("--legacy-streams: the processes of an mpirun job share a run by its "
                         "blocks of cases; leave --legacy-streams out");
    }
    CheckOutputFiles({{"plan file", options.fPlanPath}, {"model file", modelPath}},
                     {{"--cases-out", options.fCasesOut},
                      {"--json", options.fJsonPath},
                      {"--report", options.fReportPath}});
}

//! Refuses output files that would replace the model file `modelPath` (found in the plan).
void CheckModelFile(const SimulateRequest& request, const std::string& modelPath) {
    const SimulateOutputPaths& paths = request.fOutputs;
    CheckOutputFiles(
        {{"plan file", request.fPlanPath}, {"model file", modelPath}},
        {{"--cases-out", paths.fCases}, {"--json", paths.fJson}, {"--report", paths.fReport}});
}

//! The options checked, with the run settings they give.
SimulateRequest CheckSimulateOptions(const SimulateOptions& options) {
    CheckOptions(options, options.fModelPath);
    SimulateRequest request;
    request.fPlanPath = options.fPlanPath;
    request.fModelPath = options.fModelPath;
    request.fCases = options.fCases;
    request.fpThreads = std::make_unique<MCThread_800::MCStdThreadFactory>();
    FillSimulationSettings(options, *request.fpThreads, request.fSettings);
    request.fOutputs =
        SimulateOutputPaths{options.fCasesOut, options.fJsonPath, options.fReportPath};
    request.fFacts =
        RunFacts{options.fPlanPath, options.fpJob != nullptr ? options.fpJob->GetSize() : 1,
                 options.fvPercentiles};
    // In an mpirun job of several processes, the makers only make blocks for the merger.
    if (options.fpJob != nullptr && options.fpJob->GetSize() > 1) {
        request.fpJob = options.fpJob;
        request.fbMaker = !options.fpJob->IsMerger();
    }
    return request;
}

//! The plan, completed against the variables built from it and the model, with its model.
struct PreparedPlan {
    SPCSettings fPlan;                              //!< what the algorithm copies
    std::string fModelPath;                         //!< the model file
    std::unique_ptr<PlanDictionary> fpDict;         //!< the variables of plan and model
    std::unique_ptr<FormulaScoreFactory> fpFactory; //!< scores the cases
    std::vector<std::string> fvWarnings;            //!< what the plan checks noted
};

//! Reads the plan and the model (`modelPath`, "" the plan's) and checks them against each
//! other; `cases` above 0 replaces the plan's case count. Throws naming the file.
PreparedPlan ReadPlan(const std::string& planPath, const std::string& modelPath, int cases) {
    PreparedPlan prepared;
    prepared.fPlan = ReadPlanFile(planPath, prepared.fvWarnings);
    SPCSettings& plan = prepared.fPlan;
    prepared.fModelPath = ModelPath(planPath, modelPath, plan);
    FormulaModel model = FormulaModel::Load(prepared.fModelPath);
    prepared.fpDict =
        std::make_unique<PlanDictionary>(PlanDictionary::Build(plan, planPath, model));
    prepared.fpFactory = std::make_unique<FormulaScoreFactory>(std::move(model));
    const MCXML_800::MCVarList& vars = prepared.fpDict->GetVarList();
    plan.CompleteVarInfo(vars);
    if (!plan.ValidateVarInfo(vars)) {
        throw HostError(LocatedMessage(planPath, 0, "the plan does not match its own fields"));
    }
    plan.AdjustCategoricals(vars);
    plan.EncodeCatValues();
    prepared.fpFactory->SetCategoricalInputs(FormulaCategoricalInputs(plan, vars));
    if (cases > 0) {
        plan.SetMaxCases(cases);
    }
    if (plan.GetMaxCases() < 1) {
        throw HostError(LocatedMessage(planPath, 0,
                                       "the plan simulates " + std::to_string(plan.GetMaxCases()) +
                                           " cases; give a number with --cases"));
    }
    return prepared;
}

//! Where the run's results go while it runs: the JSON document's temporary file and the case
//! file, each null when not asked for or when this process is a maker.
struct RunOutputs {
    std::unique_ptr<AtomicFileWriter> fpJson; //!< --json, written at the end
    std::unique_ptr<CsvCaseSink> fpSink;      //!< --cases-out, opened when the cases begin
};

//! Opens the output files now rather than fail after the run.
RunOutputs OpenOutputs(const SimulateOutputPaths& paths, bool maker, const PreparedPlan& prepared) {
    RunOutputs outputs;
    if (!paths.fJson.empty() && !maker) {
        outputs.fpJson = std::make_unique<AtomicFileWriter>(paths.fJson);
        if (!outputs.fpJson->IsOpen()) {
            throw HostError("--json: " + outputs.fpJson->GetError());
        }
    }
    if (!paths.fCases.empty() && !maker) {
        outputs.fpSink =
            std::make_unique<CsvCaseSink>(paths.fCases, InputColumns(*prepared.fpDict));
        for (const FormulaTarget& t : prepared.fpFactory->GetModel().GetTargets()) {
            if (t.fbCategorical) {
                outputs.fpSink->SetTargetLabels(t.fName, t.fvLabels);
            }
        }
    }
    return outputs;
}

//! A run of the simulation: its algorithm (holding the results) and how it ended.
struct SimulationRun {
    SECSettings fSettings;                              //!< as the run was told
    std::unique_ptr<MCMCSP_800::SECBlockPeers> fpPeers; //!< the job's, null alone
    std::unique_ptr<SECAlgorithm> fpAlgorithm;          //!< holds the results
    MCStatus fStatus;                                   //!< the run's status
    bool fbCancelled = false;                           //!< interrupted
};

//! Runs the simulation of `prepared` with the request's settings; its cases go to `cases`
//! (null: none).
SimulationRun Simulate(const SimulateRequest& request, PreparedPlan& prepared,
                       MCXML_800::SECAppDataProcess* cases, InterruptWatcher& interrupt,
                       ProgressBar& progress) {
    SimulationRun run;
    run.fSettings = request.fSettings;
    SECSettings& settings = run.fSettings;
    if (request.fpJob != nullptr) {
        run.fpPeers = request.fpJob->MakePeers(settings.GetMaxThreadNum());
    }
    settings.SetBlockPeers(run.fpPeers.get());
    const SPCSettings& plan = prepared.fPlan;
    run.fpAlgorithm = std::make_unique<SECAlgorithm>(settings, plan, prepared.fpDict->GetVarList());
    SECAlgorithm& algorithm = *run.fpAlgorithm;
    // The simulation reads no data; the iterator only has to report some.
    MCCommon_800::MCMemoryRecordIter noData;
    noData.Add(MCXML_800::Record(std::vector<double>{0.0}));
    run.fStatus = algorithm.BuildModel(noData, nullptr);
    if (run.fStatus.IsError()) {
        throw HostError("the simulation settings were refused: " + StatusText(run.fStatus) +
                        " (code " + std::to_string(run.fStatus.GetErrorCode()) + ")");
    }
    algorithm.SetCancelPtr(&interrupt);
    {
        CancelTarget cancelTarget(interrupt, algorithm);
        ProgressThread bar(progress, algorithm,
                           static_cast<std::uint64_t>(plan.GetMaxCases()) *
                               static_cast<std::uint64_t>(CountSensitivityIterations(plan)));
        run.fStatus = algorithm.SimulateData(prepared.fpFactory.get(), cases);
    }
    if (request.fpJob != nullptr) {
        request.fpJob->FinishRun();
    }
    progress.Clear();
    run.fbCancelled =
        run.fStatus.GetErrorCode() == MCCommon_800::kCancelledCode || interrupt.IsCancelled();
    return run;
}

//! The results of a run; says why there are none (or that a maker is done) and throws
//! SimulateExit then.
std::vector<SECOutputStats*> RunResults(const SimulationRun& run, bool maker,
                                        const FormulaScoreFactory& factory, std::ostream& err) {
    if (AssertionLog::Count().load() > 0) {
        std::lock_guard<std::mutex> guard(AssertionLog::Mutex());
        err << "mcsim: note: the simulation reported " << AssertionLog::Count().load()
            << " failed internal check(s); the first: " << AssertionLog::First() << "\n";
    }
    if (maker) {
        throw SimulateExit{MakerExit(run.fStatus, run.fbCancelled, factory, err)};
    }
    if (run.fStatus.IsError() && !run.fbCancelled) {
        ReportRunFailure("the simulation failed", run.fStatus, factory, err);
        throw SimulateExit{1};
    }
    std::vector<SECOutputStats*> results;
    const MCStatus resultStatus = run.fpAlgorithm->GetOutputStats(results);
    if ((resultStatus.IsError() && !run.fbCancelled) || results.empty() ||
        std::any_of(results.begin(), results.end(),
                    [](const SECOutputStats* r) { return r == nullptr; })) {
        if (run.fbCancelled) {
            err << "mcsim: simulation interrupted before any results; nothing was written\n";
            throw SimulateExit{ExitStatus::kInterrupted};
        }
        err << "mcsim: the simulation produced no results (code " << resultStatus.GetErrorCode()
            << ")\n";
        throw SimulateExit{1};
    }
    return results;
}

//! Prints the report of the run; a run cut short ends the command here, with its partial
//! results printed and no file written.
SimulationReport ReportRun(const RunFacts& facts, const PreparedPlan& prepared,
                           const SimulationRun& run, const std::vector<SECOutputStats*>& results,
                           std::ostream& out, std::ostream& err) {
    SECAlgorithm& algorithm = *run.fpAlgorithm;
    SimulationReport report = ReportOf(facts, prepared.fPlan, prepared.fModelPath, run.fSettings,
                                       results, algorithm, run.fbCancelled);
    report.fModelErrors = prepared.fpFactory->GetNErrors();
    report.fFirstModelError = prepared.fpFactory->GetFirstError();
    WriteTextReport(out, report);
    if (run.fbCancelled) {
        std::int64_t done = 0;
        for (const ReportIteration& it : report.fvIterations) {
            done += it.fSimulated;
        }
        err << "mcsim: simulation interrupted after " << done
            << " cases; the results above are partial and no file was written\n";
        throw SimulateExit{ExitStatus::kInterrupted};
    }
    return report;
}

//! Puts the output files in place, all or none: the JSON text and the HTML report `html` wait
//! in their temporary files until the case file is in place, and the files already in place go
//! again if a later one fails. False, with nothing written, when an interrupt came before the
//! files were put in place.
bool CommitOutputs(const SimulateOutputPaths& paths, const SimulationReport& report,
                   AtomicFileWriter* json, CsvCaseSink* sink, const std::string& html,
                   InterruptWatcher& interrupt, std::ostream& out) {
    if (json) {
        // Texts from the plan that are not valid UTF-8 get the replacement character.
        WriteJsonReport(json->GetStream(), report);
    }
    std::unique_ptr<AtomicFileWriter> page;
    if (!paths.fReport.empty()) {
        page = std::make_unique<AtomicFileWriter>(paths.fReport);
        if (!page->IsOpen()) {
            throw HostError("--report: " + page->GetError());
        }
        page->GetStream() << html;
    }
    OutputCommitScope commits;
    if (interrupt.IsCancelled()) {
        return false;
    }
    interrupt.Finish();
    if (sink && !sink->Commit()) {
        throw HostError("--cases-out: " + sink->GetError());
    }
    if (json && !json->Commit()) {
        if (sink) {
            std::remove(paths.fCases.c_str());
        }
        throw HostError("--json: " + json->GetError());
    }
    if (page && !page->Commit()) {
        for (const std::string* path : {&paths.fCases, &paths.fJson}) {
            if (!path->empty()) {
                std::remove(path->c_str());
            }
        }
        throw HostError("--report: " + page->GetError());
    }
    if (sink) {
        out << "\n" << sink->GetNCases() << " cases written to " << paths.fCases << "\n";
    }
    if (json) {
        out << (sink ? "" : "\n") << "results written to " << paths.fJson << "\n";
    }
    if (page) {
        out << (sink || json ? "" : "\n") << "report written to " << paths.fReport << "\n";
    }
    return true;
}
} // namespace

CLI::App* AddSimulateCommand(CLI::App& app, SimulateOptions& options) {
    CLI::App* sim = app.add_subcommand(
        "simulate", "Simulate a plan with its model and print the targets' statistics");
    sim->add_option("plan", options.fPlanPath,
                    "Simulation plan file (XML), as `mcsim fit -o` "
                    "writes it")
        ->required();
    sim->add_option("--model", options.fModelPath,
                    "Formula model file (default: the plan's model file, relative to the "
                    "plan's folder)");
    sim->add_option("--cases", options.fCases,
                    "Cases to simulate per iteration (default: the plan's)")
        ->transform(WholeNumber(1, 2000000000));
    sim->add_option("--seed", options.fSeed,
                    "Seed of the random stream (default " + std::to_string(kDefaultSeed) + ")")
        ->transform(WholeNumber(0, 4294967295));
    sim->add_option("--threads", options.fThreads,
                    "Worker threads (0: one per processor); the results depend on the seed and "
                    "the cases, not on this number")
        ->transform(WholeNumber(0, 1024))
        ->capture_default_str();
    sim->add_flag("--legacy-streams", options.fbLegacyStreams,
                  "Each worker draws a fixed share of the cases from its own stream, seeded in "
                  "thread order: the results then depend on --threads, and a stop criterion "
                  "runs on one thread (default: blocks of 4,096 cases, each with its own stream)");
    sim->add_option("--ci", options.fCiLevel,
                    "Confidence level of the intervals of the means, between 0 and 1")
        ->check(CLI::Validator(
            [](std::string& text) {
                double x = 0.0;
                if (!MCCommon_800::ParseDouble(text, x) || !(x > 0.0 && x < 1.0)) {
                    return std::string("expected a level between 0 and 1, such as 0.95");
                }
                return std::string();
            },
            "LEVEL"))
        ->capture_default_str();
    sim->add_option("--tornado-delta", options.fTornadoDelta,
                    "Tornado measure: the mean change of each target when an input moves by "
                    "this many of its standard deviations")
        ->check(PositiveUpTo(100.0));
    sim->add_flag("--variance", options.fbVariance,
                  "Contribution of each input to each target's variance");
    sim->add_option("--percentiles", options.fvPercentiles,
                    "Percentiles to report, comma-separated, each between 0 and 100")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->capture_default_str();
    sim->add_option("--cases-out", options.fCasesOut, "Write the simulated cases to this CSV file");
    sim->add_option("--json", options.fJsonPath, "Write the results to this JSON file");
    sim->add_option("--report", options.fReportPath,
                    "Write an HTML report of the results (charts and tables, one file that "
                    "opens offline in a browser)");
    return sim;
}

int RunSimulate(const SimulateOptions& options, std::ostream& out, std::ostream& err) {
    InterruptWatcher interrupt;
    ProgressBar progress(options.fbProgress);
    AssertionScope assertions;
    try {
        const SimulateRequest request = CheckSimulateOptions(options);
        PreparedPlan prepared = ReadPlan(request.fPlanPath, request.fModelPath, request.fCases);
        for (const std::string& warning : prepared.fvWarnings) {
            err << "mcsim: warning: " << warning << "\n";
        }
        if (request.fModelPath.empty()) {
            CheckModelFile(request, prepared.fModelPath);
        }
        if (interrupt.IsCancelled()) {
            err << "mcsim: interrupted while reading the plan; nothing was simulated or "
                   "written\n";
            return ExitStatus::kInterrupted;
        }
        RunOutputs outputs = OpenOutputs(request.fOutputs, request.fbMaker, prepared);
        DiscardedCases discarded; // a maker's cases go to the merger with its blocks
        MCXML_800::SECAppDataProcess* cases = outputs.fpSink.get();
        if (request.fbMaker && !request.fOutputs.fCases.empty()) {
            cases = &discarded;
        }
        const SimulationRun run = Simulate(request, prepared, cases, interrupt, progress);
        const std::vector<SECOutputStats*> results =
            RunResults(run, request.fbMaker, *prepared.fpFactory, err);
        SimulationReport report = ReportRun(request.fFacts, prepared, run, results, out, err);
        const std::string html =
            request.fOutputs.fReport.empty()
                ? std::string()
                : SimulationReportHtml(SimulationReportDocument(report),
                                       CollectSimulationCharts(results), ReportTimeStamp());
        if (!CommitOutputs(request.fOutputs, report, outputs.fpJson.get(), outputs.fpSink.get(),
                           html, interrupt, out)) {
            err << "mcsim: interrupted while the results were reported; they are complete "
                   "above, but no file was written\n";
            return ExitStatus::kInterrupted;
        }
        return ExitStatus::kDone;
    } catch (const SimulateExit& exit) {
        return exit.fStatus;
    } catch (...) {
        return ReportCommandFailure(progress, err);
    }
}

} // namespace MCHost
