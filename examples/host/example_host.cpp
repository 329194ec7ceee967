// A small statistics host built against the installed mcsim library, and nothing else of this
// repository: it is what a host developer writes to use the component.
//
//   example_host DATA.csv PLAN.xml [CASES]
//
// 1. Plan creation: the numeric fields unit_price, unit_cost and volume of DATA.csv are handed
//    to the component's distribution fitting (DFCAlgorithm) through a data source written
//    here: a MultiPassRecordIter that reads the file again on every pass. The best fit of each
//    field and the fields' correlations complete a plan (SPCSettings), which the plan writer
//    (MCPlanXMLHandler) turns into XML, saved as PLAN.xml.
// 2. Simulation: PLAN.xml is read back, and the component (SECAlgorithm) draws CASES correlated
//    cases (default 100000) from it; a score computer written here computes the target
//    profit = (unit_price - unit_cost) * volume of every case. The target's mean, standard
//    deviation and percentiles are printed.
//
// Exit status 0 on success, 1 on a failure (with a message on standard error), 2 on misuse.
#include "component/mcspcomponent.h"
#include "distribution_fitting/dfcalgorithm.h"
#include "mccommon/hostinterfaces.h"
#include "mccommon/mcmv.h"
#include "mccommon/records.h"
#include "mccommon/scoring.h"
#include "mccommon/variables.h"
#include "mcthread/mcthread.h"
#include "simulation_common/mcplanxmlhandler.h"
#include "simulation_common/spcsettings.h"
#include "simulation_evaluation/secalgorithm.h"

#include <boost/tokenizer.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCXML_800::IMCScoreComputer;
using MCXML_800::Value;
using MCXML_800::ValueRecord;

//! The fields fitted and simulated, and the target the score computer derives from them.
const std::vector<std::string> kFields = {"unit_price", "unit_cost", "volume"};
const std::string kTarget = "profit";

// ---- The data source --------------------------------------------------------------------------

//! The fields of one CSV line. A field in double quotes may hold the separator ("Quay Side,
//! Dock 2"); a doubled quote inside it is read as quotes that close and reopen, so its quote
//! marks are lost, which the numeric fields read here never have. A quoted field does not span
//! lines in this small reader.
std::vector<std::string> SplitCsvLine(const std::string& line) {
    using Separator = boost::escaped_list_separator<char>;
    const std::string text = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1)
                                                                   : line;
    const boost::tokenizer<Separator> fields(text, Separator("", ",", "\""));
    return std::vector<std::string>(fields.begin(), fields.end());
}

//! The number in `text`, or the missing value when it is not wholly a number.
double ParseNumber(const std::string& text) {
    std::istringstream in(text);
    double x = 0.0;
    if (!(in >> x) || !(in >> std::ws).eof()) {
        return MCMV::Missing();
    }
    return x;
}

//! The records of a CSV file as the component reads them: one value per variable of the host's
//! list (here the columns named in `columns`, in that order), read from the file again on each
//! pass, so that memory does not grow with the file.
class CsvRecordSource : public MCCommon_800::MultiPassRecordIter {
public:
    CsvRecordSource(const std::string& path, const std::vector<std::string>& columns)
        : fPath(path), fRecord(columns.size()) {
        fIn.open(path);
        std::string header;
        if (!fIn || !std::getline(fIn, header)) {
            throw std::runtime_error(path + ": cannot be read, or has no header line");
        }
        const std::vector<std::string> names = SplitCsvLine(header);
        for (const std::string& column : columns) {
            const auto it = std::find(names.begin(), names.end(), column);
            if (it == names.end()) {
                throw std::runtime_error(path + ": no column '" + column + "'");
            }
            fvColumns.push_back(static_cast<std::size_t>(it - names.begin()));
        }
        ReadAhead();
    }

    bool HasMore() override { return fbHasLine; }

    const MCXML_800::Record* NextRecord() override {
        if (!fbHasLine) {
            return nullptr;
        }
        const std::vector<std::string> fields = SplitCsvLine(fLine);
        for (std::size_t v = 0; v < fvColumns.size(); ++v) {
            fRecord[v] = fvColumns[v] < fields.size() ? ParseNumber(fields[fvColumns[v]])
                                                      : MCMV::Missing();
        }
        ReadAhead();
        return &fRecord;
    }

    int Restart() override {
        fIn.clear();
        fIn.seekg(0);
        std::string header;
        if (!std::getline(fIn, header)) {
            return 1;
        }
        ReadAhead();
        return 0;
    }

private:
    //! The next line that is not empty, if any.
    void ReadAhead() {
        fbHasLine = false;
        while (std::getline(fIn, fLine)) {
            if (!fLine.empty() && fLine != "\r") {
                fbHasLine = true;
                return;
            }
        }
    }

    std::string fPath;                 //!< the file
    std::ifstream fIn;                 //!< open on it
    std::vector<std::size_t> fvColumns; //!< file column of each variable
    std::string fLine;                 //!< the line NextRecord returns next
    bool fbHasLine = false;            //!< fLine holds a line
    MCXML_800::Record fRecord;         //!< the record handed out
};

// ---- The score computer -----------------------------------------------------------------------

//! The host's "model": profit = (unit_price - unit_cost) * volume, as a transformation whose one
//! output field is the target itself.
class ProfitScorer : public IMCScoreComputer {
public:
    ProfitScorer() : fTargetVar(kTarget) {}

    MCStatus PrepareOutputRecord(const ValueRecord& input, ValueRecord& output) override {
        fPrice = input.IndexOf("unit_price");
        fCost = input.IndexOf("unit_cost");
        fVolume = input.IndexOf("volume");
        output.Clear();
        output.Add(kTarget, Value(0.0));
        // A code of the host's own: an input the model needs is not in the cases.
        return fPrice < 0 || fCost < 0 || fVolume < 0 ? MCStatus(900001, false) : MCStatus();
    }
    PMMLModelType GetModelType() const override { return kTransformsOnly; }
    int GetNTargets() const override { return 1; }
    const MCXML_800::IMCVariable* GetTargetVariable(int i) const override {
        return i == 0 ? &fTargetVar : nullptr;
    }
    std::string GetAlgorithmName() const override { return "PROFIT"; }
    MCStatus ScoreRecord(const ValueRecord& input, ValueRecord& output) override {
        const double profit =
            (input[fPrice].GetReal() - input[fCost].GetReal()) * input[fVolume].GetReal();
        // The component may lay the output out anew: find the target by its name.
        output[output.IndexOf(kTarget)].SetReal(profit);
        return MCStatus();
    }

private:
    MCXML_800::MCScaleVar fTargetVar; //!< the target as a variable
    int fPrice = -1;                  //!< positions of the inputs in the input record
    int fCost = -1;
    int fVolume = -1;
};

//! One score computer per simulator: every worker thread scores on its own object.
class ProfitScoreFactory : public MCXML_800::IMCSPScoreFactory {
public:
    std::unique_ptr<IMCScoreComputer> CreateScoreComputer() override {
        return std::make_unique<ProfitScorer>();
    }
};

// ---- The two steps ----------------------------------------------------------------------------

void Check(const MCStatus& status, const std::string& what) {
    if (status.IsError()) {
        throw std::runtime_error(what + " failed with code " +
                                 std::to_string(status.GetErrorCode()));
    }
}

std::string Num(double x) {
    if (MCMV::IsMissing(x)) {
        return "missing";
    }
    std::ostringstream os;
    os << std::setprecision(6) << x;
    return os.str();
}

//! Fits the fields of `dataPath` and writes the plan to `planPath`.
void CreatePlan(const std::string& dataPath, const std::string& planPath, int cases,
                MCThread_800::IMCThreadFactory& threads) {
    MCXML_800::MCVarList vars;
    for (const std::string& name : kFields) {
        vars.Add(std::make_unique<MCXML_800::MCScaleVar>(name));
    }
    using namespace MCSPConst;
    MCMCSP_800::DFCSettings settings;
    for (int i = 0; i < vars.Size(); ++i) {
        static_cast<void>(settings.AddCovariate(
            i, {kDistNormal, kDistLognormal, kDistGamma, kDistWeibull, kDistUniform,
                kDistTriangular, kDistExponential},
            kLevelContinuous, false));
    }
    settings.SetThreadFactory(&threads);
    settings.SetMaxThreadNum(2);

    CsvRecordSource data(dataPath, kFields);
    MCMCSP_800::DFCAlgorithm fitting(settings, vars);
    Check(fitting.BuildModel(data, nullptr), "the fitting");
    MCMCSP_800::DFCOutputStats* fitted = nullptr;
    Check(fitting.GetOutputStats(fitted), "reading the fitting results");

    std::cout << "fitted " << fitting.GetNValidRecords() << " records of " << dataPath << "\n";
    for (const auto& field : fitted->GetCovarDistInfo()) {
        std::cout << "  " << std::left << std::setw(12) << field.fFittedVarName << std::right
                  << field.fDistBestName << " (";
        for (std::size_t k = 0; k < field.fDistBestParams.size(); ++k) {
            std::string name = k < field.fDistBestParamNames.size() ? field.fDistBestParamNames[k]
                                                                    : std::string("?");
            // The plan calls the Gamma's second parameter "scale", but it acts as a rate
            // (simulation_common/mcspdistfamily.h): show it as what it is.
            if (field.fDistBestType == kDistGamma && name == "scale") {
                name = "rate";
            }
            std::cout << (k ? ", " : "") << name << " = " << Num(field.fDistBestParams[k]);
        }
        std::cout << ")\n";
    }

    MCMCSP_800::SPCSettings plan;
    for (const std::string& name : kFields) {
        MCMCSP_800::SimInputSpecs input(false); // an autofit input: its distribution is fitted
        input.SetVarName(name);
        input.SetVarLevel(kLevelContinuous);
        input.SetValueType(MCXML_800::IMCVariable::kNumericStorage);
        static_cast<void>(input.SetDefaultAutofit());
        plan.AddSimulationInput(input);
    }
    MCMCSP_800::SPCSettings::ModelFileTarget target;
    target.fName = kTarget;
    target.fMeasurementLevel = kLevelContinuous;
    plan.AddModelTarget(target);
    plan.SetMaxCases(cases);
    plan.SetDFCOutput(*fitted); // best fits and correlations

    MCMCSP_800::MCPlanXMLHandler writer;
    std::string xml;
    if (!writer.WritePlanFile(xml, &plan)) {
        throw std::runtime_error("the plan could not be written as XML");
    }
    std::ofstream out(planPath, std::ios::binary);
    if (!(out << xml) || !out.flush()) {
        throw std::runtime_error(planPath + ": cannot be written");
    }
    std::cout << "wrote the plan " << planPath << "\n";
}

//! Reads the plan at `planPath`, simulates it and prints the target's statistics.
void SimulatePlan(const std::string& planPath, MCThread_800::IMCThreadFactory& threads) {
    std::ifstream in(planPath, std::ios::binary);
    if (!in) {
        throw std::runtime_error(planPath + ": cannot be read");
    }
    MCMCSP_800::SPCSettings plan;
    MCMCSP_800::SPCSettings* read = &plan;
    MCMCSP_800::MCPlanXMLHandler reader;
    if (!reader.ParsePlanFile(in, read)) {
        throw std::runtime_error(planPath + ": not a plan the component can read");
    }

    // The host's variables for a simulation: the plan's inputs, then the model's target.
    MCXML_800::MCVarList vars;
    for (const MCMCSP_800::SimInputSpecs& input : plan.GetSimulationInput()) {
        vars.Add(std::make_unique<MCXML_800::MCScaleVar>(input.GetVarName()));
    }
    vars.Add(std::make_unique<MCXML_800::MCScaleVar>(kTarget));
    plan.CompleteVarInfo(vars);
    if (!plan.ValidateVarInfo(vars)) {
        throw std::runtime_error(planPath + ": the plan does not match its own fields");
    }

    MCMCSP_800::SECSettings settings;
    settings.SetSeed(20240917u);
    settings.SetThreadFactory(&threads);
    settings.SetMaxThreadNum(2);
    settings.SetQuantilesAndIndices(true); // percentiles from the cases themselves

    MCMCSP_800::SECAlgorithm simulation(settings, plan, vars);
    // The simulation reads no data; the iterator only has to report some.
    MCCommon_800::MCMemoryRecordIter noData({MCXML_800::Record(1)});
    Check(simulation.BuildModel(noData, nullptr), "checking the simulation settings");
    ProfitScoreFactory scores;
    Check(simulation.SimulateData(&scores, nullptr), "the simulation");
    MCMCSP_800::SECOutputStats* results = nullptr;
    Check(simulation.GetOutputStats(results), "reading the simulation results");

    std::cout << "simulated " << results->GetValidCaseCount() << " of "
              << results->GetSimCaseCount() << " cases of " << planPath << "\n";
    for (const MCMCSP_800::SECContinuousTargetInfo& t : results->GetContTargetInfo()) {
        std::cout << t.fName << ": mean " << Num(t.fMean) << " (" << Num(t.fCiLower) << " to "
                  << Num(t.fCiUpper) << "), standard deviation " << Num(t.fStdDev) << "\n";
        for (double p : {5.0, 25.0, 50.0, 75.0, 95.0}) {
            std::cout << "  percentile " << std::setw(2) << p << ": "
                      << Num(t.fQuantiles.Quantile(p / 100.0)) << "\n";
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: " << argv[0] << " DATA.csv PLAN.xml [CASES]\n";
        return 2;
    }
    const int cases = argc == 4 ? std::atoi(argv[3]) : 100000;
    if (cases < 1) {
        std::cerr << "CASES must be a positive number\n";
        return 2;
    }
    try {
        std::cout << MCMCSP_800::GetComponentVersionText() << "\n";
        MCThread_800::MCStdThreadFactory threads;
        CreatePlan(argv[1], argv[2], cases, threads);
        SimulatePlan(argv[2], threads);
    } catch (const std::exception& e) {
        std::cerr << "example_host: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
