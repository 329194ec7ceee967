// The stages of `mcsim fit` (cli/fitcommand.h): the options checked once into a FitRequest,
// then read -> fit -> choose -> report -> write, each stage a function of the part of the
// request it needs, handing the next stage what it made. A stage that ends the command after
// saying why throws FitExit with the exit status.
#pragma once

#include "cli/fitjson.h"
#include "cli/fitoptions.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "data/csvreader.h"
#include "data/datadictionary.h"
#include "distribution_fitting/dfcalgorithm.h"
#include "distribution_fitting/dfcoutputstats.h"
#include "distribution_fitting/dfcsettings.h"
#include "mcthread/mcthread.h"
#include "models/formulamodel.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace MCHost {

struct FitOptions;

//! Thrown by a stage that has said why the command ends; fStatus is the exit status.
struct FitExit {
    int fStatus;
};

//! Thrown out of the data dictionary's reading when the user interrupts it.
struct ReadCancelled {};

//! What reading the data needs.
struct FitReadRequest {
    std::string fPath;                  //!< the CSV file
    char fDelimiter = 0;                //!< the separator given; 0: found in the first rows
    DataOptions fData;                  //!< columns, levels, cache (its separator set later)
    std::vector<std::string> fvFields;  //!< fields named to fit; empty: all but the weight
    std::vector<std::string> fvFactors; //!< fields fitted as categorical factors
    std::string fWeight;                //!< frequency weight field, "" none
};

//! What the fitting and the choices after it need.
struct FitRunRequest {
    FamilyFilter fFilter;                                   //!< --families and --exclude
    std::string fWeight;                                    //!< frequency weight field, "" none
    std::string fTest;                                      //!< ad, ks or both
    bool fbCrosstabs = false;                               //!< joint table of the factors
    int fCases = 0;                                         //!< rows to use, 0 all
    int fBins = 100;                                        //!< histogram bins
    int fThreads = 1;                                       //!< worker threads
    FitRule fChoose = FitRule::kComponent;                  //!< --choose
    FitRule fRank = FitRule::kComponent;                    //!< --rank
    double fEmpiricalBelow = MCCommon_800::MCMV::Missing(); //!< --empirical-below, missing off
    int fBootstrap = 0;                                     //!< refits per candidate, 0 off
    std::uint32_t fSeed = 0;                                //!< seed of the bootstrap's draws
};

//! A --fixed entry NAME=VALUE.
struct FixedValue {
    std::string fName; //!< input name
    double fValue;     //!< its value
};

//! What the plan needs besides the results: its file, the model and the plan's settings.
struct FitPlanRequest {
    std::string fPlanPath;              //!< -o, "" no plan
    std::string fModelPath;             //!< --model, "" none
    std::vector<std::string> fvTargets; //!< --targets, empty all
    std::vector<FixedValue> fvFixed;    //!< --fixed
    int fCases = 0;                     //!< rows the fitting used, 0 all
    int fBins = 100;                    //!< histogram bins
    std::string fTest;                  //!< ad, ks or both
};

//! The files the command writes, "" for one not asked for.
struct FitOutputPaths {
    std::string fPlan;   //!< -o
    std::string fStats;  //!< --fit-stats
    std::string fJson;   //!< --json
    std::string fReport; //!< --report
};

//! The options of one run, checked.
struct FitRequest {
    FitReadRequest fRead;       //!< the read stage's
    FitRunRequest fFit;            //!< the fit and choose stages'
    FitPlanRequest fPlan;       //!< the plan's
    FitOutputPaths fOutputs; //!< the write stage's
    bool fbDetails = false;  //!< every field's candidates even for wide data
};

//! Checks the options (values, combinations, output files) before any work and returns what
//! the stages need; throws UsageError.
FitRequest CheckFitOptions(const FitOptions& options);

// ------------------------------------------------------------------------------------------
// Read

//! The file's separator and how it was chosen, with what the start of the file suggests.
struct CsvLayout {
    char fDelimiter = ',';  //!< the separator used
    bool fbGuessed = false; //!< found in the first rows, not given
    SeparatorGuess fGuess;  //!< what the first rows say, read with fDelimiter
};

//! What the read stage gives: the file's layout, its dictionary and the fields to fit.
struct FitData {
    CsvLayout fLayout;                 //!< separator
    DataDictionary fDict;              //!< the used fields
    std::vector<std::string> fvFields; //!< to fit, in the order named
};

//! The columns the dictionary reads: the named fields, the factors and the weight; empty (every
//! column) when no field is named.
std::vector<std::string> DataColumns(const std::vector<std::string>& fields,
                                     const std::vector<std::string>& factors,
                                     const std::string& weight);

//! Reads the data file's dictionary (notes on the separator to `err`) and the fields to fit;
//! throws HostError naming the file, or what `progress` throws.
FitData ReadFitData(const FitReadRequest& wanted, const DataProgress& progress, std::ostream& err);

//! Reads the model and checks it against the plan's inputs (the fitted `fields` and the fixed
//! inputs); null without --model. Throws with the model's message.
std::unique_ptr<FormulaModel> LoadPlanModel(const FitPlanRequest& wanted,
                                            const std::vector<std::string>& fields);

// ------------------------------------------------------------------------------------------
// Fit and choose

//! The fitting run: its settings and the algorithm holding the component's results.
struct FittedData {
    std::unique_ptr<MCThread_800::MCStdThreadFactory> fpThreads; //!< the settings point at it
    std::unique_ptr<MCMCSP_800::DFCSettings> fpSettings;         //!< as the fitting ran
    std::unique_ptr<MCMCSP_800::DFCAlgorithm> fpAlgorithm;       //!< holds the results
    const MCMCSP_800::DFCOutputStats* fpResults = nullptr;       //!< the component's results
};

//! Fits the fields of `data`; throws FitExit after saying why when it fails or is cancelled.
FittedData FitFields(const FitRunRequest& wanted, const FitData& data, InterruptWatcher& interrupt,
                     ProgressBar& progress, std::ostream& err);

//! The choices made on a copy of the results (the statistics document keeps the component's)
//! and what the documents say about the run.
struct FitChoices {
    MCMCSP_800::DFCOutputStats fChosen; //!< best fits chosen, candidates ranked
    FitJsonRun fRun;                    //!< decisions, bootstrap, the run's figures
};

//! Applies --choose, --empirical-below and --rank and runs the bootstrap; throws FitExit when
//! it is cancelled.
FitChoices ChooseFits(const FitRunRequest& wanted, const std::string& dataPath,
                      const FittedData& fitted, InterruptWatcher& interrupt, ProgressBar& progress,
                      std::ostream& err);

// ------------------------------------------------------------------------------------------
// Report

//! The line that says what was fitted: fields, rows read, used and left out, total weight.
void PrintFitSummary(std::ostream& out, const FitData& data, const FittedData& fitted,
                     const std::string& weight);

//! Per field its candidates (a line each for wide data unless `details`), the correlations,
//! the contingency table, the bootstrap and the warnings.
void PrintFitResults(std::ostream& out, bool details, const FitData& data, const FittedData& fitted,
                     const FitChoices& choices);

//! The JSON document and the HTML report asked for ("" each when not).
struct FitDocuments {
    std::string fJson; //!< --json
    std::string fHtml; //!< --report
};

//! Makes the documents `paths` asks for.
FitDocuments MakeFitDocuments(const FitOutputPaths& paths, const FittedData& fitted,
                              FitChoices& choices);

// ------------------------------------------------------------------------------------------
// Write

//! What the write stage puts in the files.
struct FitOutputs {
    const FitData& fData;                       //!< dictionary and fitted fields
    const MCMCSP_800::DFCOutputStats& fResults; //!< the component's, for --fit-stats
    const MCMCSP_800::DFCOutputStats& fChosen;  //!< with the choices, for the plan
    const FitDocuments& fDocuments;             //!< --json and --report
    const FormulaModel* fpModel;                //!< the plan's model, null none
};

//! Writes the plan, the statistics document, the JSON document and the HTML report, all or
//! none. False, with nothing written, when an interrupt came before the files were put in
//! place.
bool WriteFitOutputs(const FitPlanRequest& plan, const FitOutputPaths& paths,
                     const FitOutputs& outputs, InterruptWatcher& interrupt, std::ostream& out,
                     std::ostream& err);

} // namespace MCHost
