#include "pymodel.h"

#include "common/hosterror.h"
#include "mccommon/mcmv.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>

namespace MCPython {

namespace py = pybind11;

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCXML_800::Value;
using MCXML_800::ValueRecord;

namespace {

//! Scores one case at a time by calling the Python callable with arrays of length one.
class PythonScoreComputer : public MCXML_800::IMCScoreComputer {
public:
    explicit PythonScoreComputer(PythonScoreFactory& factory, const PythonScoreFactory::Shared& shared)
        : fFactory(factory), fShared(shared) {
        for (const std::string& t : shared.fvTargets) {
            fvTargetVars.push_back(std::make_unique<MCXML_800::MCScaleVar>(t));
        }
    }

    MCStatus PrepareOutputRecord(const ValueRecord& input, ValueRecord& output) override {
        output.Clear();
        fvCategories.assign(static_cast<std::size_t>(input.Size()), nullptr);
        for (int i = 0; i < input.Size(); ++i) {
            for (const MCHost::PlanInput& in : fShared.fvInputs) {
                if (in.fbCategorical && in.fName == input.GetName(i)) {
                    fvCategories[static_cast<std::size_t>(i)] = &in.fvCategories;
                }
            }
        }
        for (const std::string& t : fShared.fvTargets) {
            output.Add(t, Value(MCMV::Missing()));
        }
        return MCStatus();
    }
    PMMLModelType GetModelType() const override { return kTransformsOnly; }
    int GetNTargets() const override { return static_cast<int>(fvTargetVars.size()); }
    const MCXML_800::IMCVariable* GetTargetVariable(int i) const override {
        return i < 0 || i >= GetNTargets() ? nullptr : fvTargetVars[static_cast<std::size_t>(i)].get();
    }
    std::string GetAlgorithmName() const override { return "Python"; }

    MCStatus ScoreRecord(const ValueRecord& input, ValueRecord& output) override {
        for (int k = 0; k < output.Size(); ++k) {
            output[k].SetReal(MCMV::Missing());
        }
        py::gil_scoped_acquire gil;
        try {
            py::dict block;
            for (int i = 0; i < input.Size(); ++i) {
                const double x = InputValue(input, i);
                block[py::str(input.GetName(i))] = py::array_t<double>(1, &x);
            }
            const py::object result = py::reinterpret_borrow<py::object>(fShared.fpModel)(block);
            for (int k = 0; k < output.Size(); ++k) {
                const auto values = py::array_t<double, py::array::forcecast>::ensure(
                    result[py::str(output.GetName(k))]);
                if (!values || values.size() != 1) {
                    return Fail("the model's '" + output.GetName(k) +
                                "' is not an array of one value per case");
                }
                const double y = values.at(0);
                output[k].SetReal(std::isfinite(y) ? y : MCMV::Missing());
            }
        } catch (py::error_already_set& e) {
            return Fail(e.what());
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
        return MCStatus();
    }

private:
    //! Input `i` as a number: a category's code, a text's position among the categories.
    double InputValue(const ValueRecord& input, int i) const {
        const Value& v = input[i];
        const std::vector<std::string>* cats = fvCategories[static_cast<std::size_t>(i)];
        if (v.GetType() == Value::kString) {
            if (cats == nullptr) {
                return MCMV::Missing();
            }
            const auto it = std::find(cats->begin(), cats->end(), v.GetText());
            return it == cats->end() ? MCMV::Missing() : static_cast<double>(it - cats->begin());
        }
        const double x = v.GetReal();
        return MCMV::IsMissing(x) ? std::nan("") : x;
    }

    MCStatus Fail(const std::string& message) {
        fFactory.Fail(message);
        return MCStatus(MCHost::HostStatus::kScoreEvaluation, false);
    }

    PythonScoreFactory& fFactory;                                      //!< error record
    const PythonScoreFactory::Shared& fShared;                         //!< callable and targets
    std::vector<std::unique_ptr<MCXML_800::IMCVariable>> fvTargetVars; //!< per target
    std::vector<const std::vector<std::string>*> fvCategories; //!< per input, when categorical
};

} // namespace

PythonScoreFactory::PythonScoreFactory(py::object model, std::vector<std::string> targets,
                                       std::vector<MCHost::PlanInput> inputs) {
    fShared.fpModel = model.release().ptr();
    fShared.fvTargets = std::move(targets);
    fShared.fvInputs = std::move(inputs);
}

PythonScoreFactory::~PythonScoreFactory() {
    py::gil_scoped_acquire gil;
    Py_XDECREF(fShared.fpModel);
}

std::unique_ptr<MCXML_800::IMCScoreComputer> PythonScoreFactory::CreateScoreComputer() {
    return std::make_unique<PythonScoreComputer>(*this, fShared);
}

std::string PythonScoreFactory::GetFirstError() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fFirstError;
}

void PythonScoreFactory::Fail(const std::string& message) {
    if (fNErrors.fetch_add(1) == 0) {
        std::lock_guard<std::mutex> guard(fMutex);
        fFirstError = message;
    }
}

} // namespace MCPython
