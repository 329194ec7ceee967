/*
 * Turns the parsed options of `mcsim fit` into a checked FitRequest and runs the fit stages in
 * order. CheckFitOptions rejects bad combinations and parses levels, fixed inputs, rules and the
 * separator, throwing a UsageError before any data is read. It splits the options into read, fit,
 * plan and output requests. RunFit then reads the data, loads the model, fits, prints a summary,
 * chooses fits, prints the results, builds the documents and writes the files. One
 * InterruptWatcher and one ProgressBar are shared by all stages. Cancellation while reading
 * surfaces as ReadCancelled, and a stage that ends the command early throws FitExit with the
 * status to return.
 */
#include "cli/fitcommand.h"

#include "cli/commandline.h"
#include "cli/fitstages.h"
#include "common/hosterror.h"
#include "mccommon/numtext.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

namespace MCHost {

using namespace MCSPConst;

namespace {

//! Seed of the bootstrap's streams when --seed is not given.
constexpr std::uint32_t kDefaultBootstrapSeed = 20240917;

// ------------------------------------------------------------------------------------------
// The options checked

//! Reads the --level entries NAME=LEVEL and the --factors into one map; throws on a bad one.
std::map<std::string, MeasureLevel> CollectLevels(const FitOptions& options) {
    std::map<std::string, MeasureLevel> levels;
    for (const std::string& entry : options.fvLevels) {
        // Splits at the last '=', so a name holding '=' keeps it: "a=b=ordinal" gives field "a=b"
        // and level ordinal. A repeated name takes its last entry.
        const std::size_t eq = entry.rfind('=');
        MeasureLevel level = kLevelUnknown;
        // `eq == 0` refuses an empty field name; the level text must parse, or the whole entry is
        // rejected.
        if (eq == std::string::npos || eq == 0 || !ParseMeasureLevel(entry.substr(eq + 1), level)) {
            throw UsageError("--level " + entry +
                             ": expected NAME=LEVEL with LEVEL continuous, ordinal or "
                             "categorical");
        }
        levels[entry.substr(0, eq)] = level;
    }
    // Factors are merged after the --level entries. A factor also given as categorical passes, one
    // given another level is refused, and any other factor is added as categorical.
    for (const std::string& name : options.fvFactors) {
        const auto it = levels.find(name);
        if (it != levels.end() && it->second != kLevelCategorical) {
            throw UsageError("field '" + name + "' is a factor (--factors) and " +
                             MeasureLevelName(it->second) + " (--level) at once");
        }
        levels[name] = kLevelCategorical;
    }
    return levels;
}

char ParseDelimiter(const std::string& text) {
    // Accepts the word "tab", the two-character escape \t, or a real tab character.
    if (text == "tab" || text == "\\t" || text == "\t") {
        return '\t';
    }
    // A quote or line break cannot be the separator, since they mark quoted fields and record
    // ends. Longer texts are refused; the empty text never gets here because CheckDelimiter
    // returns 0 first.
    if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') {
        throw UsageError("--delimiter " + text + ": expected one character (or 'tab')");
    }
    return text[0];
}

std::vector<FixedValue> ParseFixed(const std::vector<std::string>& entries) {
    std::vector<FixedValue> fixed;
    for (const std::string& entry : entries) {
        // Splits at the first '=', unlike CollectLevels. Repeated names are all kept, in the order
        // given.
        const std::size_t eq = entry.find('=');
        double value = 0.0;
        // The number must parse and be finite, so "x=inf" and "x=nan" are refused.
        if (eq == std::string::npos || eq == 0 ||
            !MCCommon_800::ParseDouble(entry.substr(eq + 1), value) || !std::isfinite(value)) {
            throw UsageError("--fixed " + entry + ": expected NAME=NUMBER");
        }
        fixed.push_back(FixedValue{entry.substr(0, eq), value});
    }
    return fixed;
}

//! The options that only make sense together, and the rules that need a statistic computed.
void CheckCombinations(const FitOptions& options) {
    // The model, targets and fixed inputs only go into a plan, so they need -o.
    if (options.fPlanPath.empty() &&
        (!options.fModelPath.empty() || !options.fvTargets.empty() || !options.fvFixed.empty())) {
        throw UsageError("--model, --targets and --fixed describe the plan: add -o PLAN.xml");
    }
    if (options.fModelPath.empty() && !options.fvTargets.empty()) {
        throw UsageError("--targets needs --model");
    }
    // A negative seed means --seed was not given; FitRunRequestOf uses the same test to apply the
    // default.
    if (options.fSeed >= 0 && options.fBootstrap == 0) {
        throw UsageError("--seed seeds the bootstrap's draws: add --bootstrap N");
    }
}

//! --choose or --rank `text`; a rule by an EDF statistic needs that statistic computed.
FitRule CheckRule(const std::string& option, const std::string& text, const std::string& test) {
    const FitRule rule = ParseFitRule(text, option);
    // AIC and BIC pass with any --test; only AD or KS need their statistic computed. For example,
    // "--choose ad" with "--test ks" is refused.
    if ((rule == FitRule::kAD && test == "ks") || (rule == FitRule::kKS && test == "ad")) {
        throw UsageError(option + " " + text + " needs --test " + text + " or --test both");
    }
    return rule;
}

//! The separator given with --delimiter, 0 when it is to be found in the file.
char CheckDelimiter(const FitOptions& options) {
    if (options.fDelimiter.empty()) {
        return 0;
    }
    const char delimiter = ParseDelimiter(options.fDelimiter);
    // Only a separator given explicitly is checked here; a separator found in the file is left to
    // the read stage.
    if (options.fbDecimalComma && delimiter == ',') {
        throw UsageError("--decimal-comma: the comma cannot be the decimal mark and the "
                         "separator at once; give the file's separator with --delimiter");
    }
    return delimiter;
}

//! What the read stage needs, but the separator.
FitReadRequest ReadRequestOf(const FitOptions& options,
                             std::map<std::string, MeasureLevel> levels) {
    FitReadRequest wanted;
    wanted.fPath = options.fDataPath;
    wanted.fData.fbDecimalComma = options.fbDecimalComma;
    wanted.fData.fLevels = std::move(levels);
    wanted.fData.fMaxOrdinalValues = options.fMaxOrdinalValues;
    // Megabytes to bytes: 64 becomes 64 << 20 = 67108864.
    wanted.fData.fMaxCacheBytes = options.fCacheMegabytes << 20;
    // DataColumns combines the fields, factors and weight into the columns the read stage takes
    // from the file.
    wanted.fData.fvFields = DataColumns(options.fvFields, options.fvFactors, options.fWeight);
    wanted.fvFields = options.fvFields;
    wanted.fvFactors = options.fvFactors;
    wanted.fWeight = options.fWeight;
    return wanted;
}

//! What the fit and choose stages need, but the rules and the candidates.
FitRunRequest FitRunRequestOf(const FitOptions& options) {
    FitRunRequest wanted;
    wanted.fWeight = options.fWeight;
    wanted.fTest = options.fTest;
    wanted.fbCrosstabs = options.fbCrosstabs;
    wanted.fCases = options.fCases;
    wanted.fBins = options.fBins;
    // With 0 threads, one per processor is used; hardware_concurrency may report 0, hence the
    // floor of 1.
    wanted.fThreads = options.fThreads > 0
                        ? options.fThreads
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // A negative value stands for "off", since the option's own range is 0 to 1; it becomes the
    // missing value.
    wanted.fEmpiricalBelow =
        options.fEmpiricalBelow < 0.0 ? MCCommon_800::MCMV::Missing() : options.fEmpiricalBelow;
    wanted.fBootstrap = options.fBootstrap;
    // The option's range of 0 to 4294967295 fits the 32-bit seed exactly.
    wanted.fSeed =
        options.fSeed < 0 ? kDefaultBootstrapSeed : static_cast<std::uint32_t>(options.fSeed);
    return wanted;
}

//! What the plan needs, but the fixed inputs.
FitPlanRequest PlanRequestOf(const FitOptions& options) {
    FitPlanRequest wanted;
    wanted.fPlanPath = options.fPlanPath;
    wanted.fModelPath = options.fModelPath;
    wanted.fvTargets = options.fvTargets;
    wanted.fCases = options.fCases;
    wanted.fBins = options.fBins;
    wanted.fTest = options.fTest;
    return wanted;
}

} // namespace

FitRequest CheckFitOptions(const FitOptions& options) {
    // Combinations are checked first, then each value is parsed. The separator comes last, after
    // the file checks, and each stage throws on its own first problem.
    CheckCombinations(options);
    FitRequest request;
    request.fRead = ReadRequestOf(options, CollectLevels(options));
    request.fPlan = PlanRequestOf(options);
    request.fPlan.fvFixed = ParseFixed(options.fvFixed);
    request.fFit = FitRunRequestOf(options);
    request.fFit.fFilter = ParseFamilyFilter(options.fvFamilies, options.fvExclude);
    request.fFit.fChoose = CheckRule("--choose", options.fChoose, options.fTest);
    request.fFit.fRank = CheckRule("--rank", options.fRank, options.fTest);
    // In the order plan, fitting statistics, JSON, report.
    request.fOutputs = FitOutputPaths{options.fPlanPath, options.fFitStatsPath, options.fJsonPath,
                                      options.fReportPath};
    request.fbDetails = options.fbDetails;
    // The input files and the output paths are passed with the names that messages about them use.
    CheckOutputFiles({{"data file", options.fDataPath}, {"model file", options.fModelPath}},
                     {{"-o", options.fPlanPath},
                      {"--fit-stats", options.fFitStatsPath},
                      {"--json", options.fJsonPath},
                      {"--report", options.fReportPath}});
    request.fRead.fDelimiter = CheckDelimiter(options);
    return request;
}

// ------------------------------------------------------------------------------------------
// The command

namespace {

//! The options of the data, its fields and the fitting.
void AddFitDataOptions(CLI::App* fit, FitOptions& options) {
    // The one positional argument, required.
    fit->add_option("data", options.fDataPath, "CSV data file with a header row")->required();
    // Each occurrence takes one argument split at commas, and repeats accumulate: "--fields a,b
    // --fields c" gives a, b, c.
    fit->add_option("--fields", options.fvFields,
                    "Fields to fit, comma-separated (default: every field but the weight)")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    fit->add_option("--factors", options.fvFactors,
                    "Fields to fit as categorical factors, comma-separated")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    fit->add_option("--weight", options.fWeight, "Frequency weight field");
    fit->add_option("--level", options.fvLevels,
                    "Measurement level of a field, NAME=continuous|ordinal|categorical "
                    "(repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    fit->add_option("--test", options.fTest,
                    "Goodness-of-fit test for continuous fields: ad (Anderson-Darling), ks "
                    "(Kolmogorov-Smirnov) or both (best fit by Anderson-Darling)")
        ->check(CLI::IsMember({"ad", "ks", "both"}))
        ->capture_default_str();
    fit->add_flag("--details", options.fbDetails,
                  "Every field's candidates and the whole correlation matrix, however many "
                  "fields are fitted (above 20 the report is a line per field)");
    fit->add_flag("--crosstabs", options.fbCrosstabs,
                  "Fit the joint contingency table of the categorical fields");
    // Zero means every row; the upper bound is the largest int.
    fit->add_option("--cases", options.fCases, "Use only the first N rows (0: all)")
        ->transform(WholeNumber(0, 2147483647))
        ->capture_default_str();
    fit->add_option("--bins", options.fBins, "Histogram bins of continuous fields")
        ->transform(WholeNumber(2, 100000))
        ->capture_default_str();
    fit->add_option("--threads", options.fThreads, "Worker threads (0: one per processor)")
        ->transform(WholeNumber(0, 1024))
        ->capture_default_str();
    fit->add_option("--delimiter", options.fDelimiter,
                    "Field separator of the file ('tab' for a tab; default: the one of comma, "
                    "semicolon, tab and pipe that splits the header and first rows evenly)");
    fit->add_flag("--decimal-comma", options.fbDecimalComma,
                  "Numbers are written with a decimal comma (3,14); the separator is then not "
                  "a comma");
    fit->add_option("--max-ordinal-values", options.fMaxOrdinalValues,
                    "Whole-number fields with at most this many distinct values are ordinal")
        ->transform(WholeNumber(1, 1000))
        ->capture_default_str();
    // Zero keeps nothing cached, so every data pass rereads the file.
    fit->add_option("--cache-mb", options.fCacheMegabytes,
                    "Megabytes for keeping the data in memory after its first reading (0: read "
                    "the file again for every data pass)")
        ->transform(WholeNumber(0, std::int64_t{1} << 30))
        ->capture_default_str();
}

//! The files the command writes and what the plan records.
void AddFitOutputOptions(CLI::App* fit, FitOptions& options) {
    fit->add_option("-o,--output", options.fPlanPath,
                    "Write the simulation plan to this file (XML)");
    fit->add_option("--fit-stats", options.fFitStatsPath,
                    "Write the fitting statistics document to this file (XML)");
    fit->add_option("--model", options.fModelPath,
                    "Formula model file to record in the plan (needs -o)");
    fit->add_option("--targets", options.fvTargets,
                    "Model targets to record in the plan, comma-separated (default: all)")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    fit->add_option("--fixed", options.fvFixed,
                    "A fixed input of the plan, NAME=NUMBER (repeatable; needs -o)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    fit->add_option("--json", options.fJsonPath,
                    "Write every candidate's results, the choices and why, as JSON to this file");
    fit->add_option("--report", options.fReportPath,
                    "Write an HTML report of the results (charts and tables, one file that "
                    "opens offline in a browser)");
}

//! The candidates, the choices and the bootstrap.
void AddFitChoiceOptions(CLI::App* fit, FitOptions& options) {
    fit->add_option("--families", options.fvFamilies,
                    "Candidate families, FIELD=Normal,Gamma for one field or Normal,Gamma for "
                    "every field (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    fit->add_option("--exclude", options.fvExclude,
                    "Families left out, FIELD=Uniform for one field or Uniform for every field "
                    "(repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    fit->add_option("--choose", options.fChoose,
                    "Rule of the best fit written to the plan: ad, ks, aic or bic (default: the "
                    "fitting's own, the --test statistic; chi-square for count fields)");
    fit->add_option("--rank", options.fRank,
                    "Order of the report's candidates: ad, ks, aic or bic (default: as --test)");
    fit->add_option("--empirical-below", options.fEmpiricalBelow,
                    "The plan takes a field's observed distribution when its best fit's p-value "
                    "(or the upper end of its table interval) is below P (default: off)")
        ->check(CLI::Range(0.0, 1.0));
    fit->add_option("--bootstrap", options.fBootstrap,
                    "Parametric bootstrap: N refits of every candidate for percentile intervals "
                    "and p-values (default 0: off)")
        ->transform(WholeNumber(0, 100000))
        ->capture_default_str();
    // No default is captured, so an absent --seed stays negative and can be told apart from one
    // given explicitly.
    fit->add_option("--seed", options.fSeed,
                    "Seed of the bootstrap's draws (default " +
                        std::to_string(kDefaultBootstrapSeed) + ")")
        ->transform(WholeNumber(0, 4294967295LL));
}

} // namespace

CLI::App* AddFitCommand(CLI::App& app, FitOptions& options) {
    CLI::App* fit = app.add_subcommand(
        "fit", "Fit distributions to the fields of a CSV data file and print the results");
    // Registered in three groups, in the order the help lists them.
    AddFitDataOptions(fit, options);
    AddFitOutputOptions(fit, options);
    AddFitChoiceOptions(fit, options);
    return fit;
}

int RunFit(const FitOptions& options, std::ostream& out, std::ostream& err) {
    // Created outside the try so that they are still alive in the handlers; the progress bar must
    // be cleared there.
    InterruptWatcher interrupt;
    ProgressBar progress(options.fbProgress);
    try {
        const FitRequest request = CheckFitOptions(options);
        const std::string& path = request.fRead.fPath;
        const FitData data = ReadFitData(
            request.fRead,
            [&](std::uint64_t done, std::uint64_t total) {
                if (interrupt.IsCancelled()) {
                    throw ReadCancelled();
                }
                progress.Show("reading " + path, done, total);
            },
            err);
        // The progress line is cleared before the summary is printed over it.
        progress.Clear();
        // The model is read before the fitting, so a bad model costs no data passes.
        const std::unique_ptr<FormulaModel> model = LoadPlanModel(request.fPlan, data.fvFields);
        const FittedData fitted = FitFields(request.fFit, data, interrupt, progress, err);
        PrintFitSummary(out, data, fitted, request.fFit.fWeight);
        FitChoices choices = ChooseFits(request.fFit, path, fitted, interrupt, progress, err);
        PrintFitResults(out, request.fbDetails, data, fitted, choices);
        const FitDocuments documents = MakeFitDocuments(request.fOutputs, fitted, choices);
        const FitOutputs outputs{data, *fitted.fpResults, choices.fChosen, documents, model.get()};
        // False means an interrupt came during writing; the results are already printed.
        if (!WriteFitOutputs(request.fPlan, request.fOutputs, outputs, interrupt, out, err)) {
            err << "mcsim: interrupted after the fitting; the results are printed above, but "
                   "no file was written\n";
            return ExitStatus::kInterrupted;
        }
        return ExitStatus::kDone;
    } catch (const FitExit& exit) {
        return exit.fStatus;
    } catch (const ReadCancelled&) {
        progress.Clear();
        err << "mcsim: cancelled while reading " << options.fDataPath
            << "; nothing was fitted or written\n";
        return ExitStatus::kInterrupted;
    } catch (...) {
        return ReportCommandFailure(progress, err);
    }
}

} // namespace MCHost
