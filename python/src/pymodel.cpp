/*
 * Lets a Python callable act as the simulation's model. The factory holds the callable, the target
 * names and the plan's inputs, and hands out computers that share them. A computer must first
 * learn the input layout in PrepareOutputRecord. It then scores either one case or a block of
 * cases: it builds a dict of NumPy arrays keyed by input name, calls the callable under the GIL,
 * and reads back one array per target keyed by target name. Every failure is counted in the
 * factory, which keeps only the first message.
 */
#include "pymodel.h"

#include "common/hosterror.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"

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

//! Scores the cases of a block in one call of the Python callable, and single cases (the
//! pilot, the sensitivity measures' variants) with arrays of length one.
class PythonScoreComputer : public MCXML_800::IMCScoreComputer,
                            public MCXML_800::IMCBlockScoreComputer {
public:
    explicit PythonScoreComputer(PythonScoreFactory& factory,
                                 const PythonScoreFactory::Shared& shared)
        : fFactory(factory), fShared(shared) {
        // One scale variable per target, in the order of the target names, which is also the order
        // of the output fields and of the block's value rows.
        for (const std::string& t : shared.fvTargets) {
            fvTargetVars.push_back(std::make_unique<MCXML_800::MCScaleVar>(t));
        }
    }

    MCStatus PrepareOutputRecord(const ValueRecord& input, ValueRecord& output) override {
        output.Clear();
        // Both tables are rebuilt per input position each time the layout is prepared. Entries for
        // inputs that are not categorical plan inputs stay null or empty.
        fvCategories.assign(static_cast<std::size_t>(input.Size()), nullptr);
        fvCategoryNumbers.assign(static_cast<std::size_t>(input.Size()), {});
        for (int i = 0; i < input.Size(); ++i) {
            for (const MCHost::PlanInput& in : fShared.fvInputs) {
                if (in.fbCategorical && in.fName == input.GetName(i)) {
                    const auto k = static_cast<std::size_t>(i);
                    fvCategories[k] = &in.fvCategories;
                    // Category texts that do not parse as numbers become NaN. NaN never compares
                    // equal, so such a category can be matched only by its text.
                    for (const std::string& text : in.fvCategories) {
                        double x = std::nan("");
                        fvCategoryNumbers[k].push_back(
                            MCCommon_800::ParseDouble(text, x) ? x : std::nan(""));
                    }
                }
            }
        }
        // Each target starts as missing, so the record is complete even before the first scoring.
        for (const std::string& t : fShared.fvTargets) {
            output.Add(t, Value(MCMV::Missing()));
        }
        return MCStatus();
    }
    PMMLModelType GetModelType() const override { return kTransformsOnly; }
    int GetNTargets() const override { return static_cast<int>(fvTargetVars.size()); }
    const MCXML_800::IMCVariable* GetTargetVariable(int i) const override {
        return i < 0 || i >= GetNTargets() ? nullptr
                                           : fvTargetVars[static_cast<std::size_t>(i)].get();
    }
    std::string GetAlgorithmName() const override { return "Python"; }

    MCStatus ScoreRecord(const ValueRecord& input, ValueRecord& output) override {
        // Outputs are set to missing before Python runs, so any early return leaves no stale value
        // from a previous case.
        for (int k = 0; k < output.Size(); ++k) {
            output[k].SetReal(MCMV::Missing());
        }
        // Every Python object here is created and destroyed inside this scope, while the GIL is
        // held.
        py::gil_scoped_acquire gil;
        try {
            py::dict block;
            for (int i = 0; i < input.Size(); ++i) {
                const double x = InputValue(input, i);
                block[py::str(input.GetName(i))] = py::array_t<double>(1, &x);
            }
            // The borrow adds a reference only for this call; the factory's own reference is
            // unchanged. A result without a target's key raises, and the error reaches the catch
            // below.
            const py::object result = py::reinterpret_borrow<py::object>(fShared.fpModel)(block);
            for (int k = 0; k < output.Size(); ++k) {
                // forcecast converts integer or other numeric results to double. ensure gives an
                // empty object instead of raising when conversion fails, which the next check
                // catches.
                const auto values = py::array_t<double, py::array::forcecast>::ensure(
                    result[py::str(output.GetName(k))]);
                if (!values || values.size() != 1) {
                    return Fail("the model's '" + output.GetName(k) +
                                "' is not an array of one value per case");
                }
                const double y = values.at(0);
                // NaN and infinities from Python become the host's missing value.
                output[k].SetReal(std::isfinite(y) ? y : MCMV::Missing());
            }
        } catch (py::error_already_set& e) {
            return Fail(e.what());
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
        return MCStatus();
    }

    MCStatus ScoreBlock(const ValueRecord& record, const std::vector<std::vector<double>>& columns,
                        std::size_t nCases, std::vector<double>& values,
                        std::vector<char>& failed) override {
        py::gil_scoped_acquire gil;
        try {
            const auto n = static_cast<py::ssize_t>(nCases);
            py::dict block;
            for (int i = 0; i < record.Size(); ++i) {
                const auto k = static_cast<std::size_t>(i);
                py::array_t<double> column(n);
                double* out = column.mutable_data();
                // Inputs beyond the given columns are constant over the block and are filled with
                // the record's own value. Each given column must hold at least nCases values.
                if (k < columns.size()) {
                    std::copy_n(columns[k].data(), nCases, out);
                    // The host's missing marker is turned into NaN, so the callable sees missing
                    // data as NaN.
                    std::replace_if(
                        out, out + n, [](double x) { return MCMV::IsMissing(x); }, std::nan(""));
                } else {
                    std::fill(out, out + n, InputValue(record, i));
                }
                block[py::str(record.GetName(i))] = std::move(column);
            }
            const py::object result = py::reinterpret_borrow<py::object>(fShared.fpModel)(block);
            for (std::size_t t = 0; t < fShared.fvTargets.size(); ++t) {
                const auto target = py::array_t<double, py::array::forcecast>::ensure(
                    result[py::str(fShared.fvTargets[t])]);
                // A target must be one-dimensional with exactly one value per case. Anything else
                // fails the whole block.
                if (!target || target.ndim() != 1 || target.shape(0) != n) {
                    failed.assign(nCases, 1);
                    return Fail("the model's '" + fShared.fvTargets[t] + "' is not an array of " +
                                    std::to_string(nCases) + " values, one per case",
                                nCases);
                }
                const auto view = target.unchecked<1>();
                for (py::ssize_t c = 0; c < n; ++c) {
                    const double y = view(c);
                    // Values are laid out target by target. For example, with 100 cases, case 3 of
                    // target 1 goes to index 103.
                    values[t * nCases + static_cast<std::size_t>(c)] =
                        std::isfinite(y) ? y : MCMV::Missing();
                }
            }
        } catch (py::error_already_set& e) {
            // Python has no per-case result, so every case of the block is marked failed and
            // counted.
            failed.assign(nCases, 1);
            return Fail(e.what(), nCases);
        } catch (const std::exception& e) {
            failed.assign(nCases, 1);
            return Fail(e.what(), nCases);
        }
        return MCStatus();
    }

private:
    //! Input `i` as a number: a category's code, a text's position among the categories.
    double InputValue(const ValueRecord& input, int i) const {
        const Value& v = input[i];
        const std::vector<std::string>* cats = fvCategories[static_cast<std::size_t>(i)];
        // For example, with categories {"a","b"}, the text "b" gives 1, while an unknown text or a
        // non-categorical input gives missing.
        if (v.GetType() == Value::kString) {
            if (cats == nullptr) {
                return MCMV::Missing();
            }
            const auto it = std::find(cats->begin(), cats->end(), v.GetText());
            return it == cats->end() ? MCMV::Missing() : static_cast<double>(it - cats->begin());
        }
        const double x = v.GetReal();
        if (MCMV::IsMissing(x)) {
            return std::nan("");
        }
        if (cats == nullptr) {
            return x;
        }
        // A category that is a number is given as its code, as in a block.
        const std::vector<double>& numbers = fvCategoryNumbers[static_cast<std::size_t>(i)];
        // For example, with categories {"2","5","x"}, numbers are {2,5,NaN}, so the value 5 gives
        // code 1 and 7 gives NaN.
        const auto it = std::find(numbers.begin(), numbers.end(), x);
        return it == numbers.end() ? std::nan("") : static_cast<double>(it - numbers.begin());
    }

    // Records the failure in the factory for nCases cases and returns the score-evaluation status.
    MCStatus Fail(const std::string& message, std::size_t nCases = 1) {
        fFactory.Fail(message, static_cast<std::int64_t>(nCases));
        return MCStatus(MCHost::HostStatus::kScoreEvaluation, false);
    }

    PythonScoreFactory& fFactory;                                      //!< error record
    const PythonScoreFactory::Shared& fShared;                         //!< callable and targets
    std::vector<std::unique_ptr<MCXML_800::IMCVariable>> fvTargetVars; //!< per target
    // Points into the factory's shared inputs, so these stay valid only as long as the factory
    // lives.
    std::vector<const std::vector<std::string>*> fvCategories; //!< per input, when categorical
    std::vector<std::vector<double>> fvCategoryNumbers; //!< per input, its categories as numbers
};

} // namespace

PythonScoreFactory::PythonScoreFactory(py::object model, std::vector<std::string> targets,
                                       std::vector<MCHost::PlanInput> inputs) {
    // The callable is kept as a raw owned reference, so no reference count changes until the
    // destructor releases it under the GIL.
    fShared.fpModel = model.release().ptr();
    fShared.fvTargets = std::move(targets);
    fShared.fvInputs = std::move(inputs);
}

PythonScoreFactory::~PythonScoreFactory() {
    py::gil_scoped_acquire gil;
    Py_XDECREF(fShared.fpModel);
}

// The computer holds references to this factory and its shared state, so the factory must outlive
// every computer it creates.
std::unique_ptr<MCXML_800::IMCScoreComputer> PythonScoreFactory::CreateScoreComputer() {
    return std::make_unique<PythonScoreComputer>(*this, fShared);
}

std::string PythonScoreFactory::GetFirstError() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fFirstError;
}

void PythonScoreFactory::Fail(const std::string& message, std::int64_t nCases) {
    // fetch_add returns the count before the add, so only the call that finds zero stores its
    // message. For example, a first failed block of 50 moves the count from 0 to 50 and keeps its
    // message, and later failures only add to the count.
    if (fNErrors.fetch_add(nCases) == 0) {
        std::lock_guard<std::mutex> guard(fMutex);
        fFirstError = message;
    }
}

} // namespace MCPython
