#include "models/formulamodel.h"
#include "models/formulaprogram.h"
#include "models/formulashared.h"

#include "common/hosterror.h"
#include "data/inputlimits.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"

#include <muParser.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

namespace MCHost {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCXML_800::Value;
using MCXML_800::ValueRecord;

namespace {

// ------------------------------------------------------------------------------------------
// Reading model lines.

bool IsIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) {
        return false;
    }
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

//! The line without its comment: '#' outside double quotes starts one.
std::string StripComment(const std::string& line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

//! `keyword` followed by blanks at the start of `s`, but not `keyword =` (a target that is
//! simply named like the keyword).
bool StartsWithKeyword(const std::string& s, const std::string& keyword, std::string& rest) {
    if (s.compare(0, keyword.size(), keyword) != 0 || s.size() <= keyword.size() ||
        !std::isspace(static_cast<unsigned char>(s[keyword.size()]))) {
        return false;
    }
    rest = Trim(s.substr(keyword.size()));
    return rest.empty() || rest[0] != '=';
}

//! Reads a list of double-quoted labels ("" inside one stands for a quote) that makes up all
//! of `text`. Throws with `where` for anything else.
std::vector<std::string> ParseLabels(const std::string& text, const std::string& where) {
    std::vector<std::string> labels;
    std::unordered_set<std::string> seen; // a hash keeps the duplicate check linear
    const std::size_t maxLabels = InputLimits::Get().fMaxCategories;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        if (i == text.size()) {
            return labels;
        }
        if (text[i] != '"') {
            throw HostError(where + "expected a label in double quotes, found '" + text.substr(i) +
                            "'");
        }
        std::string label;
        ++i;
        for (;;) {
            if (i == text.size()) {
                throw HostError(where + "a label's closing quote is missing");
            }
            if (text[i] == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    label.push_back('"');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            label.push_back(text[i++]);
        }
        if (!seen.insert(label).second) {
            throw HostError(where + "the label \"" + label + "\" is listed twice");
        }
        if (labels.size() == maxLabels) {
            throw HostError(where + "more than " + std::to_string(maxLabels) + " labels" +
                            RaiseHint("MCSIM_MAX_CATEGORIES"));
        }
        labels.push_back(std::move(label));
    }
}

//! Position of the word `labels` that introduces the label list of a category line: the last
//! one outside quotes that is followed only by blanks and quoted labels. npos when none.
std::size_t FindLabelsKeyword(const std::string& s) {
    const std::size_t firstQuote = s.find('"');
    const std::string head = s.substr(0, firstQuote);
    const std::string trimmed = Trim(head);
    const std::string kw = "labels";
    if (trimmed.size() < kw.size() ||
        trimmed.compare(trimmed.size() - kw.size(), kw.size(), kw) != 0) {
        return std::string::npos;
    }
    const std::size_t pos = trimmed.size() - kw.size();
    if (pos > 0 &&
        (std::isalnum(static_cast<unsigned char>(trimmed[pos - 1])) || trimmed[pos - 1] == '_')) {
        return std::string::npos;
    }
    // `trimmed` starts where `s` starts (only trailing blanks were cut after the leading ones).
    const std::size_t lead = head.find_first_not_of(" \t");
    return lead + pos;
}

//! Names an expression uses, in first-use order, collected by the parser's variable factory.
struct NameCollector {
    std::deque<double> fStorage;     //!< one value per name, addresses stable
    std::vector<std::string> fNames; //!< names in first-use order
};

double* CollectName(const char* name, void* user) {
    auto* collector = static_cast<NameCollector*>(user);
    collector->fNames.emplace_back(name);
    collector->fStorage.push_back(1.0);
    return &collector->fStorage.back();
}

//! Compiles `expression` once, without evaluating it, to check its syntax, and returns the
//! names it uses. `column` is where the expression starts on its line (from 1).
std::vector<std::string> CheckExpression(const std::string& expression, const std::string& where,
                                         const std::string& target, std::size_t column) {
    NameCollector collector;
    std::unique_ptr<mu::Parser> parser = MakeFormulaParser();
    parser->SetVarFactory(CollectName, &collector);
    try {
        parser->SetExpr(expression);
        static_cast<void>(parser->GetUsedVar());
    } catch (const mu::ParserError& e) {
        std::string message = where + "syntax error in the expression of '" + target + "'";
        if (e.GetPos() >= 0) {
            message +=
                " at column " + std::to_string(column + static_cast<std::size_t>(e.GetPos()));
        }
        throw HostError(message + ": " + e.GetMsg());
    }
    return collector.fNames;
}

//! Records that line `lineNo` defines `name`; a name is defined once.
void Claim(std::map<std::string, long>& defined, const std::string& name, long lineNo,
           const std::string& where) {
    const auto [it, isNew] = defined.emplace(name, lineNo);
    if (!isNew) {
        throw HostError(where + "'" + name + "' is already defined on line " +
                        std::to_string(it->second));
    }
}

//! A `levels NAME "text" ...` line; `rest` is what follows the keyword.
FormulaInputLevels ParseLevelsLine(const std::string& rest, long lineNo, const std::string& where) {
    const std::size_t sp = rest.find_first_of(" \t\"");
    FormulaInputLevels levels;
    levels.fName = Trim(rest.substr(0, sp));
    levels.fLine = lineNo;
    if (!IsIdentifier(levels.fName)) {
        throw HostError(where + "expected 'levels NAME \"text\" ...', the name '" + levels.fName +
                        "' is not a name");
    }
    levels.fvLabels = ParseLabels(sp == std::string::npos ? "" : rest.substr(sp), where);
    if (levels.fvLabels.empty()) {
        throw HostError(where + "'levels " + levels.fName + "' lists no texts");
    }
    return levels;
}

//! Cuts the trailing `labels "first" "second" ...` off a category line's expression and
//! stores the labels in `target`.
void TakeCategoryLabels(std::string& expression, FormulaTarget& target, const std::string& where) {
    const std::size_t kw = FindLabelsKeyword(expression);
    if (kw == std::string::npos) {
        throw HostError(where + "a category line ends with 'labels \"first\" "
                                "\"second\" ...'");
    }
    target.fvLabels = ParseLabels(expression.substr(kw + 6), where);
    if (target.fvLabels.size() < 2) {
        throw HostError(where + "category '" + target.fName + "' needs at least two labels");
    }
    expression = expression.substr(0, kw);
}

//! A `target = expression` or `category target = expression labels ...` line (`line` is
//! `raw` trimmed and without its comment); the expression's syntax is checked here.
FormulaTarget ParseTargetLine(const std::string& line, const std::string& raw, long lineNo,
                              const std::string& where) {
    FormulaTarget target;
    target.fLine = lineNo;
    std::string definition = line;
    std::string rest;
    if (StartsWithKeyword(line, "category", rest)) {
        target.fbCategorical = true;
        definition = rest;
    }
    const std::size_t eq = definition.find('=');
    if (eq == std::string::npos) {
        throw HostError(where + "expected 'target = expression'");
    }
    target.fName = Trim(definition.substr(0, eq));
    if (!IsIdentifier(target.fName)) {
        throw HostError(where + "expected 'target = expression'; '" + target.fName +
                        "' is not a name (letters, digits and _, not starting with a "
                        "digit)");
    }
    std::string expression = definition.substr(eq + 1);
    if (target.fbCategorical) {
        TakeCategoryLabels(expression, target, where);
    }
    // Column of the expression's first character on the raw line, for messages: the
    // first '=' of a line is the one after the target's name.
    const std::size_t rawEq = raw.find('=');
    const std::size_t exprStart = raw.find_first_not_of(" \t", rawEq + 1);
    target.fExpression = Trim(expression);
    if (target.fExpression.empty()) {
        throw HostError(where + "the expression of '" + target.fName + "' is empty");
    }
    target.fvNames = CheckExpression(target.fExpression, where, target.fName,
                                     exprStart == std::string::npos ? 1 : exprStart + 1);
    return target;
}

} // namespace

// ------------------------------------------------------------------------------------------
// FormulaModel

FormulaModel FormulaModel::Load(const std::string& path) {
    // A regular file of bounded size, read once: a pipe or /dev/zero is refused.
    std::istringstream in(
        ReadInputFile(path, "model file", InputLimits::Get().fMaxModelBytes, "MCSIM_MAX_MODEL_MB"));
    return Parse(in, path);
}

FormulaModel FormulaModel::Parse(std::istream& in, const std::string& fileName) {
    FormulaModel model;
    model.fFileName = fileName;
    std::map<std::string, long> defined; // target and levels names -> line
    std::string raw;
    long lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        if (lineNo == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            raw.erase(0, 3);
        }
        const std::string where = LocatedMessage(fileName, lineNo, "");
        const std::string line = Trim(StripComment(raw));
        if (line.empty()) {
            continue;
        }
        std::string rest;
        if (StartsWithKeyword(line, "levels", rest)) {
            FormulaInputLevels levels = ParseLevelsLine(rest, lineNo, where);
            Claim(defined, levels.fName, lineNo, where);
            model.fvLevels.push_back(std::move(levels));
        } else {
            FormulaTarget target = ParseTargetLine(line, raw, lineNo, where);
            Claim(defined, target.fName, lineNo, where);
            model.fvTargets.push_back(std::move(target));
        }
    }
    if (in.bad()) {
        throw HostError(LocatedMessage(fileName, lineNo, "reading the model file failed"));
    }
    if (model.fvTargets.empty()) {
        throw HostError(LocatedMessage(fileName, 0, "the model defines no target"));
    }
    return model;
}

std::vector<std::string> FormulaModel::GetInputNames() const {
    std::set<std::string> targets;
    std::set<std::string> seen;
    std::vector<std::string> names;
    for (const FormulaTarget& t : fvTargets) {
        for (const std::string& n : t.fvNames) {
            if (targets.count(n) == 0 && seen.insert(n).second) {
                names.push_back(n);
            }
        }
        targets.insert(t.fName);
    }
    return names;
}

std::string FormulaModel::CheckInputs(const std::vector<std::string>& inputs) const {
    const std::set<std::string> known(inputs.begin(), inputs.end());
    std::set<std::string> earlier;
    for (const FormulaTarget& t : fvTargets) {
        if (known.count(t.fName) != 0) {
            return LocatedMessage(fFileName, t.fLine,
                                  "target '" + t.fName + "' has the name of an input field");
        }
        for (const std::string& n : t.fvNames) {
            if (known.count(n) != 0 || earlier.count(n) != 0) {
                continue;
            }
            // A name cannot start with a digit or a point: this is a number the expression
            // reader could not take (1e999 overflows a double).
            if (!n.empty() && (std::isdigit(static_cast<unsigned char>(n[0])) || n[0] == '.')) {
                return LocatedMessage(fFileName, t.fLine,
                                      "the number '" + n + "' in the expression of '" + t.fName +
                                          "' is not a finite double");
            }
            const bool later = std::any_of(fvTargets.begin(), fvTargets.end(),
                                           [&](const FormulaTarget& o) { return o.fName == n; });
            return LocatedMessage(fFileName, t.fLine,
                                  later ? "'" + t.fName + "' uses the target '" + n +
                                              "' before the line that defines it"
                                        : "unknown name '" + n + "' in the expression of '" +
                                              t.fName + "' (not an input field or a target)");
        }
        earlier.insert(t.fName);
    }
    return std::string();
}

// ------------------------------------------------------------------------------------------
// FormulaScoreFactory

FormulaScoreFactory::FormulaScoreFactory(FormulaModel model)
    : fpShared(std::make_shared<Shared>(std::move(model))) {}

FormulaScoreFactory::~FormulaScoreFactory() = default;

std::unique_ptr<MCXML_800::IMCScoreComputer> FormulaScoreFactory::CreateScoreComputer() {
    if (fpShared->fbBlocks) {
        return std::make_unique<FormulaBlockScoreComputer>(fpShared);
    }
    return std::make_unique<FormulaScoreComputer>(fpShared);
}

const FormulaModel& FormulaScoreFactory::GetModel() const {
    return fpShared->fModel;
}

void FormulaScoreFactory::SetCategoricalInputs(std::vector<FormulaCategoricalInput> inputs) {
    fpShared->fvCategorical = std::move(inputs);
    fpShared->fbBlocks = true;
}

std::string FormulaScoreFactory::GetFirstError() const {
    std::lock_guard<std::mutex> guard(fpShared->fMutex);
    return fpShared->fFirstError;
}

std::int64_t FormulaScoreFactory::GetNErrors() const {
    return fpShared->fNErrors.load(std::memory_order_relaxed);
}

} // namespace MCHost
