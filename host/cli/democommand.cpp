/*
 * Runs the bundled example by calling the fit and simulate commands' own entry points, echoing
 * before each step a command line that does the same by hand. RunDemo picks the examples folder
 * (the --examples value, else DefaultExamplesDir), checks that the data and model files exist, and
 * only then creates the DemoFolder. The fit writes the plan into that folder and the simulation
 * reads it back from the same path, so the folder must live through both steps. The report, JSON
 * and case files are requested only when the folder is kept, and any thrown error becomes a
 * message on `err` with status 1.
 */
#include "cli/democommand.h"

#include "cli/commandline.h"
#include "cli/fitcommand.h"
#include "cli/simulatecommand.h"
#include "common/hosterror.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#ifndef MCSIM_DEFAULT_EXAMPLES_DIR
// A relative path, so it is resolved against the working directory of the run.
#define MCSIM_DEFAULT_EXAMPLES_DIR "examples"
#endif
#ifndef MCSIM_INSTALLED_EXAMPLES_DIR
// Joined to the parent of the executable's folder in DefaultExamplesDir, so PREFIX/bin/mcsim looks
// in PREFIX/share/mcsim/examples.
#define MCSIM_INSTALLED_EXAMPLES_DIR "share/mcsim/examples"
#endif

namespace MCHost {

namespace {

namespace fs = std::filesystem;

//! A folder for the demo's files: the given one (created when needed and kept), or a fresh
//! temporary one that is removed with the object.
class DemoFolder {
public:
    // create_directories also succeeds when the folder already exists; only a real failure becomes
    // a HostError.
    explicit DemoFolder(const std::string& given) {
        if (!given.empty()) {
            std::error_code ec;
            fs::create_directories(given, ec);
            if (ec) {
                throw HostError(
                    LocatedMessage(given, 0, "cannot create the folder: " + ec.message()));
            }
            fPath = given;
            return;
        }
        // mkdtemp rewrites the six X's in place, so it needs a writable NUL-terminated copy; the
        // error message names the pattern, not a generated name.
        std::string pattern = (fs::temp_directory_path() / "mcsim-demo-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw HostError(LocatedMessage(pattern, 0,
                                           std::string("cannot create a temporary folder: ") +
                                               std::strerror(errno)));
        }
        fPath = buffer.data();
        fbTemporary = true;
    }
    // Only a folder this object made is removed; errors go into `ec`, so the destructor does not
    // throw.
    ~DemoFolder() {
        if (fbTemporary) {
            std::error_code ec;
            fs::remove_all(fPath, ec);
        }
    }
    // Not copyable, so that no two objects remove the same temporary folder.
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    std::string File(const std::string& name) const { return (fs::path(fPath) / name).string(); }
    bool IsTemporary() const { return fbTemporary; }

private:
    std::string fPath;        //!< the folder
    bool fbTemporary = false; //!< removed at the end
};

//! The examples folder of an installed command (PREFIX/share/mcsim/examples beside
//! PREFIX/bin/mcsim) when it holds the demo's data, else the source tree's: an installed
//! command must not depend on the tree it was built from.
std::string DefaultExamplesDir() {
    std::error_code ec;
    // /proc/self/exe only exists on Linux; elsewhere `ec` is set and the source-tree default is
    // used. For example, /opt/mc/bin/mcsim gives /opt/mc/share/mcsim/examples.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed =
            (exe.parent_path().parent_path() / MCSIM_INSTALLED_EXAMPLES_DIR).lexically_normal();
        // The folder counts as installed only when it holds data/sales.csv; otherwise the fallback
        // is returned.
        if (fs::is_regular_file(installed / "data" / "sales.csv", ec)) {
            return installed.string();
        }
    }
    return MCSIM_DEFAULT_EXAMPLES_DIR;
}

// Returns the path unchanged so that it can be used inline; a directory or a missing file both
// fail.
std::string Require(const std::string& path) {
    if (!fs::is_regular_file(path)) {
        throw HostError(LocatedMessage(path, 0,
                                       "the example file is missing (use --examples "
                                       "to name the examples folder)"));
    }
    return path;
}

} // namespace

CLI::App* AddDemoCommand(CLI::App& app, DemoOptions& options) {
    CLI::App* demo = app.add_subcommand(
        "demo", "Run the bundled example: fit examples/data/sales.csv, then simulate the plan");
    demo->add_option("--dir", options.fDir,
                     "Keep the plan, the HTML reports, the JSON results and the simulated cases "
                     "in this folder (default: a temporary folder, removed afterwards)");
    // DefaultExamplesDir is evaluated when the command is registered, so the help text shows the
    // folder this run would use.
    demo->add_option("--examples", options.fExamplesDir,
                     "The examples folder (default: " + DefaultExamplesDir() + ")");
    demo->add_option("--cases", options.fCases, "Cases to simulate")
        ->transform(WholeNumber(1, 10000000))
        ->capture_default_str();
    demo->add_option("--threads", options.fThreads, "Worker threads (0: one per processor)")
        ->transform(WholeNumber(0, 1024))
        ->capture_default_str();
    return demo;
}

int RunDemo(const DemoOptions& options, std::ostream& out, std::ostream& err) {
    try {
        const fs::path examples(options.fExamplesDir.empty() ? DefaultExamplesDir()
                                                             : options.fExamplesDir);
        const std::string data = Require((examples / "data" / "sales.csv").string());
        const std::string model = Require((examples / "models" / "profit.model").string());
        // Created after both example files are checked, so a missing file leaves no new folder
        // behind.
        const DemoFolder folder(options.fDir);

        FitOptions fit;
        fit.fDataPath = data;
        fit.fbCrosstabs = true;
        fit.fThreads = options.fThreads;
        fit.fPlanPath = folder.File("sales_plan.xml");
        fit.fModelPath = model;
        std::string fitExtra;
        if (!folder.IsTemporary()) {
            // The HTML reports go next to the plan.
            fit.fReportPath = folder.File("fit_report.html");
            fitExtra = " --report " + fit.fReportPath;
        }
        // Flushed before RunFit so that the echoed command comes out ahead of anything the fit
        // prints.
        out << "== step 1 of 2: fit distributions to the example data ==\n\n$ mcsim fit " << data
            << " --crosstabs --threads " << options.fThreads << " --model " << model << " -o "
            << fit.fPlanPath << fitExtra << "\n\n";
        out.flush();
        const int fitStatus = RunFit(fit, out, err);
        // A failed fit returns its own status, and the simulation is not run on a plan that may
        // not exist.
        if (fitStatus != 0) {
            return fitStatus;
        }

        SimulateOptions sim;
        sim.fPlanPath = fit.fPlanPath;
        sim.fCases = options.fCases;
        sim.fThreads = options.fThreads;
        // Matches the "--tornado-delta 1" shown in the echoed command.
        sim.fTornadoDelta = 1.0;
        std::string extra;
        if (!folder.IsTemporary()) {
            sim.fJsonPath = folder.File("results.json");
            sim.fCasesOut = folder.File("cases.csv");
            sim.fReportPath = folder.File("simulation_report.html");
            extra = " --json " + sim.fJsonPath + " --cases-out " + sim.fCasesOut + " --report " +
                    sim.fReportPath;
        }
        out << "\n== step 2 of 2: simulate the plan with the model ==\n\n$ mcsim simulate "
            << sim.fPlanPath << " --cases " << sim.fCases << " --threads " << sim.fThreads
            << " --tornado-delta 1" << extra << "\n\n";
        out.flush();
        const int simStatus = RunSimulate(sim, out, err);
        // The closing notes are printed only on success; a failing simulation's status is returned
        // without them.
        if (simStatus == 0 && folder.IsTemporary()) {
            out << "\n(the plan was written to a temporary folder, now removed; keep the files "
                   "and the HTML reports with --dir FOLDER)\n";
        } else if (simStatus == 0) {
            out << "\nOpen the reports in a browser (they need no network):\n  " << fit.fReportPath
                << "\n  " << sim.fReportPath << "\n";
        }
        return simStatus;
    } catch (const HostError& e) {
        err << "mcsim: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "mcsim: " << e.what() << "\n";
        return 1;
    }
}

} // namespace MCHost
