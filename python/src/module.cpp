/*
 * Builds the _mcsim extension: maps host errors to a ValueError subclass, then binds plan, fit and
 * simulate.
 */
#include "pymcsim.h"

#include "common/hosterror.h"

namespace py = pybind11;

PYBIND11_MODULE(_mcsim, m) {
    m.doc() = "mcsim: distribution fitting and Monte Carlo simulation (C++ part)";
    py::register_exception<MCHost::HostError>(m, "Error", PyExc_ValueError);
    MCPython::BindPlan(m);
    MCPython::BindFit(m);
    MCPython::BindSimulate(m);
}
