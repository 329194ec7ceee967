// The fitting from Python runs the `mcsim fit` command itself, so that a notebook gets the
// same results, document and plan as the command line: the package writes the data to a CSV
// file and asks for the JSON document and the plan in files of its own.
//
// The command watches SIGINT in the thread that runs it (cli/interrupt.h): it runs here on a
// thread of its own, so the interpreter's main thread keeps its signal handling.
#include "pymcsim.h"

#include "cli/fitcommand.h"

#include <pybind11/stl.h>

#include <sstream>
#include <thread>
#include <vector>

namespace MCPython {

namespace {

//! Runs the command with `options`; returns (exit status, report text, messages).
py::tuple RunFitCommand(const MCHost::FitOptions& options) {
    int status = 1;
    std::ostringstream out;
    std::ostringstream err;
    {
        py::gil_scoped_release release;
        std::thread worker([&] { status = MCHost::RunFit(options, out, err); });
        worker.join();
    }
    return py::make_tuple(status, out.str(), err.str());
}

} // namespace

void BindFit(py::module_& m) {
    m.def(
        "run_fit",
        [](const std::string& data, const std::vector<std::string>& factors,
           const std::vector<std::string>& levels, const std::string& test,
           const std::vector<std::string>& families, const std::vector<std::string>& exclude,
           const std::string& weight, int threads, bool crosstabs, const std::string& json,
           const std::string& plan, const std::string& delimiter) {
            MCHost::FitOptions options;
            options.fDataPath = data;
            options.fvFactors = factors;
            options.fvLevels = levels;
            options.fTest = test;
            options.fvFamilies = families;
            options.fvExclude = exclude;
            options.fWeight = weight;
            options.fThreads = threads;
            options.fbCrosstabs = crosstabs;
            options.fJsonPath = json;
            options.fPlanPath = plan;
            options.fbProgress = false;
            options.fDelimiter = delimiter;
            return RunFitCommand(options);
        },
        py::arg("data"), py::arg("factors"), py::arg("levels"), py::arg("test"),
        py::arg("families"), py::arg("exclude"), py::arg("weight"), py::arg("threads"),
        py::arg("crosstabs"), py::arg("json"), py::arg("plan"), py::arg("delimiter"),
        "Runs `mcsim fit DATA --json JSON -o PLAN` with these options; returns (exit status, "
        "report, messages).");
}

} // namespace MCPython
