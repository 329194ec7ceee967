// `mcsim.Plan`: a simulation plan read with the command's checks (data/planchecks.h), written
// as the command writes it, seen through read-only views (plain lists, dicts and NumPy
// arrays built afresh on every access) and changed through a few edits. Every edit works on
// a copy that the plan checks must pass before it replaces the plan, so a refused edit leaves
// the plan as it was.
#include "pymcsim.h"

#include "common/atomicfile.h"
#include "common/hosterror.h"
#include "data/datadictionary.h"
#include "data/planchecks.h"
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/mcspconst.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <map>
#include <variant>

namespace MCPython {

using MCHost::HostError;
using MCHost::LocatedMessage;
using MCMCSP_800::DistInfoElem;
using MCMCSP_800::MCDataValue;
using MCMCSP_800::SPCSettings;

namespace {

//! The name messages give the plan: its file, or "plan" for one made in memory.
std::string PlanLabel(const Plan& plan) {
    return plan.fPath.empty() ? std::string("plan") : plan.fPath;
}

std::string PlanXml(const Plan& plan) {
    MCMCSP_800::MCPlanXMLHandler handler;
    std::string xml;
    if (!handler.WritePlanFile(xml, &plan.fPlan)) {
        throw HostError(
            LocatedMessage(PlanLabel(plan), 0, "the plan could not be turned into XML"));
    }
    return xml;
}

//! The plan checks of `ReadPlanFile`, on a plan that has been edited.
void CheckPlan(const Plan& plan) {
    // The checks get the XML just produced as the plan's source, under the same label that
    // `PlanLabel` gives messages.
    const std::string xml = PlanXml(plan);
    MCHost::CheckPlanValues(plan.fPlan, MCHost::PlanSource(PlanLabel(plan), xml));
}

// Warnings from reading are collected first and then issued one by one as Python UserWarnings. If
// a warning filter turns one into an error, PyErr_WarnEx returns nonzero, the Python exception
// propagates, and no plan is returned.
Plan ReadPlan(const std::string& path) {
    Plan plan;
    std::vector<std::string> warnings;
    plan.fPlan = MCHost::ReadPlanFile(path, warnings);
    plan.fPath = path;
    for (const std::string& warning : warnings) {
        if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) {
            throw py::error_already_set();
        }
    }
    return plan;
}

// The XML is built before the file is opened, so a serialisation failure throws without touching
// `path`. Failures to open or to commit the writer are thrown with the writer's own message.
void WritePlan(Plan& plan, const std::string& path) {
    const std::string xml = PlanXml(plan);
    MCHost::AtomicFileWriter writer(path);
    if (!writer.IsOpen()) {
        throw HostError(writer.GetError());
    }
    writer.GetStream() << xml;
    if (!writer.Commit()) {
        throw HostError(writer.GetError());
    }
}

// Text values become str. Every other type goes through GetAsNumeric and becomes a float.
py::object DataValue(const MCDataValue& v) {
    if (v.GetType() == MCDataValue::kString) {
        return py::str(v.GetString());
    }
    return py::float_(v.GetAsNumeric());
}

//! {"family": ..., "parameters": {name: value or list}} of one distribution.
py::dict Distribution(const DistInfoElem& e) {
    py::dict params;
    for (std::size_t i = 0; i < e.GetParameterSize(); ++i) {
        std::string name;
        std::vector<MCDataValue> values;
        e.GetParameterNameValue(i, name, values);
        // A parameter with one value is shown as a scalar, except in a categorical distribution.
        // There every parameter stays a list, so one category still gives ["a"]. A parameter with
        // no values gives an empty list.
        if (values.size() == 1 && e.GetDistType() != MCSPConst::kDistCategorical) {
            params[py::str(name)] = DataValue(values[0]);
            continue;
        }
        py::list list;
        for (const MCDataValue& v : values) {
            list.append(DataValue(v));
        }
        params[py::str(name)] = list;
    }
    py::dict d;
    d["family"] = e.GetDistName();
    d["parameters"] = params;
    return d;
}

// One dict per simulated input, in plan order. The level is given as its name text, and all of the
// input's distributions are listed, since an input may hold more than one.
py::list Inputs(const Plan& plan) {
    py::list inputs;
    for (const MCMCSP_800::SimInputSpecs& in : plan.fPlan.GetSimulationInput()) {
        py::dict d;
        d["name"] = in.GetVarName();
        d["level"] = MCHost::MeasureLevelName(in.GetMeasurementLevel());
        py::list dists;
        for (const DistInfoElem& e : in.GetAllDistribution()) {
            dists.append(Distribution(e));
        }
        d["distributions"] = dists;
        inputs.append(d);
    }
    return inputs;
}

// Maps each fixed input's name to the list of its values. A later input with the same name would
// replace an earlier one in the dict.
py::dict FixedInputs(const Plan& plan) {
    py::dict fixed;
    for (const MCMCSP_800::FixedInputSpecs& in : plan.fPlan.GetFixedInput()) {
        py::list values;
        for (std::size_t i = 0; i < in.GetInputValueSize(); ++i) {
            values.append(DataValue(in.GetInputValueAt(i)));
        }
        fixed[py::str(in.GetVarName())] = values;
    }
    return fixed;
}

//! (names, symmetric matrix) of the plan's correlations; rows may be stored lower-triangular.
py::tuple Correlations(const Plan& plan) {
    const std::vector<std::string>& names = plan.fPlan.GetCorrVarList();
    const auto& rows = plan.fPlan.GetCorrMatrix();
    // The matrix starts as the identity. Pairs with no stored value therefore read 0, and the
    // diagonal reads 1.
    const auto n = static_cast<py::ssize_t>(names.size());
    py::array_t<double> matrix({n, n});
    auto m = matrix.mutable_unchecked<2>();
    for (py::ssize_t r = 0; r < n; ++r) {
        for (py::ssize_t c = 0; c < n; ++c) {
            m(r, c) = r == c ? 1.0 : 0.0;
        }
    }
    // Both loops stop at the smaller of the name count and the stored size, so short or missing
    // rows leave identity cells. Each stored cell is written to both halves. For rows
    // [[1],[0.3,1]] on a and b, both m(0,1) and m(1,0) become 0.3. With full rows, the
    // lower-triangle value of each pair wins, because its row is written later.
    for (py::ssize_t r = 0; r < n && r < static_cast<py::ssize_t>(rows.size()); ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        for (py::ssize_t c = 0; c < n && c < static_cast<py::ssize_t>(row.size()); ++c) {
            m(r, c) = row[static_cast<std::size_t>(c)];
            m(c, r) = row[static_cast<std::size_t>(c)];
        }
    }
    return py::make_tuple(names, matrix);
}

py::list Targets(const Plan& plan) {
    std::vector<SPCSettings::ModelFileTarget> targets;
    plan.fPlan.GetModelTargets(targets);
    py::list list;
    for (const SPCSettings::ModelFileTarget& t : targets) {
        py::dict d;
        d["name"] = t.fName;
        d["level"] = MCHost::MeasureLevelName(t.fMeasurementLevel);
        // The filter is a (low, high) tuple only when the target has one; otherwise it is None.
        d["filter"] = t.fbHasTargetFilter ? py::object(py::make_tuple(t.fFilterLow, t.fFilterHigh))
                                          : py::object(py::none());
        list.append(d);
    }
    return list;
}

py::list StopCriteria(const Plan& plan) {
    py::list list;
    for (const auto& c : plan.fPlan.GetStopCriteriaPointValue()) {
        py::dict d;
        d["target"] = c.fTargetName;
        // Only the point-value criteria are read, so the kind is always "mean". Any unit other
        // than percent is reported as "value".
        d["kind"] = "mean";
        d["threshold"] = c.fThreshold;
        d["unit"] = c.fUnit == MCSPConst::kUnitPercent ? "percent" : "value";
        d["ci"] = c.fCiLevel;
        list.append(d);
    }
    return list;
}

//! The distribution `family` with `params` (name to number, or to a list of numbers or texts).
DistInfoElem MakeDistribution(const std::string& field, const std::string& family,
                              const py::dict& params) {
    // The family is looked up by name, and a name the library does not know yields kDistUnknown.
    // The first pass refuses any key that is not one of the family's parameter names (keys are
    // taken through str()) and lists the known names. The second pass requires every known name
    // and adds the values in the family's order, not the dict's order.
    DistInfoElem e;
    e.SetDistName(family);
    if (e.GetDistType() == MCSPConst::kDistUnknown) {
        throw HostError("field '" + field + "': unknown family '" + family + "'");
    }
    std::vector<std::string> names;
    MCMCSP_800::GetDistributionParameterNames(e.GetDistType(), names);
    for (const auto& item : params) {
        const std::string name = py::str(item.first);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            std::string known;
            for (const std::string& n : names) {
                // Joins the known names as "a, b, c" for the message.
                known += (known.empty() ? "" : ", ") + n;
            }
            throw HostError("field '" + field + "': " + family + " has no parameter '" + name +
                            "' (its parameters: " + known + ")");
        }
    }
    for (const std::string& name : names) {
        if (!params.contains(name)) {
            throw HostError("field '" + field + "': " + family + " needs parameter '" + name + "'");
        }
        const py::handle value = params[py::str(name)];
        bool added = false;
        // The str test comes first because a Python str is also a sequence. A sequence whose first
        // item is a str is read as texts; any other sequence, including an empty one, is read as
        // numbers. A scalar that is not a number fails in the cast and never reaches AddParameter.
        if (py::isinstance<py::str>(value)) {
            added = e.AddParameter(name, value.cast<std::string>());
        } else if (py::isinstance<py::sequence>(value)) {
            const auto texts = py::cast<py::sequence>(value);
            if (texts.size() > 0 && py::isinstance<py::str>(texts[0])) {
                added = e.AddParameter(name, value.cast<std::vector<std::string>>());
            } else {
                added = e.AddParameter(name, value.cast<std::vector<double>>());
            }
        } else {
            added = e.AddParameter(name, value.cast<double>());
        }
        // AddParameter refusing a value is reported together with the value's Python repr.
        if (!added) {
            throw HostError("field '" + field + "': " + family + " parameter '" + name +
                            "' cannot take " + py::repr(value).cast<std::string>());
        }
    }
    return e;
}

void SetDistribution(Plan& plan, const std::string& field, const std::string& family,
                     const py::dict& params) {
    // Everything happens on `edited`. An unknown field, a multi-distribution field, a bad family
    // or parameter, or a failed check all throw before `plan` is assigned. The new distribution
    // replaces the one at index 0.
    Plan edited = plan;
    MCMCSP_800::SimInputSpecs* input = edited.fPlan.GetSimInput(field);
    if (input == nullptr) {
        throw HostError(LocatedMessage(PlanLabel(plan), 0, "no simulated field '" + field + "'"));
    }
    if (input->GetDistElementSize() != 1) {
        throw HostError(LocatedMessage(PlanLabel(plan), 0,
                                       "field '" + field + "' has " +
                                           std::to_string(input->GetDistElementSize()) +
                                           " distributions; only a field of one can be set"));
    }
    *input->GetDistribution(0) = MakeDistribution(field, family, params);
    CheckPlan(edited);
    plan = std::move(edited);
}

void SetCorrelation(Plan& plan, const std::string& first, const std::string& second, double value) {
    // Both fields are looked up on the unedited plan. A name that is missing and a field that is
    // categorical get the same message.
    for (const std::string* name : {&first, &second}) {
        const MCMCSP_800::SimInputSpecs* input = plan.fPlan.GetSimInput(*name);
        if (input == nullptr || input->GetMeasurementLevel() == MCSPConst::kLevelCategorical) {
            throw HostError(LocatedMessage(PlanLabel(plan), 0,
                                           "'" + *name +
                                               "' is not a continuous or ordinal simulated field; "
                                               "only those are correlated"));
        }
    }
    // The negated range test also refuses NaN, since every comparison with NaN is false.
    if (first == second || !(value >= -1.0 && value <= 1.0)) {
        throw HostError("a correlation lies between -1 and 1, between two different fields");
    }
    Plan edited = plan;
    edited.fPlan.SetCorrMatrixCell(first, second, value);
    CheckPlan(edited);
    plan = std::move(edited);
}

void SetStopMean(Plan& plan, const std::string& target, double threshold, const std::string& unit,
                 double ci) {
    if (unit != "value" && unit != "percent") {
        throw HostError("unit '" + unit + "': expected 'value' or 'percent'");
    }
    // Written as negations so that NaN is refused for both values. The threshold must be strictly
    // positive and the level strictly inside (0, 1).
    if (!(threshold > 0.0) || !(ci > 0.0 && ci < 1.0)) {
        throw HostError("a stop criterion needs a threshold above 0 and a level between 0 and 1");
    }
    Plan edited = plan;
    edited.fPlan.SetStopCriteriaMean(
        target, threshold, unit == "percent" ? MCSPConst::kUnitPercent : MCSPConst::kUnitValue, ci);
    CheckPlan(edited);
    plan = std::move(edited);
}

// The upper bound keeps the value within int for the cast below. Unlike the other edits, this one
// changes the plan in place, with no copy and no plan checks.
void SetCases(Plan& plan, long long cases) {
    if (cases < 1 || cases > 2000000000) {
        throw HostError("cases: " + std::to_string(cases) +
                        ": expected a whole number from 1 to 2000000000");
    }
    plan.fPlan.SetMaxCases(static_cast<int>(cases));
}

} // namespace

// `copy`, `__copy__` and `__deepcopy__` each return the Plan by value, so the result has its own
// plan. The read-only properties build new Python objects on every access, so changing a returned
// list or array leaves the plan unchanged. `cases` reads the plan's maximum and is set through
// SetCases.
void BindPlan(py::module_& m) {
    py::class_<Plan>(m, "Plan",
                     "A simulation plan: simulated and fixed inputs, correlations, "
                     "contingency table, model targets, stop criteria and case limit.")
        .def_static("read", &ReadPlan, py::arg("path"),
                    "Reads a plan file with the checks of `mcsim simulate`.")
        .def("write", &WritePlan, py::arg("path"), "Writes the plan as XML (whole or not at all).")
        .def("to_xml", &PlanXml, "The plan's XML text.")
        .def(
            "copy", [](const Plan& p) { return p; }, "An independent copy of the plan.")
        .def("__copy__", [](const Plan& p) { return p; })
        .def("__deepcopy__", [](const Plan& p, const py::dict&) { return p; })
        .def_readwrite("path", &Plan::fPath,
                       "The file the plan was read from, which messages and results name.")
        .def_property_readonly("inputs", &Inputs,
                               "Simulated inputs: name, level and distributions (family and "
                               "parameters), in plan order.")
        .def_property_readonly("fixed_inputs", &FixedInputs, "Fixed inputs and their values.")
        .def_property_readonly("correlations", &Correlations,
                               "(names, matrix) of the correlated inputs.")
        .def_property_readonly("targets", &Targets, "The model's targets the plan records.")
        .def_property_readonly("stop_criteria", &StopCriteria, "Stop criteria on targets' means.")
        .def_property_readonly(
            "model_file", [](const Plan& p) { return p.fPlan.GetModelFile(); },
            "The model file the plan names, relative to the plan's folder ('' for none).")
        .def_property(
            "cases", [](const Plan& p) { return p.fPlan.GetMaxCases(); }, &SetCases,
            "Cases simulated per sensitivity iteration.")
        .def("set_distribution", &SetDistribution, py::arg("field"), py::arg("family"),
             py::arg("parameters"),
             "Gives simulated field `field` the distribution `family` with `parameters` "
             "(a dict in the plan's parameter names).")
        .def("set_correlation", &SetCorrelation, py::arg("first"), py::arg("second"),
             py::arg("value"), "Sets the correlation of two continuous or ordinal fields.")
        .def("set_stop_mean", &SetStopMean, py::arg("target"), py::arg("threshold"),
             py::arg("unit") = "value", py::arg("ci") = 0.95,
             "Stops the run once the confidence interval of the target's mean is narrower "
             "than `threshold` on either side (a value, or a percent of the mean).");
}

} // namespace MCPython
