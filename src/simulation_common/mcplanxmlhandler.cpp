// The plan file writer, the serialisation step and the handler's construction. The fitting
// statistics writer is in mcplanxmlfitstats.cpp, the reader in mcplanxmlreader.cpp.
#include "simulation_common/mcplanxmlhandler.h"

#include "mccommon/mcmv.h"
#include "mcxml/mcxmldocument.h"
#include "mcxml/mcxmlutil.h"
#include "simulation_common/mcplanxmlwriting.h"

#include <xercesc/dom/DOMProcessingInstruction.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

namespace MCMCSP_800 {

using namespace MCSPConst;
using MCCommon_800::MCMV;
using MCXML_800::InsertElement;
using MCXML_800::ToUTF16;
using MCXML_800::UTF16String;
using xercesc::DOMElement;
using namespace PlanXMLWrite;

namespace {

//! Namespace of the plan file; its path part is fixed by the format.
constexpr char kPlanNamespace[] = "http://xml.mcsim.org/software/analytics/Norvane/xml/simulation";
//! The W3C XML Schema instance namespace.
constexpr char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
//! File name of the plan schema, relative to the plan namespace.
constexpr char kPlanSchemaFile[] = "/simulationplan.xsd";
//! Version written on the root and on Application.
constexpr char kPlanVersion[] = "21.0.0.0";
constexpr char kApplicationName[] = "Tessary Norvane Statistics";
constexpr char kCopyright[] = "Copyright (C) 2026 the mcsim developers. All rights reserved.";

//! True when every character of `text` is one XML 1.0 can carry (section 2.2); a text node,
//! unlike an attribute, is not checked when it is made or written.
bool IsXMLText(const UTF16String& text) {
    // Each UTF-16 unit is checked on its own, except that a high surrogate (0xD800 to 0xDBFF)
    // directly followed by a low surrogate (0xDC00 to 0xDFFF) is taken as one character and both
    // units are skipped; one character outside the Basic Multilingual Plane is stored as such a
    // pair.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const XMLCh c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (!xercesc::XMLChar1_0::isXMLChar(c)) {
            // One unwritable unit rejects the whole text; the caller then throws instead of
            // writing a partial comment.
            return false;
        }
    }
    return true;
}

// Any level other than categorical or ordinal, including a value outside the enum, is written as
// "continuous".
const char* LevelWord(MeasureLevel level) {
    switch (level) {
    case kLevelCategorical:
        return "categorical";
    case kLevelOrdinal:
        return "ordinal";
    default:
        return "continuous";
    }
}

//! Word of a value storage code (the host's codes: 1 integer, 2 numeric, 3 string, 4 date,
//! 5 time, 6 timestamp).
const char* StorageWord(int storage) {
    // Any code not listed, including 2 for numeric, falls through to "double", so every non-text
    // storage code except these four is written as a double.
    switch (storage) {
    case 3:
        return "string";
    case 1:
        return "integer";
    case 5:
        return "time";
    case 4:
        return "date";
    case 6:
        return "timestamp";
    default:
        return "double";
    }
}

// Compares by content rather than by pointer, so a "string" word from anywhere matches and not
// just the literal StorageWord returns.
bool IsStringWord(const char* word) {
    return std::string(word) == "string";
}

// Only the percent unit gets its own word; every other unit is written as "value".
const char* UnitWord(UnitType unit) {
    return unit == kUnitPercent ? "percent" : "value";
}
// Only the left side gets its own word; every other side is written as "right".
const char* SideWord(SideType side) {
    return side == kSideLeft ? "left" : "right";
}
// Only the percentile tail type gets its own word; every other type is written as "value".
const char* TailWord(TailType type) {
    return type == kTailPercentile ? "percentile" : "value";
}

//! The Negative binomial counts trials exactly when its "type" parameter is 1.0.
const char* NegBinTypeWord(double type) {
    // The comparison is exact: 1.0 gives "trials", while 2.0, 0.99 or a missing value all give
    // "failures".
    return type == 1.0 ? "trials" : "failures";
}

//! `ValueLabels` of a field whose storage word is `storageWord`, when it has labelled values
//! of that kind.
void AddValueLabels(DOMElement* field, const MCValueLabels& labelled, const char* storageWord) {
    // The labels come back in one call together with either the text values or the numeric values,
    // picked by the field's storage word.
    std::vector<std::string> labels;
    std::vector<std::string> texts;
    std::vector<double> numbers;
    const bool isString = IsStringWord(storageWord);
    if (isString) {
        labelled.GetValueLabels(texts, labels);
    } else {
        labelled.GetValueLabels(numbers, labels);
    }
    // The count follows the values and not the labels, so a value without a label is still
    // written, with an empty displayValue.
    const std::size_t n = isString ? texts.size() : numbers.size();
    // With no labelled values no empty ValueLabels element is written at all.
    if (n == 0) {
        return;
    }
    DOMElement* valueLabels = NewElement(field, "ValueLabels");
    for (std::size_t i = 0; i < n; ++i) {
        // The first argument only supplies the owner document; the element is appended to
        // valueLabels below, not to field.
        DOMElement* valueLabel = NewElement(field, "ValueLabel");
        if (isString) {
            Put(valueLabel, "value", texts[i]);
        } else {
            Put(valueLabel, "value", numbers[i]);
        }
        // Numeric and text values share one label list; a list set for the other kind may
        // be shorter.
        Put(valueLabel, "displayValue", i < labels.size() ? labels[i] : std::string());
        Append(valueLabels, valueLabel);
    }
    // ValueLabels is appended after the field's other children, so it comes last within the field.
    Append(field, valueLabels);
}

//! One `AssociatedTarget` per name.
void AddAssociatedTargets(DOMElement* field, const std::vector<std::string>& names) {
    // Written in the given order; duplicate names give duplicate elements and an empty list writes
    // nothing.
    for (const std::string& name : names) {
        DOMElement* target = NewElement(field, "AssociatedTarget");
        Put(target, "name", name);
        Append(field, target);
    }
}

//! `AutofitDistList` with one `DistName` per name, when there are names.
void AddAutofitDistList(DOMElement* field, const std::vector<std::string>& names) {
    if (names.empty()) {
        return;
    }
    DOMElement* list = NewElement(field, "AutofitDistList");
    for (const std::string& name : names) {
        // Created through field's document but appended to the list, which is itself appended
        // last.
        DOMElement* distName = NewElement(field, "DistName");
        Put(distName, "name", name);
        Append(list, distName);
    }
    Append(field, list);
}

//! Probabilities of a list distribution laid out for writing: row i holds the probability of
//! category (or interval) i in each distribution, 0 where a distribution lacks it.
std::vector<std::vector<double>> ProbabilityTable(const SimInputSpecs& input, DistType type,
                                                  std::size_t probsParam, std::size_t nRows) {
    // There is one column per distribution of the field, including distributions of another type,
    // whose columns stay all 0.
    const std::size_t nDists = input.GetDistElementSize();
    std::vector<std::vector<double>> table(nRows, std::vector<double>(nDists, 0.0));
    std::string name;
    std::vector<double> probs;
    for (std::size_t k = 0; k < nDists; ++k) {
        const DistInfoElem* dist = input.GetDistribution(k);
        // A null or differently typed distribution is skipped, so its column keeps its zero fill.
        if (dist == nullptr || dist->GetDistType() != type) {
            continue;
        }
        dist->GetParameterNameValue(probsParam, name, probs);
        // Both bounds are checked: with nRows 3, a distribution with only 2 probabilities leaves
        // row 2 at 0 in its column, and extra probabilities beyond nRows are dropped.
        for (std::size_t i = 0; i < nRows && i < probs.size(); ++i) {
            table[i][k] = probs[i];
        }
    }
    return table;
}

//! One `Probability` child of `parent` per value, as numbers.
void AddProbabilities(DOMElement* parent, const std::vector<double>& values) {
    // The order of values is kept, so the k-th Probability of a row belongs to distribution k.
    for (const double value : values) {
        DOMElement* probability = NewElement(parent, "Probability");
        Put(probability, "value", value);
        Append(parent, probability);
    }
}

//! The plan's root: its namespaces, version and time stamp, and its Header. False when the
//! version or time stamp cannot be set or the Header not appended.
bool StartPlanRoot(DOMElement* root) {
    // The namespace declarations are plain attributes of a root made without namespace.
    const std::string planNamespace = kPlanNamespace;
    // The default namespace, the xsi prefix and the schema location are set as ordinary
    // attributes, so they only appear in the serialised text and do not change the element's own
    // namespace.
    root->setAttribute(ToUTF16("xmlns").c_str(), ToUTF16(planNamespace).c_str());
    root->setAttribute(ToUTF16("xmlns:xsi").c_str(), ToUTF16(kSchemaInstanceNamespace).c_str());
    // schemaLocation holds a pair separated by one space: the namespace, then the schema file path
    // appended to that same namespace.
    root->setAttribute(ToUTF16("xsi:schemaLocation").c_str(),
                       ToUTF16(planNamespace + " " + planNamespace + kPlanSchemaFile).c_str());
    // The time stamp is taken at write time, so two writes of the same plan differ in this
    // attribute.
    if (!MCXML_800::SetAttribute(root, "version", std::string(kPlanVersion)) ||
        !MCXML_800::SetAttribute(root, "autofitTimeStamp", MCPlanXMLHandler::GetCurrentTime())) {
        return false;
    }
    DOMElement* header = NewElement(root, "Header");
    Put(header, "copyright", kCopyright);
    // Created from root only for its document; it becomes a child of Header, not of root.
    DOMElement* application = NewElement(root, "Application");
    Put(application, "name", kApplicationName);
    Put(application, "version", kPlanVersion);
    // Application is put into Header before Header is put into root; the && stops at the first
    // failed insertion.
    return InsertElement(header, application) && InsertElement(root, header);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

MCXMLDouble::MCXMLDouble(const XMLCh* text)
    : xercesc::XMLDouble(text, xercesc::XMLPlatformUtils::fgMemoryManager) {}

// Nothing to free; the Xerces base class releases its storage through the global memory manager
// given in the constructor.
MCXMLDouble::~MCXMLDouble() = default;

// Only this constructor copies a variable list, and it is the only one that sets fHasVarList to
// true.
MCPlanXMLHandler::MCPlanXMLHandler(const MCXML_800::MCVarList& vars, const std::string& tag,
                                   bool selectedFitOnly)
    : fSelectedFitOnly(selectedFitOnly), fTag(tag), fVarList(vars), fHasVarList(true) {}

// Leaves the variable list at its default and fHasVarList at its default value.
MCPlanXMLHandler::MCPlanXMLHandler(const std::string& tag, bool selectedFitOnly)
    : fSelectedFitOnly(selectedFitOnly), fTag(tag) {}

// Delegates with an empty tag and selectedFitOnly false.
MCPlanXMLHandler::MCPlanXMLHandler() : MCPlanXMLHandler(std::string(), false) {}

MCPlanXMLHandler::~MCPlanXMLHandler() = default;

// ---------------------------------------------------------------------------------------------
// Writing a plan

bool MCPlanXMLHandler::WritePlanFile(std::string& out, const SPCSettings* plan) {
    // The one catch site of the writer: XML and DOM exceptions of Xerces-C, allocation
    // failures and an attribute that could not be set all end the write with false.
    try {
        // A null plan is tested inside the try, so it ends in false just as an exception would.
        if (plan == nullptr) {
            return false;
        }
        // The root is made with no namespace URI; StartPlanRoot then writes the namespace
        // declarations as attributes.
        MCXML_800::DOMDocumentPtr doc = MCXML_800::CreateDocument("", "SimulationPlan");
        if (!doc) {
            return false;
        }
        // Xerces-C 3 sets the document's encoding through its output: the serialisation
        // step writes UTF-8 and names it in the XML declaration.
        DOMElement* root = doc->getDocumentElement();
        // The root must be started first, so Header is the first child and the sections follow in
        // the order tested below.
        if (!StartPlanRoot(root)) {
            return false;
        }
        // A section whose builder fails ends the write; one that cannot be appended is left
        // out (Settings excepted).
        const auto addSection = [root](const char* name, const auto& build) {
            // The section is made before the builder runs, so the builder fills a detached
            // element; a false from InsertElement is ignored and the section is just left out.
            DOMElement* section = NewElement(root, name);
            if (!build(section)) {
                return false;
            }
            static_cast<void>(InsertElement(root, section));
            return true;
        };
        const std::vector<SimInputSpecs>& simInputs = plan->GetSimulationInput();
        const std::vector<FixedInputSpecs>& fixedInputs = plan->GetFixedInput();
        // The cells straight from the plan's triangle: no list of cells with copies of names.
        CorrCellWriter cells(NewElement(root, "CorrCell"));
        // The matrix triangle is matched with the plan's list of correlated variables; the cell
        // count follows from them.
        cells.SetTriangle(plan->GetCorrVarList(), plan->GetCorrMatrix());
        // Each builder captures the plan by reference and only runs if its section is needed.
        const auto modelFiles = [&](DOMElement* e) { return CreateModelFilesEle(e, plan); };
        const auto simulatedFields = [&](DOMElement* e) {
            // The field count is written before the fields, so it counts every input even if a
            // field later fails to be inserted.
            PutCount(e, "numberOfFields", simInputs.size());
            return AddSimulatedFieldsEle(e, simInputs);
        };
        const auto fixedFields = [&](DOMElement* e) { return AddFixedFieldsEle(e, fixedInputs); };
        const auto corrMatrix = [&](DOMElement* e) {
            return AddCorrMetrixElement(e, cells.GetCellCount(), plan->GetCorrLocked());
        };
        const auto table = [&](DOMElement* e) {
            return AddCrossTabMetrixElement(e, plan->GetCrstabsFactors(), plan->GetCrstabsMatrix(),
                                            plan->GetCrstabsProbs());
        };
        // The || chain stops at the first failing builder: later sections are never built and the
        // write returns false. An empty source skips its section without failing.
        if ((!plan->GetModelFileInfo().empty() && !addSection("ModelFiles", modelFiles)) ||
            (!simInputs.empty() && !addSection("SimulatedFields", simulatedFields)) ||
            (!fixedInputs.empty() && !addSection("FixedFields", fixedFields)) ||
            (cells.GetCellCount() > 0 && !addSection("CorrMatrix", corrMatrix)) ||
            (!plan->GetCrstabsFactors().empty() && !addSection("ContingencyTable", table))) {
            return false;
        }
        // Settings is always written, even for a plan with no other section, and unlike the other
        // sections a failed insertion fails the whole write.
        DOMElement* settings = NewElement(root, "Settings");
        if (!AddSettingsEle(settings, plan) || !InsertElement(root, settings)) {
            return false;
        }
        // Splice works on the serialised text in out, so it has to run after WriteFromDOM; with
        // zero cells no CorrMatrix section was added and there is nothing to splice.
        return WriteFromDOM(out, doc.get()) && (cells.GetCellCount() == 0 || cells.Splice(out));
    } catch (...) {
        // Catches everything, including PlanWriteError thrown from the builders, so no exception
        // leaves the writer.
        return false;
    }
}

bool MCPlanXMLHandler::CreateModelFilesEle(DOMElement* modelFiles, const SPCSettings* plan) {
    // The file count and each file's target count are written before their children are built.
    const std::vector<SPCSettings::ModelFileElem>& files = plan->GetModelFileInfo();
    PutCount(modelFiles, "numberOfFiles", files.size());
    bool result = true;
    for (const SPCSettings::ModelFileElem& file : files) {
        DOMElement* modelFile = NewElement(modelFiles, "ModelFile");
        Put(modelFile, "file", file.fFilePath);
        PutCount(modelFile, "numberOfTargets", file.fvTargets.size());
        PutYesNo(modelFile, "customModels", file.fbCustomModel);
        for (const SPCSettings::ModelFileTarget& info : file.fvTargets) {
            DOMElement* target = NewElement(modelFile, "Target");
            // A target that cannot be built, for example one whose comment holds a character XML
            // cannot carry, throws; a false return ends the whole section at once.
            if (!AddTargetElement(target, info)) {
                return false;
            }
            if (!InsertElement(modelFile, target)) {
                break;
            }
        }
        // The file element is inserted after all its targets, and a failed insertion stops at this
        // file.
        result = InsertElement(modelFiles, modelFile);
        if (!result) {
            break;
        }
    }
    return result;
}

bool MCPlanXMLHandler::AddTargetElement(DOMElement* target,
                                        const SPCSettings::ModelFileTarget& info) {
    Put(target, "name", info.fName);
    // Optional strings are written only when not empty, so an empty mapped name and an absent one
    // read back the same.
    if (!info.fMapName.empty()) {
        Put(target, "mappedName", info.fMapName);
    }
    Put(target, "measurementLevel", LevelWord(info.fMeasurementLevel));
    PutYesNo(target, "excludeFromOutput", info.fbExcludeFromOutput);
    if (!info.fOutputFormat.empty()) {
        Put(target, "outputFormat", info.fOutputFormat);
    }
    bool result = true;
    if (info.fbHasTargetFilter) {
        // A bound at the extreme finite double means "no bound" and is not written.
        DOMElement* filter = NewElement(target, "TargetFilter");
        // lowest() is the most negative finite double, not negative infinity; only exactly that
        // value counts as an open lower bound.
        if (info.fFilterLow != std::numeric_limits<double>::lowest()) {
            Put(filter, "low", info.fFilterLow);
            // The inclusive flag is only written with its bound, so an open side has neither
            // attribute.
            PutYesNo(filter, "includeLow", info.fbIncludeLow);
        }
        if (info.fFilterHigh != std::numeric_limits<double>::max()) {
            Put(filter, "high", info.fFilterHigh);
            PutYesNo(filter, "includeHigh", info.fbIncludeHigh);
        }
        result = InsertElement(target, filter);
    }
    if (!info.fComment.empty()) {
        const UTF16String text = ToUTF16(info.fComment);
        // Attributes are checked by Xerces when they are set, but this text node is not, so the
        // check has to happen here before the node is made.
        if (!IsXMLText(text)) {
            // Thrown rather than returned so the catch in WritePlanFile ends the whole write.
            throw PlanWriteError("comment not writable");
        }
        DOMElement* comment = NewElement(target, "Comment");
        // The text goes in as a child text node, not an attribute, so line breaks in the comment
        // are kept.
        comment->appendChild(target->getOwnerDocument()->createTextNode(text.c_str()));
        result = InsertElement(target, comment);
    }
    return result;
}

bool MCPlanXMLHandler::AddSimulatedFieldsEle(DOMElement* simulatedFields,
                                             const std::vector<SimInputSpecs>& inputs) {
    for (const SimInputSpecs& input : inputs) {
        DOMElement* field = NewElement(simulatedFields, "SimulatedField");
        // The storage word is worked out once and used both for valueType and for choosing text or
        // numeric value labels.
        const char* storageWord = StorageWord(static_cast<int>(input.GetValueType()));
        Put(field, "name", input.GetVarName());
        Put(field, "measurementLevel", LevelWord(input.GetMeasurementLevel()));
        Put(field, "valueType", storageWord);
        if (!input.GetMapVarName().empty()) {
            Put(field, "mappedName", input.GetMapVarName());
        }
        // Only bounds the input reports as present are written; there is no placeholder for an
        // absent one.
        if (input.HasMinimum()) {
            Put(field, "min", input.GetMinimum());
        }
        if (input.HasMaximum()) {
            Put(field, "max", input.GetMaximum());
        }
        PutYesNo(field, "locked", input.IsLocked());
        PutYesNo(field, "autofitted", input.IsAutofit());
        // The attribute is inverted: an input with output on is written excludeFromOutput no.
        PutYesNo(field, "excludeFromOutput", !input.GetOutput());
        if (!input.GetOutputFormat().empty()) {
            Put(field, "outputFormat", input.GetOutputFormat());
        }
        PutCount(field, "numberOfTargets", input.GetAssociatTargetNames().size());

        if (input.GetDistElementSize() > 0) {
            // Distribution 0 alone picks the element name and the writer for all distributions of
            // the field.
            const DistType type = input.GetDistribution(0)->GetDistType();
            DOMElement* dist = NewElement(field, DistType2EleString(type));
            switch (type) {
            case kDistCategorical:
                // The result is discarded: a field whose first distribution is null keeps an empty
                // distribution element and the plan is still written.
                static_cast<void>(AddCategoricalDist(dist, input));
                break;
            case kDistUserRanges:
                // Unequal bound lists leave only numberOfIntervals; the plan is still written.
                static_cast<void>(AddUserRangeDist(dist, input));
                break;
            case kDistEmpirical:
                // The Empirical and parameter writers throw on an attribute that cannot be set,
                // which ends the whole plan write.
                AddEmpiricalDist(dist, input);
                break;
            default:
                AddParameterSets(dist, input);
                break;
            }
            // The child order is fixed here: distribution, associated targets, autofit list, value
            // labels.
            Append(field, dist);
        }

        AddAssociatedTargets(field, input.GetAssociatTargetNames());

        AddAutofitDistList(field, input.GetAutofitNames());

        AddValueLabels(field, input, storageWord);

        // A field that cannot be inserted ends the section with false, and so the whole write.
        if (!InsertElement(simulatedFields, field)) {
            return false;
        }
    }
    return true;
}

// Categories come from distribution 0; every distribution of the field contributes one
// probability per category, matched by position (0 where it has none).
bool MCPlanXMLHandler::AddCategoricalDist(DOMElement*& distElement, const SimInputSpecs& input) {
    const DistInfoElem* first = input.GetDistribution(0);
    if (first == nullptr) {
        return false;
    }
    // The count is taken from distribution 0's parameter value size, not from the number of
    // categories read below.
    PutCount(distElement, "numberOfCategories", first->GetParamValueSize());
    std::vector<std::string> cats;
    std::string name;
    if (first->GetDistType() == kDistCategorical) {
        // The category values are read only when distribution 0 is really categorical; otherwise
        // cats stays empty and no Category is written.
        first->GetParameterNameValue(0, name, cats);
    }
    const std::vector<std::vector<double>> table =
        ProbabilityTable(input, kDistCategorical, 1, cats.size());
    for (std::size_t i = 0; i < cats.size(); ++i) {
        DOMElement* category = NewElement(distElement, "Category");
        Put(category, "value", cats[i]);
        // Each category gets one Probability per distribution of the field, in distribution order.
        AddProbabilities(category, table[i]);
        Append(distElement, category);
    }
    return true;
}

bool MCPlanXMLHandler::AddUserRangeDist(DOMElement*& distElement, const SimInputSpecs& input) {
    const DistInfoElem* first = input.GetDistribution(0);
    if (first == nullptr) {
        return false;
    }
    // Parameters 0 and 1 hold the lower and upper bounds of each interval and parameter 2 their
    // probabilities.
    PutCount(distElement, "numberOfIntervals", first->GetParamValueSize());
    std::vector<double> mins;
    std::vector<double> maxs;
    std::string name;
    first->GetParameterNameValue(0, name, mins);
    first->GetParameterNameValue(1, name, maxs);
    // Returning here leaves numberOfIntervals already written and no Interval children.
    if (mins.size() != maxs.size()) {
        return false;
    }
    const std::vector<std::vector<double>> table =
        ProbabilityTable(input, kDistUserRanges, 2, mins.size());
    // Bounds are paired by position: with mins {0, 10} and maxs {10, 20} the intervals are 0 to 10
    // and 10 to 20.
    for (std::size_t i = 0; i < mins.size(); ++i) {
        DOMElement* interval = NewElement(distElement, "Interval");
        Put(interval, "min", mins[i]);
        Put(interval, "max", maxs[i]);
        AddProbabilities(interval, table[i]);
        Append(distElement, interval);
    }
    return true;
}

// An Empirical field normally has one distribution; each further one sets the attributes
// again and appends its own bin proportions.
void MCPlanXMLHandler::AddEmpiricalDist(DOMElement* distElement, const SimInputSpecs& input) {
    std::string name;
    for (const DistInfoElem& dist : input.GetAllDistribution()) {
        // Each bound starts as missing, so a parameter that is not filled in is written as "." by
        // SetDoubleAttribute.
        double minimum = MCMV::Missing();
        double maximum = MCMV::Missing();
        double stddev = MCMV::Missing();
        std::vector<double> probs;
        dist.GetParameterNameValue(0, name, minimum);
        dist.GetParameterNameValue(1, name, maximum);
        dist.GetParameterNameValue(2, name, stddev);
        // Parameter 3 holds the bin proportions, one Probability per bin.
        dist.GetParameterNameValue(3, name, probs);
        // On the same element, so with several distributions the last one's bounds win while every
        // distribution's proportions are appended.
        if (!SetDoubleAttribute(distElement, "min", minimum) ||
            !SetDoubleAttribute(distElement, "max", maximum) ||
            !SetDoubleAttribute(distElement, "stddev", stddev)) {
            throw PlanWriteError("Empirical bounds not set");
        }
        // nbins comes from the parameter's own size, which is not checked against the number of
        // proportions written.
        PutCount(distElement, "nbins", dist.GetParamValueSize(3));
        for (const double value : probs) {
            DOMElement* probability = NewElement(distElement, "Probability");
            if (!SetDoubleAttribute(probability, "value", value)) {
                throw PlanWriteError("attribute value not set");
            }
            Append(distElement, probability);
        }
    }
}

// One Parameters element per distribution, one attribute per parameter named by it. The
// Negative binomial's "type" goes on the distribution element as "trials" or "failures".
void MCPlanXMLHandler::AddParameterSets(DOMElement* distElement, const SimInputSpecs& input) {
    const std::vector<DistInfoElem>& dists = input.GetAllDistribution();
    // Only the first distribution decides whether "type" is treated as the Negative binomial's
    // word.
    const bool negBin = !dists.empty() && dists.front().GetDistType() == kDistNegbinomial;
    PutCount(distElement, "numberOfParamSets", dists.size());
    for (const DistInfoElem& dist : dists) {
        DOMElement* parameters = NewElement(distElement, "Parameters");
        // Parameters are written in the distribution's own order; names come from the distribution
        // and become the attribute names.
        for (std::size_t j = 0; j < dist.GetParameterSize(); ++j) {
            std::string name;
            double value = MCMV::Missing();
            dist.GetParameterNameValue(j, name, value);
            if (negBin && name == "type") {
                // Set on the distribution element, so each parameter set overwrites it and the
                // last set's type is the one written.
                Put(distElement, "type", NegBinTypeWord(value));
            } else if (!SetDoubleAttribute(parameters, name, value)) {
                throw PlanWriteError("parameter " + name + " not set");
            }
        }
        Append(distElement, parameters);
    }
}

bool MCPlanXMLHandler::AddFixedFieldsEle(DOMElement* fixedFields,
                                         const std::vector<FixedInputSpecs>& inputs) {
    // Fixed fields are added with Append, so unlike simulated fields this builder always returns
    // true.
    PutCount(fixedFields, "numberOfFields", inputs.size());
    for (const FixedInputSpecs& input : inputs) {
        DOMElement* field = NewElement(fixedFields, "FixedField");
        const char* storageWord = StorageWord(static_cast<int>(input.GetValueType()));
        Put(field, "name", input.GetVarName());
        Put(field, "valueType", storageWord);
        if (!input.GetOutputFormat().empty()) {
            Put(field, "outputFormat", input.GetOutputFormat());
        }
        // numberOfValues is the input's own count; the Value elements written below come from
        // GetInputValue.
        PutCount(field, "numberOfValues", input.GetInputValueSize());
        PutCount(field, "numberOfTargets", input.GetAssociatTargetNames().size());
        PutYesNo(field, "locked", input.IsLocked());

        // Text storage reads string values; every other storage word reads doubles, matching
        // StorageWord's mapping.
        if (IsStringWord(storageWord)) {
            std::vector<std::string> values;
            input.GetInputValue(values);
            for (const std::string& value : values) {
                DOMElement* element = NewElement(field, "Value");
                Put(element, "value", value);
                Append(field, element);
            }
        } else {
            std::vector<double> values;
            input.GetInputValue(values);
            for (const double value : values) {
                DOMElement* element = NewElement(field, "Value");
                Put(element, "value", value);
                Append(field, element);
            }
        }
        // Targets come before value labels, in the same order as in simulated fields.
        AddAssociatedTargets(field, input.GetAssociatTargetNames());
        AddValueLabels(field, input, storageWord);
        Append(fixedFields, field);
    }
    return true;
}

bool MCPlanXMLHandler::AddCorrMetrixElement(DOMElement* corrMatrix, std::size_t nCells,
                                            bool locked) {
    // The count is the cell writer's and is known before any cell is written.
    PutCount(corrMatrix, "numberOfCells", nCells);
    PutYesNo(corrMatrix, "locked", locked);
    xercesc::DOMDocument* doc = corrMatrix->getOwnerDocument();
    // The processing instruction has empty data and is named by kCorrCellsTarget; it is the only
    // child of CorrMatrix in the DOM.
    return InsertElement(corrMatrix, doc->createProcessingInstruction(
                                         ToUTF16(kCorrCellsTarget).c_str(), ToUTF16("").c_str()));
}

bool MCPlanXMLHandler::AddCrossTabMetrixElement(DOMElement* table,
                                                const std::vector<std::string>& factors,
                                                const std::vector<std::vector<std::string>>& rows,
                                                const std::vector<double>& probs) {
    PutCount(table, "numOfCrossFactors", factors.size());
    // There must be one probability per row; otherwise the section fails after numOfCrossFactors
    // has been set.
    if (probs.size() != rows.size()) {
        return false;
    }
    PutCount(table, "numOfCrossProbValues", probs.size());

    DOMElement* crossFactors = NewElement(table, "CrossFactors");
    for (const std::string& name : factors) {
        // Factor order sets the column order that each row's categories must follow.
        DOMElement* factor = NewElement(table, "Factor");
        Put(factor, "name", name);
        if (!InsertElement(crossFactors, factor)) {
            break;
        }
    }
    bool result = InsertElement(table, crossFactors);
    if (!result) {
        return false;
    }

    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Each row must list one category per factor; with factors {A, B}, rows {{a, x}, {b, y}}
        // and probs {0.4, 0.6} two cells are written, the second with probability 0.6 and
        // categories b and y.
        if (rows[r].size() != factors.size()) {
            return false;
        }
        DOMElement* cell = NewElement(table, "TableCell");
        Put(cell, "probability", probs[r]);
        for (const std::string& category : rows[r]) {
            DOMElement* crossCategory = NewElement(table, "CrossCategory");
            Put(crossCategory, "category", category);
            Append(cell, crossCategory);
        }
        // The cell is built in full before it is inserted, so its CrossCategory children keep the
        // row's order.
        result = InsertElement(table, cell);
    }
    return result;
}

bool MCPlanXMLHandler::AddSettingsEle(DOMElement* settings, const SPCSettings* plan) {
    const std::vector<SPCSettings::StopCriteriaPointValue>& pointValues =
        plan->GetStopCriteriaPointValue();
    const std::vector<SPCSettings::StopCriteriaTails>& tails = plan->GetStopCriteriaTails();
    // The case count is passed as a double, so it goes through the numeric writer.
    Put(settings, "simulatedCases", static_cast<double>(plan->GetMaxCases()));
    // The total counts both kinds of criteria: 2 point values and 1 tail give 3.
    PutCount(settings, "numberOfCriteria", pointValues.size() + tails.size());

    bool result = true;
    for (const SPCSettings::StopCriteriaPointValue& criterion : pointValues) {
        DOMElement* criteria = NewElement(settings, "Criteria");
        Put(criteria, "target", criterion.fTargetName);
        // Only the mean statistic gets a PointValue child; any other statistic writes a Criteria
        // with an empty type and no child.
        if (criterion.fStatistic == kStatisticMean) {
            Put(criteria, "type", "point_value");
            DOMElement* pointValue = NewElement(settings, "PointValue");
            Put(pointValue, "parameter", "mean");
            Put(pointValue, "threshold", criterion.fThreshold);
            Put(pointValue, "unit", UnitWord(criterion.fUnit));
            // The level is kept as a fraction and written as a percentage: 0.95 as 95.
            Put(pointValue, "confidenceLevel", criterion.fCiLevel * 100.0);
            Append(criteria, pointValue);
        } else {
            Put(criteria, "type", "");
        }
        result = InsertElement(settings, criteria);
    }
    // Tail criteria always follow every point-value criterion, whatever order they were set in.
    for (const SPCSettings::StopCriteriaTails& criterion : tails) {
        DOMElement* criteria = NewElement(settings, "Criteria");
        Put(criteria, "target", criterion.fTargetName);
        Put(criteria, "type", "tail");
        DOMElement* tail = NewElement(settings, "Tail");
        Put(tail, "threshold", criterion.fThreshold);
        Put(tail, "side", SideWord(criterion.fSide));
        Put(tail, "type", TailWord(criterion.fType));
        // The frequency is converted to double so it is written like the other numbers.
        Put(tail, "frequency", static_cast<double>(criterion.fFrequency));
        Append(criteria, tail);
        result = InsertElement(settings, criteria);
    }
    return result;
}

bool MCPlanXMLHandler::SetDoubleAttribute(DOMElement* element, const std::string& name,
                                          double value) {
    // A missing value is written as "." instead of a number, so readers must treat "." as missing.
    if (MCMV::IsMissing(value)) {
        return MCXML_800::SetAttribute(element, name, std::string("."));
    }
    return MCXML_800::SetAttribute(element, name, value);
}

// ---------------------------------------------------------------------------------------------
// Serialisation and time stamp

bool MCPlanXMLHandler::WriteFromDOM(std::string& out, const xercesc::DOMDocument* doc) {
    // out is cleared first, so a failed serialisation leaves it empty and never half-written.
    out.clear();
    std::string text;
    if (!MCXML_800::SerializeToUTF8(doc, text)) {
        return false;
    }
    // Moved only on success, so out never holds part of the text.
    out = std::move(text);
    return true;
}

const char* MCPlanXMLHandler::GetPlanVersion() {
    return kPlanVersion;
}

const char* MCPlanXMLHandler::GetPlanNamespace() {
    return kPlanNamespace;
}

// Returns an empty string when the local time cannot be made; StartPlanRoot then sets
// autofitTimeStamp from that empty string.
std::string MCPlanXMLHandler::GetCurrentTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant call fills the caller's std::tm instead of a static buffer.
    if (localtime_r(&now, &local) == nullptr) {
        return std::string();
    }
    return FormatTimeStamp(local);
}

std::string MCPlanXMLHandler::FormatTimeStamp(const std::tm& local) {
    char text[64];
    // The year is written in full, month and day padded to two digits, and the hour unpadded while
    // the minute is padded: hour 9 and minute 5 end as "9:05".
    const int n = std::snprintf(text, sizeof(text), "%d.%02d.%02d %d:%02d", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    // snprintf returns the length it needed; a non-positive result gives an empty stamp, and 64
    // bytes leave room for any int year.
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

} // namespace MCMCSP_800
