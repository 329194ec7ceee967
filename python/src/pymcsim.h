// The Python module's C++ part (`mcsim._mcsim`): the plan, the fitting and the simulation
// bound with pybind11 over the component and the host's pieces. The pure-Python package
// (python/mcsim) turns what these return into the objects a notebook user sees.
//
// Failures of the host (a file that cannot be read, a plan or model refused, a bad value)
// reach Python as mcsim.Error, a ValueError whose text is the command's message.
#pragma once

#include "simulation_common/spcsettings.h"

#include <pybind11/pybind11.h>

#include <string>

namespace MCPython {

namespace py = pybind11;

//! A simulation plan as Python holds it: the component's settings and the file they were read
//! from ("" for none), which messages and the results name.
struct Plan {
    MCMCSP_800::SPCSettings fPlan; //!< the plan
    std::string fPath;             //!< its file
};

//! `Plan`: reading, writing, views and edits (pyplan.cpp).
void BindPlan(py::module_& m);
//! `run_fit`: the `mcsim fit` command on a CSV file (pyfit.cpp).
void BindFit(py::module_& m);
//! `simulate` with a formula model or a Python callable (pysimulate.cpp).
void BindSimulate(py::module_& m);

} // namespace MCPython
