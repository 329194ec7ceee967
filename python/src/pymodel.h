// Python callables as the simulation's model. The callable receives a dict of NumPy float
// arrays, one per input (a categorical input as its category code 0..k-1), and returns a
// dict holding an array of each target. In block mode it is called once per round of a
// block's cases (IMCBlockScoreComputer), otherwise, and for the pilot and the sensitivity
// measures' variants, once per case with arrays of one value. Each call takes the interpreter
// lock for its duration, so the workers' drawing and accumulating runs in parallel while the
// calls take turns.
#pragma once

#include "data/plandictionary.h"
#include "mccommon/scoring.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MCPython {

//! Creates the score computers of a Python callable; keeps its first error.
class PythonScoreFactory : public MCXML_800::IMCSPScoreFactory {
public:
    //! `model` is called with the inputs of `inputs` (and any other input of the case) and
    //! must return `targets`. Call with the interpreter lock held; the factory must outlive
    //! its computers.
    PythonScoreFactory(pybind11::object model, std::vector<std::string> targets,
                       std::vector<MCHost::PlanInput> inputs);
    ~PythonScoreFactory() override;
    PythonScoreFactory(const PythonScoreFactory&) = delete;
    PythonScoreFactory& operator=(const PythonScoreFactory&) = delete;

    std::unique_ptr<MCXML_800::IMCScoreComputer> CreateScoreComputer() override;
    //! The first error message of any computer ("" when none).
    std::string GetFirstError() const;
    //! Number of cases any computer failed to score.
    std::int64_t GetNErrors() const { return fNErrors.load(); }

    //! What the computers share: the callable, the targets, the categories of the inputs.
    struct Shared {
        PyObject* fpModel = nullptr;             //!< the callable (a reference is held)
        std::vector<std::string> fvTargets;      //!< the targets it returns
        std::vector<MCHost::PlanInput> fvInputs; //!< simulated inputs with categories
    };

    //! Records the failure of `nCases` cases.
    void Fail(const std::string& message, std::int64_t nCases);

private:
    Shared fShared;                        //!< read-only during the run
    mutable std::mutex fMutex;             //!< guards fFirstError
    std::string fFirstError;               //!< first failure
    std::atomic<std::int64_t> fNErrors{0}; //!< failures
};

} // namespace MCPython
