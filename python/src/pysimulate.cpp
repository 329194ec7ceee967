// `simulate`: the run of `mcsim simulate` from Python. The plan and the model are prepared
// and checked as the command does (data/plandictionary.h), the settings are the command's
// (blocks of cases with streams of their own, so a seed gives the command's results on any
// number of threads), and the results are the command's report (cli/report.h) turned into its
// JSON document (cli/reportjson.h), which the package reads.
//
// The run goes on a thread of its own while the calling thread, the interpreter's main
// thread, looks for signals ten times a second: a Ctrl-C cancels the run, and the merged
// blocks so far come back marked as cancelled.
#include "pymcsim.h"
#include "pymodel.h"

#include "cli/report.h"
#include "cli/reportjson.h"
#include "cli/simulatecommand.h"
#include "cli/statustext.h"
#include "common/hosterror.h"
#include "data/plandictionary.h"
#include "mccommon/hostinterfaces.h"
#include "mccommon/numtext.h"
#include "mcthread/mcthread.h"
#include "models/formulamodel.h"
#include "simulation_evaluation/secalgorithm.h"
#include "simulation_evaluation/secsettings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <sstream>
#include <thread>

namespace MCPython {

using MCCommon_800::MCStatus;
using MCHost::HostError;
using MCHost::LocatedMessage;
using MCMCSP_800::SECAlgorithm;
using MCMCSP_800::SECOutputStats;
using MCMCSP_800::SECSettings;

namespace {

//! What `simulate` was asked besides the plan and the model.
struct RunOptions {
    long long fCases = 0;              //!< cases per iteration, 0 the plan's
    long long fSeed = -1;              //!< seed, negative the default
    long long fThreads = 0;            //!< worker threads, 0 one per processor
    double fCiLevel = 0.95;            //!< confidence level
    double fTornadoDelta = 0.0;        //!< tornado delta in standard deviations, 0 off
    bool fbVariance = false;           //!< contribution to variance
    std::vector<double> fvPercentiles; //!< percentiles to report
    bool fbKeepCases = false;          //!< keep the simulated cases
};

//! The model: a file, a text, or a Python callable with its targets.
struct ModelChoice {
    std::string fPath;                  //!< formula model file, "" none
    std::string fText;                  //!< formula model text, "" none
    py::object fCallable;               //!< Python model, None none
    std::vector<std::string> fvTargets; //!< the callable's targets
};

//! Cancels the run when asked from the calling thread.
class CancelFlag : public MCCommon_800::MCQueryCancel {
public:
    bool IsCancelled() const override { return fbCancelled.load(); }
    void Cancel() { fbCancelled.store(true); }

private:
    std::atomic<bool> fbCancelled{false}; //!< a Ctrl-C came
};

//! Keeps the simulated cases: inputs and targets row by row, with their iteration.
class CaseCollector : public MCXML_800::SECAppDataProcess {
public:
    void BeginData(const std::vector<std::string>& targetNames, int, int) override {
        std::lock_guard<std::mutex> guard(fMutex);
        fvTargets = targetNames;
    }
    void AddCase(const std::vector<double>& inputs, const std::vector<double>& targets,
                 int iteration) override {
        std::lock_guard<std::mutex> guard(fMutex);
        fvInputs.insert(fvInputs.end(), inputs.begin(), inputs.end());
        const std::size_t n = std::min(targets.size(), fvTargets.size());
        fvValues.insert(fvValues.end(), targets.begin(), targets.begin() + n);
        fvValues.resize(fvValues.size() + fvTargets.size() - n, MCCommon_800::MCMV::Missing());
        fvIterations.push_back(iteration);
        fNInputs = inputs.size();
    }

    std::mutex fMutex;                  //!< one case at a time
    std::vector<std::string> fvTargets; //!< target names
    std::vector<double> fvInputs;       //!< inputs, case after case
    std::vector<double> fvValues;       //!< targets, case after case
    std::vector<int> fvIterations;      //!< each case's iteration
    std::size_t fNInputs = 0;           //!< inputs per case
};

void CheckOptions(const RunOptions& o) {
    for (double p : o.fvPercentiles) {
        if (!(p > 0.0 && p < 100.0)) {
            throw MCHost::UsageError("percentiles " + MCCommon_800::FormatDefault(p) +
                                     ": a percentile lies strictly between 0 and 100 (such as "
                                     "2.5 or 97.5)");
        }
    }
    const auto range = [](const char* name, long long x, long long lo, long long hi) {
        if (x < lo || x > hi) {
            throw MCHost::UsageError(std::string(name) + ": " + std::to_string(x) +
                                     "; expected a whole number from " + std::to_string(lo) +
                                     " to " + std::to_string(hi));
        }
    };
    range("cases", o.fCases, 0, 2000000000);
    range("seed", o.fSeed, -1, 4294967295LL);
    range("threads", o.fThreads, 0, 1024);
    if (!(o.fCiLevel > 0.0 && o.fCiLevel < 1.0)) {
        throw MCHost::UsageError("ci: expected a level between 0 and 1, such as 0.95");
    }
    if (!(o.fTornadoDelta >= 0.0 && o.fTornadoDelta <= 100.0)) {
        throw MCHost::UsageError("tornado_delta: expected a number above 0, at most 100");
    }
}

//! The plan's model file, relative to the plan's folder.
std::string PlanModelPath(const Plan& plan) {
    const std::string recorded = plan.fPlan.GetModelFile();
    if (recorded.empty()) {
        throw HostError(LocatedMessage(plan.fPath.empty() ? "plan" : plan.fPath, 0,
                                       "the plan names no model file; give a model"));
    }
    std::filesystem::path model(recorded);
    if (model.is_relative()) {
        model = std::filesystem::path(plan.fPath).parent_path() / model;
    }
    return model.lexically_normal().string();
}

//! A formula model of the callable's targets, each a constant: what the plan dictionary needs
//! to check the plan's targets and make the target variables.
MCHost::FormulaModel TargetsOnlyModel(const std::vector<std::string>& targets) {
    std::istringstream text;
    std::string lines;
    for (const std::string& t : targets) {
        lines += t + " = 0\n";
    }
    text.str(lines);
    return MCHost::FormulaModel::Parse(text, "model");
}

//! The plan completed against the variables of plan and model, with the model's factory.
struct Prepared {
    MCMCSP_800::SPCSettings fPlan;                          //!< what the algorithm copies
    std::string fModelPath;                                 //!< the model file, "" none
    std::unique_ptr<MCHost::PlanDictionary> fpDict;         //!< the variables
    std::unique_ptr<MCHost::FormulaScoreFactory> fpFormula; //!< a formula model
    std::unique_ptr<PythonScoreFactory> fpPython;           //!< or a Python one
};

Prepared Prepare(const Plan& plan, const ModelChoice& choice, long long cases) {
    Prepared p;
    p.fPlan = plan.fPlan;
    const std::string label = plan.fPath.empty() ? std::string("plan") : plan.fPath;
    std::unique_ptr<MCHost::FormulaModel> model;
    if (!choice.fCallable.is_none()) {
        model = std::make_unique<MCHost::FormulaModel>(TargetsOnlyModel(choice.fvTargets));
    } else if (!choice.fText.empty()) {
        std::istringstream text(choice.fText);
        model = std::make_unique<MCHost::FormulaModel>(MCHost::FormulaModel::Parse(text, "model"));
    } else {
        p.fModelPath = choice.fPath.empty() ? PlanModelPath(plan) : choice.fPath;
        model = std::make_unique<MCHost::FormulaModel>(MCHost::FormulaModel::Load(p.fModelPath));
    }
    p.fpDict = std::make_unique<MCHost::PlanDictionary>(
        MCHost::PlanDictionary::Build(p.fPlan, label, *model));
    if (!choice.fCallable.is_none()) {
        p.fpPython = std::make_unique<PythonScoreFactory>(choice.fCallable, choice.fvTargets,
                                                          p.fpDict->GetSimulatedInputs());
    } else {
        p.fpFormula = std::make_unique<MCHost::FormulaScoreFactory>(std::move(*model));
    }
    const MCXML_800::MCVarList& vars = p.fpDict->GetVarList();
    p.fPlan.CompleteVarInfo(vars);
    if (!p.fPlan.ValidateVarInfo(vars)) {
        throw HostError(LocatedMessage(label, 0, "the plan does not match its own fields"));
    }
    p.fPlan.AdjustCategoricals(vars);
    p.fPlan.EncodeCatValues();
    if (p.fpFormula) {
        p.fpFormula->SetCategoricalInputs(MCHost::FormulaCategoricalInputs(p.fPlan, vars));
    }
    if (cases > 0) {
        p.fPlan.SetMaxCases(static_cast<int>(cases));
    }
    if (p.fPlan.GetMaxCases() < 1) {
        throw HostError(LocatedMessage(label, 0,
                                       "the plan simulates " +
                                           std::to_string(p.fPlan.GetMaxCases()) +
                                           " cases; give a number of cases"));
    }
    return p;
}

//! The command's options for the same run.
MCHost::SimulateOptions CommandOptions(const Plan& plan, const RunOptions& o) {
    MCHost::SimulateOptions options;
    options.fPlanPath = plan.fPath;
    options.fSeed = o.fSeed;
    options.fThreads = static_cast<int>(o.fThreads);
    options.fCiLevel = o.fCiLevel;
    options.fTornadoDelta = o.fTornadoDelta;
    options.fbVariance = o.fbVariance;
    options.fvPercentiles = o.fvPercentiles;
    return options;
}

//! Runs the simulation on a thread of its own; the calling thread checks for signals every
//! 0.1 s with the interpreter lock and cancels the run on one. True when it was cancelled.
bool RunWatched(SECAlgorithm& algorithm, MCXML_800::IMCSPScoreFactory& factory,
                MCXML_800::SECAppDataProcess* sink, CancelFlag& cancel, MCStatus& status) {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool interrupted = false;
    py::gil_scoped_release release;
    std::thread worker([&] {
        MCStatus result;
        try {
            result = algorithm.SimulateData(&factory, sink);
        } catch (...) {
            result = MCStatus(MCCommon_800::kCancelledCode, false);
        }
        std::lock_guard<std::mutex> guard(mutex);
        status = result;
        done = true;
        wake.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        if (interrupted) {
            continue;
        }
        lock.unlock();
        {
            py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                // The exception is raised again, with the partial results, by the package.
                PyErr_Clear();
                interrupted = true;
            }
        }
        if (interrupted) {
            cancel.Cancel();
            algorithm.Cancel();
        }
        lock.lock();
    }
    lock.unlock();
    worker.join();
    return interrupted;
}

//! The cases kept: (input names, inputs, target names, targets, iterations).
py::dict CasesToPython(const CaseCollector& cases, const MCHost::PlanDictionary& dict) {
    std::vector<std::string> inputs;
    for (const MCHost::PlanInput& in : dict.GetSimulatedInputs()) {
        inputs.push_back(in.fName);
    }
    const auto n = static_cast<py::ssize_t>(cases.fvIterations.size());
    const auto ni = static_cast<py::ssize_t>(inputs.size());
    const auto nt = static_cast<py::ssize_t>(cases.fvTargets.size());
    py::array_t<double> in({n, ni});
    py::array_t<double> out({n, nt});
    std::copy_n(cases.fvInputs.data(), std::min<std::size_t>(cases.fvInputs.size(), n * ni),
                in.mutable_data());
    std::copy_n(cases.fvValues.data(), n * nt, out.mutable_data());
    py::dict d;
    d["input_names"] = inputs;
    d["inputs"] = in;
    d["target_names"] = cases.fvTargets;
    d["targets"] = out;
    d["iterations"] = py::array_t<int>(n, cases.fvIterations.data());
    return d;
}

//! The message of a run that failed, as the command gives it.
std::string FailureMessage(const MCStatus& status, const Prepared& p) {
    std::string message = "the simulation failed: " + MCHost::StatusText(status) + " (code " +
                          std::to_string(status.GetErrorCode()) + ")";
    const std::int64_t nErrors = p.fpFormula ? p.fpFormula->GetNErrors() : p.fpPython->GetNErrors();
    if (nErrors > 0) {
        message += "; the model failed on " + std::to_string(nErrors) + " cases; the first: " +
                   (p.fpFormula ? p.fpFormula->GetFirstError() : p.fpPython->GetFirstError());
    }
    return message;
}

py::dict Simulate(const Plan& plan, const ModelChoice& choice, const RunOptions& o) {
    CheckOptions(o);
    Prepared p = Prepare(plan, choice, o.fCases);
    const MCHost::SimulateOptions options = CommandOptions(plan, o);
    MCThread_800::MCStdThreadFactory threads;
    SECSettings settings;
    MCHost::FillSimulationSettings(options, threads, settings);
    SECAlgorithm algorithm(settings, p.fPlan, p.fpDict->GetVarList());
    MCCommon_800::MCMemoryRecordIter noData;
    noData.Add(MCXML_800::Record(std::vector<double>{0.0}));
    MCStatus status = algorithm.BuildModel(noData, nullptr);
    if (status.IsError()) {
        throw HostError("the simulation settings were refused: " + MCHost::StatusText(status) +
                        " (code " + std::to_string(status.GetErrorCode()) + ")");
    }
    CancelFlag cancel;
    algorithm.SetCancelPtr(&cancel);
    CaseCollector cases;
    MCXML_800::IMCSPScoreFactory& factory =
        p.fpFormula ? static_cast<MCXML_800::IMCSPScoreFactory&>(*p.fpFormula) : *p.fpPython;
    const bool cancelled =
        RunWatched(algorithm, factory, o.fbKeepCases ? &cases : nullptr, cancel, status) ||
        status.GetErrorCode() == MCCommon_800::kCancelledCode;
    if (status.IsError() && !cancelled) {
        throw HostError(FailureMessage(status, p));
    }
    std::vector<SECOutputStats*> results;
    const MCStatus resultStatus = algorithm.GetOutputStats(results);
    const bool none = results.empty() || std::any_of(results.begin(), results.end(),
                                                     [](const SECOutputStats* r) { return !r; });
    py::dict d;
    d["cancelled"] = cancelled;
    if ((resultStatus.IsError() && !cancelled) || none) {
        if (cancelled) {
            d["json"] = py::none();
            return d;
        }
        throw HostError("the simulation produced no results (code " +
                        std::to_string(resultStatus.GetErrorCode()) + ")");
    }
    const MCHost::SimulationReport report = MCHost::MakeSimulationReport(
        options, p.fPlan, p.fModelPath, settings, results, algorithm, cancelled,
        p.fpFormula ? p.fpFormula->GetNErrors() : p.fpPython->GetNErrors(),
        p.fpFormula ? p.fpFormula->GetFirstError() : p.fpPython->GetFirstError());
    d["json"] =
        MCHost::ReportToJson(report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    d["cases"] = o.fbKeepCases ? py::object(CasesToPython(cases, *p.fpDict)) : py::none();
    return d;
}

} // namespace

void BindSimulate(py::module_& m) {
    m.def(
        "simulate",
        [](const Plan& plan, const std::string& modelPath, const std::string& modelText,
           py::object callable, const std::vector<std::string>& targets, long long cases,
           long long seed, long long threads, double ci, double tornadoDelta, bool variance,
           const std::vector<double>& percentiles, bool keepCases) {
            const ModelChoice choice{modelPath, modelText, std::move(callable), targets};
            RunOptions o;
            o.fCases = cases;
            o.fSeed = seed;
            o.fThreads = threads;
            o.fCiLevel = ci;
            o.fTornadoDelta = tornadoDelta;
            o.fbVariance = variance;
            o.fvPercentiles = percentiles;
            o.fbKeepCases = keepCases;
            return Simulate(plan, choice, o);
        },
        py::arg("plan"), py::arg("model_path"), py::arg("model_text"), py::arg("callable"),
        py::arg("targets"), py::arg("cases"), py::arg("seed"), py::arg("threads"), py::arg("ci"),
        py::arg("tornado_delta"), py::arg("variance"), py::arg("percentiles"),
        py::arg("keep_cases"),
        "Simulates `plan`; returns {'json': the results document's text, 'cancelled': bool, "
        "'cases': the kept cases or None}.");
}

} // namespace MCPython
