// `mcsim simulate PLAN.xml`: simulates a plan with the component's simulation (SECAlgorithm)
// and a formula model, and prints per sensitivity iteration the case counts and, per target,
// the mean with its confidence interval, the spread, percentiles, a text histogram, category
// shares and the sensitivity measures asked for, then the simulated correlations of the inputs
// beside the plan's. With --json the same results go to a JSON document, with --report to an
// HTML report (report/simreport.h), with --cases-out the simulated cases to a CSV file; each is
// written to a temporary name and renamed when whole, and none is written when the run fails
// or is interrupted.
//
// The host's variables come from the plan and the model (PlanDictionary); the model file is
// the one the plan names (relative to the plan's folder) unless --model gives another.
#pragma once

#include "cli/report.h"
#include "mcthread/mcthread.h"
#include "simulation_common/spcsettings.h"
#include "simulation_evaluation/secalgorithm.h"
#include "simulation_evaluation/secsettings.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace MCHost {

class MpiJob;

//! What the command line says about one simulation run.
struct SimulateOptions {
    std::string fPlanPath;      //!< the plan file
    std::string fModelPath;     //!< --model; "" for the plan's model file
    int fCases = 0;             //!< --cases; 0 for the plan's case limit
    std::int64_t fSeed = -1;    //!< --seed; negative for the default seed
    int fThreads = 0;           //!< worker threads, 0 one per processor
    double fCiLevel = 0.95;     //!< confidence level of the means' intervals
    double fTornadoDelta = 0.0; //!< tornado delta in standard deviations, 0 off
    bool fbVariance = false;    //!< compute the contribution to variance
    //! --legacy-streams: each worker draws a share of the cases from a stream seeded in
    //! thread order, instead of blocks with streams of their own
    bool fbLegacyStreams = false;
    std::string fCasesOut;   //!< --cases-out: the case file, "" none
    std::string fJsonPath;   //!< --json: the results document, "" none
    std::string fReportPath; //!< --report: the HTML report, "" none
    std::vector<double> fvPercentiles{5.0, 25.0, 50.0, 75.0, 95.0}; //!< percentiles to report
    bool fbProgress = true; //!< progress bar when stderr is a terminal
    //! The mpirun job whose processes share the run (mpi/mpijob.h); null for this process
    //! alone. Only its merger prints and writes.
    MpiJob* fpJob = nullptr;
};

//! Adds the `simulate` subcommand to `app`, storing into `options`; returns it.
CLI::App* AddSimulateCommand(CLI::App& app, SimulateOptions& options);

//! Runs the simulation. The report goes to `out`, messages to `err`. Returns the exit status
//! (cli/commandline.h): 0 done, 1 failed (the message names the file, line or field), 2 a
//! usage error found before the run, 130 interrupted (the results so far are printed, no file
//! is written).
int RunSimulate(const SimulateOptions& options, std::ostream& out, std::ostream& err);

// The run's pieces, for hosts that run the simulation themselves (the Python module).

//! The run settings of `options`: seed, threads (on `threads`), confidence level, sensitivity
//! measures, stream mode, scatter plots with --report, percentiles and first-order indices.
void FillSimulationSettings(const SimulateOptions& options, MCThread_800::IMCThreadFactory& threads,
                            MCMCSP_800::SECSettings& settings);
//! The statuses of a run, one entry per code and kind with its count and sentence.
std::vector<ReportWarning> CollectWarnings(const std::vector<MCCommon_800::MCStatus>& statuses);
//! What the command reports of a run of `plan` (as completed for it) scored by the model
//! `modelPath` ("" for none), with the model's error count and first message.
SimulationReport MakeSimulationReport(const SimulateOptions& options,
                                      const MCMCSP_800::SPCSettings& plan,
                                      const std::string& modelPath,
                                      const MCMCSP_800::SECSettings& settings,
                                      const std::vector<MCMCSP_800::SECOutputStats*>& results,
                                      MCMCSP_800::SECAlgorithm& algorithm, bool cancelled,
                                      std::int64_t modelErrors, const std::string& firstModelError);

} // namespace MCHost
