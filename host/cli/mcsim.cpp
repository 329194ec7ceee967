// The mcsim command: the reference host's way into the component.
//
//   mcsim fit DATA.csv [options]       fit distributions to the fields of a CSV file
//   mcsim simulate PLAN.xml [options]  simulate a plan with its model
//   mcsim demo [options]               the bundled example end to end
//
// Every subcommand answers --help. The exit status is 0, 1, 2, or 128 + the signal that ended
// the run (cli/commandline.h).
#include "cli/commandline.h"
#include "cli/democommand.h"
#include "cli/fitcommand.h"
#include "cli/simulatecommand.h"
#include "component/mcspcomponent.h"
#include "mpi/mpijob.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    // Started by mpirun, the processes share a simulation run (mpi/mpijob.h).
    MCHost::MpiJob job(argc, argv);
    if (!job.GetError().empty()) {
        std::cerr << "mcsim: " << job.GetError() << "\n";
        return MCHost::ExitStatus::kFailed;
    }
    // A maker of the job (not process 0) prints nothing of its own unless it fails.
    const bool maker = job.GetSize() > 1 && !job.IsMerger();
    std::ostringstream makerOut;
    std::ostringstream makerErr;
    std::ostream& out = maker ? makerOut : std::cout;
    std::ostream& err = maker ? makerErr : std::cerr;
    CLI::App app("mcsim: Monte Carlo simulation from fitted distributions", "mcsim");
    app.require_subcommand(1);
    app.set_version_flag("--version", MCMCSP_800::GetComponentVersionText());

    MCHost::FitOptions fitOptions;
    CLI::App* fit = MCHost::AddFitCommand(app, fitOptions);
    MCHost::SimulateOptions simulateOptions;
    CLI::App* simulate = MCHost::AddSimulateCommand(app, simulateOptions);
    MCHost::DemoOptions demoOptions;
    CLI::App* demo = MCHost::AddDemoCommand(app, demoOptions);
    for (CLI::App* command : {&app, fit, simulate, demo}) {
        command->footer(MCHost::kExitStatusHelp);
    }

    const int parsed = MCHost::ParseCommandLine(app, argc, argv, out, err);
    if (parsed >= 0) {
        return parsed;
    }
    if (maker && !simulate->parsed()) {
        return MCHost::ExitStatus::kDone; // only a simulation is shared; process 0 runs the rest
    }
    if (fit->parsed()) {
        return MCHost::RunFit(fitOptions, std::cout, std::cerr);
    }
    if (simulate->parsed()) {
        simulateOptions.fpJob = &job;
        simulateOptions.fbProgress = simulateOptions.fbProgress && !maker;
        const int status = MCHost::RunSimulate(simulateOptions, out, err);
        if (maker && status != MCHost::ExitStatus::kDone && status != MCHost::ExitStatus::kUsage) {
            // Process 0 reports a wrong command line; other failures may be this process's own:
            // say which process it was.
            std::istringstream lines(makerErr.str());
            for (std::string line; std::getline(lines, line);) {
                std::cerr << "[process " << job.GetRank() << " of " << job.GetSize() << "] " << line
                          << "\n";
            }
        }
        return status;
    }
    if (demo->parsed()) {
        return MCHost::RunDemo(demoOptions, std::cout, std::cerr);
    }
    return MCHost::ExitStatus::kUsage;
}
