// The read stage of `mcsim fit`: the file's separator, its data dictionary and the fields to
// fit, and the model the plan will name, read before the fitting so that a bad one costs no
// data passes.
#include "cli/fitstages.h"

#include "common/hosterror.h"

#include <algorithm>

namespace MCHost {

namespace {

//! --delimiter, or the separator found in the first rows of the file.
CsvLayout ChooseSeparator(const FitReadRequest& wanted) {
    CsvLayout layout;
    layout.fbGuessed = wanted.fDelimiter == 0;
    std::string candidates;
    if (layout.fbGuessed) {
        for (char c : kSeparatorCandidates) {
            // A decimal comma cannot also separate the fields.
            if (!(wanted.fData.fbDecimalComma && c == ',')) {
                candidates += c;
            }
        }
    } else {
        candidates = std::string(1, wanted.fDelimiter);
    }
    layout.fGuess = GuessSeparator(ReadSeparatorSample(wanted.fPath), candidates);
    layout.fDelimiter = layout.fGuess.fDelimiter;
    return layout;
}

//! What to tell the user when the header reads as one field holding another separator; ""
//! when it does not.
std::string SeparatorAdvice(const CsvLayout& layout) {
    const char other = layout.fGuess.fInOneFieldHeader;
    if (other == 0) {
        return std::string();
    }
    return "the header reads as one field holding " + SeparatorName(other) +
           ": if that separates the fields, give --delimiter " +
           (other == '\t' ? std::string("tab") : "'" + std::string(1, other) + "'") +
           (other != ',' ? " (and --decimal-comma for numbers written 3,14)" : "");
}

void AppendUnique(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) {
        list.push_back(name);
    }
}

//! The fields to fit, in the order the user named them (file order by default).
std::vector<std::string> FieldsToFit(const FitReadRequest& wanted, const DataDictionary& dict) {
    std::vector<std::string> fields;
    if (wanted.fvFields.empty()) {
        for (const DataField& f : dict.GetFields()) {
            if (f.fName != wanted.fWeight) {
                fields.push_back(f.fName);
            }
        }
    } else {
        for (const std::string& name : wanted.fvFields) {
            AppendUnique(fields, name);
        }
    }
    for (const std::string& name : wanted.fvFactors) {
        AppendUnique(fields, name);
    }
    if (!wanted.fWeight.empty() &&
        std::find(fields.begin(), fields.end(), wanted.fWeight) != fields.end()) {
        throw HostError("field '" + wanted.fWeight +
                        "' is the frequency weight; it cannot be fitted as well");
    }
    return fields;
}

//! Builds the data dictionary; a failure, or a header of one field, that looks like the wrong
//! separator gets the advice to name the right one.
DataDictionary ReadDictionary(const FitReadRequest& wanted, const CsvLayout& layout,
                              const DataProgress& progress, std::ostream& err) {
    const std::string advice = SeparatorAdvice(layout);
    DataOptions dataOptions = wanted.fData;
    dataOptions.fDelimiter = layout.fDelimiter;
    try {
        DataDictionary dict = DataDictionary::Build(wanted.fPath, dataOptions, progress);
        if (!advice.empty() && dict.GetNColumns() == 1) {
            err << "mcsim: note: " << LocatedMessage(wanted.fPath, 0, advice) << "\n";
        }
        if (!dataOptions.fbDecimalComma && !layout.fGuess.fDecimalCommaCell.empty()) {
            err << "mcsim: note: "
                << LocatedMessage(wanted.fPath, 0,
                                  "cells such as '" + layout.fGuess.fDecimalCommaCell +
                                      "' are read as text; give --decimal-comma if the comma "
                                      "is the decimal mark")
                << "\n";
        }
        return dict;
    } catch (const HostError& e) {
        if (advice.empty()) {
            throw;
        }
        throw HostError(std::string(e.what()) + "; " + advice);
    }
}

} // namespace

std::vector<std::string> DataColumns(const std::vector<std::string>& fields,
                                     const std::vector<std::string>& factors,
                                     const std::string& weight) {
    if (fields.empty()) {
        return {};
    }
    std::vector<std::string> columns = fields;
    for (const std::string& name : factors) {
        AppendUnique(columns, name);
    }
    if (!weight.empty()) {
        AppendUnique(columns, weight);
    }
    return columns;
}

FitData ReadFitData(const FitReadRequest& wanted, const DataProgress& progress, std::ostream& err) {
    const CsvLayout layout = ChooseSeparator(wanted);
    DataDictionary dict = ReadDictionary(wanted, layout, progress, err);
    if (!wanted.fWeight.empty() && dict.FindField(wanted.fWeight) < 0) {
        throw HostError(
            LocatedMessage(wanted.fPath, 0, "unknown weight field '" + wanted.fWeight + "'"));
    }
    if (dict.GetNRows() == 0) {
        throw HostError(LocatedMessage(wanted.fPath, 0, "the file has a header but no data rows"));
    }
    std::vector<std::string> fields = FieldsToFit(wanted, dict);
    if (fields.empty()) {
        throw HostError(LocatedMessage(wanted.fPath, 0, "there is no field to fit"));
    }
    return FitData{layout, std::move(dict), std::move(fields)};
}

std::unique_ptr<FormulaModel> LoadPlanModel(const FitPlanRequest& wanted,
                                            const std::vector<std::string>& fields) {
    if (wanted.fModelPath.empty()) {
        return nullptr;
    }
    auto model = std::make_unique<FormulaModel>(FormulaModel::Load(wanted.fModelPath));
    std::vector<std::string> inputs = fields;
    for (const FixedValue& f : wanted.fvFixed) {
        inputs.push_back(f.fName);
    }
    const std::string problem = model->CheckInputs(inputs);
    if (!problem.empty()) {
        throw HostError(problem + "; the plan's inputs are the fitted fields and the --fixed "
                                  "inputs");
    }
    const auto& targets = model->GetTargets();
    for (const std::string& name : wanted.fvTargets) {
        if (std::none_of(targets.begin(), targets.end(),
                         [&](const FormulaTarget& t) { return t.fName == name; })) {
            throw HostError(
                LocatedMessage(wanted.fModelPath, 0,
                               "--targets names '" + name + "', which the model does not define"));
        }
    }
    return model;
}

} // namespace MCHost
