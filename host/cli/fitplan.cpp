// The write stage of `mcsim fit`: the simulation plan of the fitted fields (with the model,
// its targets and the fixed inputs), the fitting statistics document and the JSON and HTML
// documents, put in place together or not at all.
#include "cli/fitstages.h"
#include "common/atomicfile.h"
#include "common/hosterror.h"
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/spcsettings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace MCHost {

using MCMCSP_800::DFCOutputStats;
using MCMCSP_800::SPCSettings;
using namespace MCSPConst;

namespace {

//! The model path as the plan records it: relative to the plan's folder when possible, so the
//! two files can move together.
std::string ModelPathForPlan(const std::string& modelPath, const std::string& planPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path planDir = fs::absolute(fs::path(planPath), ec).parent_path();
    const fs::path model = fs::absolute(fs::path(modelPath), ec);
    if (ec) {
        return modelPath;
    }
    const fs::path relative = model.lexically_relative(planDir);
    return relative.empty() ? model.string() : relative.generic_string();
}

//! Whether `results` hold a best distribution of field `name`: the plan can only simulate a
//! field that has one.
bool HasBestFit(const DFCOutputStats& results, const std::string& name) {
    for (const auto* infos : {&results.GetCovarDistInfo(), &results.GetFactorDistInfo()}) {
        for (const DFCOutputStats::DFCVarDistInfo& info : *infos) {
            if (info.fFittedVarName == name) {
                return info.fDistBestType != kDistUnknown;
            }
        }
    }
    return false;
}

//! The fields of `fields` that `results` give a distribution. A field without one is left
//! out with a note on `err` (the plan reader refuses a simulated field without a
//! distribution, so such a plan could be written but never simulated); its correlations go
//! with it.
std::vector<std::string> FieldsWithFit(const std::vector<std::string>& fields,
                                       const DFCOutputStats& results, std::ostream& err) {
    std::vector<std::string> kept;
    for (const std::string& name : fields) {
        if (HasBestFit(results, name)) {
            kept.push_back(name);
        } else {
            err << "mcsim: note: no distribution could be fitted to field '" << name
                << "'; the plan leaves it out\n";
        }
    }
    if (kept.empty()) {
        throw HostError("no distribution could be fitted to any field; no plan is written");
    }
    return kept;
}

//! Refuses a --fixed input that is a fitted field or named twice.
void CheckFixedInputs(const std::vector<FixedValue>& fixed,
                      const std::vector<std::string>& fields) {
    std::vector<std::string> names = fields;
    for (const FixedValue& f : fixed) {
        if (std::find(names.begin(), names.end(), f.fName) != names.end()) {
            throw HostError("--fixed " + f.fName + ": the field is already a simulated input");
        }
        names.push_back(f.fName);
    }
}

//! Records the model file and the targets the plan keeps of it.
void AddModel(const FitPlanRequest& wanted, const FormulaModel& model, SPCSettings& plan) {
    plan.SetModel(ModelPathForPlan(wanted.fModelPath, wanted.fPlanPath), false);
    for (const FormulaTarget& t : model.GetTargets()) {
        if (!wanted.fvTargets.empty() && std::find(wanted.fvTargets.begin(), wanted.fvTargets.end(),
                                                 t.fName) == wanted.fvTargets.end()) {
            continue;
        }
        SPCSettings::ModelFileTarget target;
        target.fName = t.fName;
        target.fMeasurementLevel = t.fbCategorical ? kLevelCategorical : kLevelContinuous;
        plan.AddModelTarget(target);
    }
}

//! The plan of the fitted fields that have a distribution in `results`, with the model file
//! and its targets and the fixed inputs.
SPCSettings BuildPlan(const FitPlanRequest& wanted, const DataDictionary& dict,
                      const std::vector<std::string>& fields, const DFCOutputStats& results,
                      const FormulaModel* model, std::ostream& err) {
    CheckFixedInputs(wanted.fvFixed, fields);
    SPCSettings plan;
    for (const std::string& name : FieldsWithFit(fields, results, err)) {
        const DataField& field = dict.GetFields()[static_cast<std::size_t>(dict.FindField(name))];
        MCMCSP_800::SimInputSpecs input(false);
        input.SetVarName(name);
        input.SetVarLevel(field.fLevel);
        input.SetValueType(field.fbText ? MCXML_800::IMCVariable::kStringStorage
                                        : MCXML_800::IMCVariable::kNumericStorage);
        static_cast<void>(input.SetDefaultAutofit());
        plan.AddSimulationInput(input);
    }
    for (const FixedValue& f : wanted.fvFixed) {
        plan.AddFixedInput(f.fName, std::vector<double>{f.fValue}, "");
    }
    plan.SetAutoFitNCases(wanted.fCases);
    plan.SetAutoFitType(wanted.fTest == "ks" ? kKolmogorovSmirnov : kAndersonDarling);
    plan.SetBins(wanted.fBins);
    plan.SetDFCOutput(results);
    for (const MCMCSP_800::SimInputSpecs& input : plan.GetSimulationInput()) {
        if (input.GetDistElementSize() == 0) {
            throw HostError("field '" + input.GetVarName() +
                            "' has a best fit that the plan cannot take; no plan is written");
        }
    }
    if (model) {
        AddModel(wanted, *model, plan);
    }
    return plan;
}

//! The text of each file asked for, in the order they are put in place.
std::vector<std::pair<std::string, std::string>> FileTexts(const FitPlanRequest& wanted,
                                                           const FitOutputPaths& paths,
                                                           const FitOutputs& outputs,
                                                           std::ostream& err) {
    MCMCSP_800::MCPlanXMLHandler handler;
    std::string planXml;
    if (!paths.fPlan.empty()) {
        const SPCSettings plan = BuildPlan(wanted, outputs.fData.fDict, outputs.fData.fvFields,
                                           outputs.fChosen, outputs.fpModel, err);
        if (!handler.WritePlanFile(planXml, &plan)) {
            throw HostError(
                LocatedMessage(paths.fPlan, 0, "the plan could not be turned into XML"));
        }
    }
    std::string statsXml;
    if (!paths.fStats.empty() && !handler.WriteFittingOutStats(statsXml, &outputs.fResults)) {
        throw HostError(
            LocatedMessage(paths.fStats, 0, "the fitting statistics could not be turned into XML"));
    }
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [path, text] :
         {std::pair<const std::string*, const std::string*>{&paths.fPlan, &planXml},
          {&paths.fStats, &statsXml},
          {&paths.fJson, &outputs.fDocuments.fJson},
          {&paths.fReport, &outputs.fDocuments.fHtml}}) {
        if (!path->empty()) {
            texts.emplace_back(*path, *text);
        }
    }
    return texts;
}

} // namespace

bool WriteFitOutputs(const FitPlanRequest& plan, const FitOutputPaths& paths,
                     const FitOutputs& outputs, InterruptWatcher& interrupt, std::ostream& out,
                     std::ostream& err) {
    std::vector<std::unique_ptr<AtomicFileWriter>> writers;
    for (const auto& [path, text] : FileTexts(plan, paths, outputs, err)) {
        writers.push_back(std::make_unique<AtomicFileWriter>(path));
        if (!writers.back()->IsOpen()) {
            throw HostError(writers.back()->GetError());
        }
        writers.back()->GetStream() << text;
    }
    OutputCommitScope commits;
    if (interrupt.IsCancelled()) {
        return false;
    }
    interrupt.Finish();
    for (std::size_t i = 0; i < writers.size(); ++i) {
        if (!writers[i]->Commit()) {
            // The files go in together or not at all.
            for (std::size_t k = 0; k < i; ++k) {
                std::remove(writers[k]->GetPath().c_str());
            }
            throw HostError(writers[i]->GetError());
        }
    }
    if (!paths.fPlan.empty()) {
        out << "\nplan written to " << paths.fPlan << "\n";
    }
    if (!paths.fStats.empty()) {
        out << "fitting statistics written to " << paths.fStats << "\n";
    }
    if (!paths.fJson.empty()) {
        out << "results written to " << paths.fJson << "\n";
    }
    if (!paths.fReport.empty()) {
        out << "report written to " << paths.fReport << "\n";
    }
    return true;
}

} // namespace MCHost
