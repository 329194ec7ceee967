// What a FormulaScoreFactory shares with its computers: the model, the categorical inputs'
// values and the first-error record. Seen only by the formula model's own sources.
#pragma once

#include "models/formulamodel.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace MCHost {

struct FormulaScoreFactory::Shared {
    explicit Shared(FormulaModel model) : fModel(std::move(model)) {}

    //! Keeps the first message; counts every failed case.
    void Record(const std::string& message) {
        fNErrors.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> guard(fMutex);
        if (fFirstError.empty()) {
            fFirstError = message;
        }
    }

    const FormulaModel fModel; //!< read-only after construction
    //! Set before the computers score; read-only while they do.
    std::vector<FormulaCategoricalInput> fvCategorical;
    bool fbBlocks = false; //!< the categorical inputs were set: computers score blocks
    mutable std::mutex fMutex;             //!< guards fFirstError
    std::string fFirstError;               //!< first message of any computer
    std::atomic<std::int64_t> fNErrors{0}; //!< failed cases
};

} // namespace MCHost
