// Plans shared by the plan file tests: a rich plan with every kind of element the file holds,
// the path of the example plan shipped under examples/plans, fitting results built by hand,
// and a written document parsed again with lookups by element path.
#pragma once

#include "distribution_fitting/dfcoutputstats.h"
#include "mccommon/mcmv.h"
#include "mcxml/mcxml.h"
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/spcsettings.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMNamedNodeMap.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace planfile_test {

using namespace MCMCSP_800;
using namespace MCSPConst;
using MCCommon_800::MCMV;
using MCXML_800::IMCVariable;
using xercesc::DOMElement;

inline SPCSettings::ModelFileTarget Target(const std::string& name, MeasureLevel level) {
    SPCSettings::ModelFileTarget target;
    target.fName = name;
    target.fMeasurementLevel = level;
    return target;
}

//! A simulated input with one distribution per parameter list in `sets`, each list holding
//! the values of `names` in order.
inline SimInputSpecs ParamInput(const std::string& name, bool manual, DistType type,
                                const std::vector<std::string>& names,
                                const std::vector<std::vector<double>>& sets) {
    SimInputSpecs input(manual);
    input.SetVarName(name);
    for (const std::vector<double>& values : sets) {
        DistInfoElem* dist =
            input.GetDistribution(static_cast<std::size_t>(input.AddDistribution(type)));
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(dist->AddParameter(names[i], values[i])) << name << " " << names[i];
        }
    }
    return input;
}

//! An input with one distribution of `type` whose parameters are the lists `params`.
inline SimInputSpecs
ListInput(const std::string& name, bool manual, DistType type,
          const std::vector<std::pair<const char*, std::vector<double>>>& params) {
    SimInputSpecs input(manual);
    input.SetVarName(name);
    DistInfoElem* dist =
        input.GetDistribution(static_cast<std::size_t>(input.AddDistribution(type)));
    for (const auto& [param, values] : params) {
        EXPECT_TRUE(dist->AddParameter(param, values)) << name << " " << param;
    }
    return input;
}

//! A Categorical input with one distribution per probability list.
inline SimInputSpecs CategoricalInput(const std::string& name, const std::vector<std::string>& cats,
                                      const std::vector<std::vector<double>>& probSets) {
    SimInputSpecs input(true);
    input.SetVarName(name);
    input.SetVarLevel(kLevelCategorical);
    input.SetValueType(IMCVariable::kStringStorage);
    for (const std::vector<double>& probs : probSets) {
        DistInfoElem* dist = input.GetDistribution(
            static_cast<std::size_t>(input.AddDistribution(kDistCategorical)));
        EXPECT_TRUE(dist->AddParameter("cats", cats));
        EXPECT_TRUE(dist->AddParameter("probs", probs));
    }
    return input;
}

//! Values of parameter `i` of distribution `d` of `input`, as numbers or texts.
template <typename T = double>
std::vector<T> Values(const SimInputSpecs& input, std::size_t d, std::size_t i) {
    std::string name;
    std::vector<T> values;
    input.GetDistribution(d)->GetParameterNameValue(i, name, values);
    return values;
}

//! The labels of all distributions of `input`.
inline std::vector<std::string> Labels(const SimInputSpecs& input) {
    std::vector<std::string> labels;
    for (std::size_t d = 0; d < input.GetDistElementSize(); ++d) {
        labels.push_back(input.GetDistribution(d)->GetLabel());
    }
    return labels;
}

// Every kind of element of the plan file (every storage word, a missing probability; a numeric
// fixed field, a mean criterion and a categorical field's labels are in the shipped example),
// with the
// points that do not survive a write and a read: a target and a field of level 0, a field of
// storage 0, a Negative binomial whose type is neither 1.0 nor 2.0, and run and autofit settings
// that the file does not carry.
inline SPCSettings RichPlan() {
    SPCSettings plan;

    SPCSettings::ModelFileTarget profit = Target("profit", kLevelContinuous);
    profit.fMapName = "profit_pred";
    profit.fOutputFormat = "F8.2";
    profit.fComment = "net profit <after tax> & fees";
    profit.fbHasTargetFilter = true;
    profit.fFilterLow = 0.0;
    profit.fbIncludeLow = false;
    profit.fFilterHigh = 1e6;
    SPCSettings::ModelFileTarget risk = Target("risk", kLevelCategorical);
    risk.fbExcludeFromOutput = true;
    SPCSettings::ModelFileTarget grade = Target("grade", kLevelOrdinal);
    grade.fbHasTargetFilter = true;
    grade.fFilterHigh = 4.5;
    grade.fbIncludeHigh = false;
    plan.SetModel("models/profit.xml", false);
    plan.AddModelTarget(profit);
    plan.AddModelTarget(risk);
    plan.AddModelTarget(Target("score", kLevelUnknown));
    plan.AddModelTarget(grade);
    SPCSettings::ModelFileElem custom;
    custom.fFilePath = "models/custom model.xml";
    custom.fbCustomModel = true;
    SPCSettings::ModelFileTarget alt = Target("alt", kLevelContinuous);
    alt.fbHasTargetFilter = true; // a filter without bounds
    custom.fvTargets.push_back(alt);
    plan.AddModelFileInfo(custom);

    SimInputSpecs price =
        ParamInput("price", true, kDistNormal, {"mean", "stddev"}, {{25.0, 2.5}, {30.0, 0.1}});
    price.SetVarLevel(kLevelContinuous);
    price.SetValueType(IMCVariable::kIntegerStorage);
    price.SetMapVarName("unit_price");
    price.SetMinimum(0.0);
    price.SetOutputFormat("F6.2");
    price.SetLocked(false);
    price.SetAssociatTargetNames({"profit", "risk"});
    price.SetValueLabels(std::vector<double>{0.0, 99.5}, {"free", "top price"});
    plan.AddSimulationInput(price);

    SimInputSpecs demand = ParamInput("demand", false, kDistTriangular, {"min", "max", "mode"},
                                      {{800.0, 1500.0, 1000.0}});
    demand.SetValueType(IMCVariable::kNoStorage);
    demand.SetMaximum(2000.0);
    demand.SetOutput(false);
    EXPECT_TRUE(demand.SetDefaultAutofit(kLevelContinuous));
    plan.AddSimulationInput(demand);

    plan.AddSimulationInput(
        CategoricalInput("region", {"north", "south", "west"}, {{0.4, 0.35, 0.25}}));
    plan.AddSimulationInput(CategoricalInput("segment", {"a", "b"}, {{0.2, 0.8}, {0.5, 0.5}}));

    SimInputSpecs bins =
        ListInput("bins", true, kDistUserRanges,
                  {{"min", {0.0, 10.0}}, {"max", {10.0, 20.0}}, {"probs", {0.4, 0.6}}});
    bins.SetVarLevel(kLevelContinuous);
    bins.SetValueType(IMCVariable::kDateStorage);
    plan.AddSimulationInput(bins);

    SimInputSpecs hist(false);
    hist.SetVarName("hist");
    hist.SetVarLevel(kLevelContinuous);
    hist.SetRequireAutofitting(false);
    hist.SetValueType(IMCVariable::kTimeStorage);
    DistInfoElem* empirical =
        hist.GetDistribution(static_cast<std::size_t>(hist.AddDistribution(kDistEmpirical)));
    EXPECT_TRUE(empirical->AddParameter("min", 0.0));
    EXPECT_TRUE(empirical->AddParameter("max", 100.0));
    EXPECT_TRUE(empirical->AddParameter("stddev", MCMV::Missing())); // the scalar form allows it
    EXPECT_TRUE(empirical->AddParameter("probs", std::vector<double>{0.1, MCMV::Missing(), 0.9}));
    plan.AddSimulationInput(hist);

    SimInputSpecs claims = ParamInput("claims", true, kDistNegbinomial, {"thresh", "prob", "type"},
                                      {{3.0, 0.4, 3.0}, {5.0, 0.25, 3.0}});
    claims.SetVarLevel(kLevelOrdinal);
    claims.SetValueType(IMCVariable::kTimestampStorage);
    plan.AddSimulationInput(claims);

    plan.AddFixedInput("channel", std::vector<std::string>{"web", "store & co"}, "");
    plan.SetFixedInputAssociatedTargets("channel", {"profit"});
    plan.GetFixedInput("channel")->SetLocked(true);
    plan.GetFixedInput("channel")->SetValueLabels(std::vector<std::string>{"web"}, {"Online"});

    plan.SetCorrMatrixCell("demand", "price", -0.35);
    plan.SetCorrMatrixCell("claims", "price", 0.1 + 0.2); // needs all 17 digits
    plan.SetCorrMatrixCell("claims", "demand", MCMV::Missing());
    plan.SetCorrLocked(true);

    plan.SetCrstabsFactors({"region", "segment"});
    plan.SetCrstabsMatrix({{"north", "a"}, {"south", "b"}, {"west", "a"}});
    plan.SetCrstabsProbs({0.5, 0.3, 0.2});

    plan.SetStopCriteriaTails("profit", 500.0, kSideLeft, kTailPercentile, 100);
    plan.SetStopCriteriaTails("grade", 4.0, kSideRight, kTailValue, 25);
    plan.SetMaxCases(5000);

    // Not in the file.
    plan.SetSeed(42.0);
    plan.SetUseRandomSeed(false);
    plan.SetAutoFitNCases(1000);
    plan.SetAutoFitType(kKolmogorovSmirnov);
    plan.SetAutoFitMaxIterations(50);
    plan.SetBins(20);
    return plan;
}

//! Path of the example plan in the source tree.
inline std::string ExamplePlanPath() {
    return std::string(MCSIM_TEST_DIR) + "/../examples/plans/profit_plan.xml";
}

//! Writes `plan`, failing the test when the writer fails.
inline std::string Written(const SPCSettings& plan) {
    MCPlanXMLHandler handler;
    std::string text;
    EXPECT_TRUE(handler.WritePlanFile(text, &plan));
    return text;
}

//! Fitting results built by hand: scale covariates and categorical factors registered in order,
//! the results made on first use. The host variables and the settings live as long as the
//! results, which refer to them.
class HandFit {
public:
    void AddCovariate(const char* name, const std::vector<DistType>& candidates,
                      MeasureLevel level = kLevelContinuous, bool corrOnly = false) {
        EXPECT_GT(fSettings.AddCovariate(fVars.Size(), candidates, level, corrOnly), 0) << name;
        fVars.Add(std::make_unique<MCXML_800::MCScaleVar>(name));
    }
    void AddFactor(const char* name, const std::vector<std::string>& cats) {
        EXPECT_GT(fSettings.AddFactor(fVars.Size(), static_cast<int>(cats.size()),
                                      {kDistCategorical}, kLevelCategorical, false),
                  0)
            << name;
        fVars.Add(std::make_unique<MCXML_800::MCCatVar>(name, MCXML_800::MCCatNumEncoder(cats)));
    }
    DFCSettings& Settings() { return fSettings; }
    DFCOutputStats& Results() {
        if (!fpResults) {
            fpResults = std::make_unique<DFCOutputStats>(fSettings, fVars);
        }
        return *fpResults;
    }
    DFCOutputStats::DFCVarDistInfo& Covariate(std::size_t i) {
        return Results().GetCovarDistInfo()[i];
    }
    DFCOutputStats::DFCVarDistInfo& Factor(std::size_t i) {
        return Results().GetFactorDistInfo()[i];
    }

private:
    MCXML_800::MCVarList fVars;
    DFCSettings fSettings;
    std::unique_ptr<DFCOutputStats> fpResults;
};

//! The attributes of `element` as "name=value" in name order; "<none>" without an element.
inline std::string AttrsOf(const DOMElement* element) {
    if (element == nullptr) {
        return "<none>";
    }
    std::vector<std::string> entries;
    const xercesc::DOMNamedNodeMap* map = element->getAttributes();
    for (XMLSize_t i = 0; map != nullptr && i < map->getLength(); ++i) {
        entries.push_back(MCXML_800::ToUTF8(map->item(i)->getNodeName()) + "=" +
                          MCXML_800::ToUTF8(map->item(i)->getNodeValue()));
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) {
        text += (text.empty() ? "" : " ") + entry;
    }
    return text;
}

//! `element` and everything below it in one line: the tag, its attributes in parentheses, its
//! child elements in brackets.
inline std::string TreeOf(const DOMElement* element) {
    if (element == nullptr) {
        return "<none>";
    }
    const std::string attrs = AttrsOf(element);
    std::string text = MCXML_800::ToUTF8(element->getTagName());
    text += attrs.empty() ? "" : "(" + attrs + ")";
    std::string children;
    for (const DOMElement* child = MCXML_800::GetFirstChildElmt(element); child != nullptr;
         child = MCXML_800::GetNextSiblingElmt(child)) {
        children += (children.empty() ? "" : " ") + TreeOf(child);
    }
    return children.empty() ? text : text + "[" + children + "]";
}

//! A written document parsed again, with lookups by element path.
class WrittenDoc {
public:
    explicit WrittenDoc(const std::string& text) {
        EXPECT_TRUE(fParser.ParseToDOM(text)) << fParser.GetErrorMessage();
    }

    const DOMElement* Root() const {
        return fParser.GetDocument() ? fParser.GetDocument()->getDocumentElement() : nullptr;
    }

    //! The element at `path`, "A/B[2]/C" style (0-based indices, 0 when left out).
    const DOMElement* At(const std::string& path) const {
        const DOMElement* element = Root();
        std::size_t start = 0;
        while (element != nullptr && start < path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            std::string step = path.substr(start, end - start);
            int index = 0;
            const std::size_t bracket = step.find('[');
            if (bracket != std::string::npos) {
                index = std::stoi(step.substr(bracket + 1));
                step = step.substr(0, bracket);
            }
            element = MCXML_800::GetFirstChildElmt(element, step);
            for (int i = 0; i < index && element != nullptr; ++i) {
                element = MCXML_800::GetNextSiblingElmt(element, step);
            }
            start = end + 1;
        }
        return element;
    }

    std::string Attrs(const std::string& path) const { return AttrsOf(At(path)); }
    std::string Tree(const std::string& path) const { return TreeOf(At(path)); }

    //! Names of the child elements of the element at `path`, blank-separated.
    std::string Children(const std::string& path) const {
        std::string text;
        const DOMElement* element = At(path);
        for (const DOMElement* child = element ? MCXML_800::GetFirstChildElmt(element) : nullptr;
             child != nullptr; child = MCXML_800::GetNextSiblingElmt(child)) {
            text += (text.empty() ? "" : " ") + MCXML_800::ToUTF8(child->getTagName());
        }
        return text;
    }

private:
    MCXML_800::MCXMLReadWrite fParser;
};

} // namespace planfile_test
