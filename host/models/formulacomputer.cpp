#include "models/formulamodel.h"
#include "models/formulaprogram.h"
#include "models/formulashared.h"

#include "common/hosterror.h"
#include "mccommon/mcmv.h"
#include "mccommon/numtext.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace MCHost {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCXML_800::Value;
using MCXML_800::ValueRecord;

namespace {

//! Cases a compiled program runs at once: their columns stay in the first-level cache.
constexpr std::size_t kChunk = 256;

std::string NumberText(double x) {
    return MCMV::IsMissing(x) ? std::string("missing") : MCCommon_800::FormatDefault(x);
}

} // namespace

// ------------------------------------------------------------------------------------------
// FormulaScoreComputer

struct FormulaScoreComputer::Impl {
    //! One input the expressions read.
    struct InputBinding {
        std::string fName;                            //!< input name
        int fSlot = 0;                                //!< its value slot
        int fPosition = -1;                           //!< its place in the input record
        const FormulaInputLevels* fpLevels = nullptr; //!< texts, for a text input
        long fLine = 0;                               //!< first line using it
    };
    //! A number an input takes, or why the case cannot be scored ("" when it can).
    struct Reading {
        double fX = MCMV::Missing();
        std::string fError;
    };
    //! Where a binding's numbers come from in a block: a column of the block (with the
    //! readings of a categorical input's codes, the unknown category's last), or one reading
    //! for every case.
    struct BlockInput {
        int fColumn = -1;
        std::vector<Reading> fvCodes;
        Reading fFixed;
    };

    //! The number `v` gives input `b`, as ScoreRecord reads it.
    Reading Read(const Value& v, const InputBinding& b, const std::string& file) const;
    //! Binds every input some expression of `model` reads to a slot, after the targets' slots,
    //! at its place in `input`; returns the slot of each name.
    std::map<std::string, int> BindInputs(const FormulaModel& model, const ValueRecord& input);
    //! Compiles the expression of target `t` over the slots `slotOf`.
    void AddTarget(const FormulaTarget& t, const std::map<std::string, int>& slotOf);
    //! Puts the inputs of `input` in their slots; the message of the first that cannot be
    //! read, "" when all can.
    std::string LoadInputs(const ValueRecord& input, const std::string& file);
    //! Evaluates target `k` from the slots into `r`; the message of a failure, "" for none.
    std::string EvaluateTarget(const FormulaModel& model, std::size_t k, double& r);
    //! " (with a = 1, b = 2)": the values target `k`'s expression reads, for its messages.
    std::string ValuesText(const std::vector<FormulaTarget>& targets, std::size_t k) const;

    std::vector<double> fvSlots;        //!< one value per name; never resized
    std::vector<char> fvMissing;        //!< slot holds a missing value
    std::vector<InputBinding> fvInputs; //!< inputs in first-use order
    //! The layout id of the input record whose places the bindings hold (0: none checked).
    std::uint64_t fBoundLayout = 0;
    std::vector<int> fvTargetSlots;                     //!< slot of each target
    std::vector<std::vector<int>> fvTargetUses;         //!< slots each target's expression reads
    std::vector<std::unique_ptr<mu::Parser>> fvParsers; //!< one per target

    bool fbCompiled = true;                 //!< every target has a program
    std::vector<FormulaProgram> fvPrograms; //!< one per target
    std::vector<BlockInput> fvBlockInputs;  //!< per input, for the block being scored
    std::vector<double> fvChunk;            //!< kChunk values per slot
    std::vector<const double*> fvColumns;   //!< each slot's column in fvChunk
    std::vector<double> fvStack;            //!< the programs' scratch
    std::vector<char> fvFlagged;            //!< per case of a chunk: score it by the parser
    std::vector<double> fvCaseValues;       //!< one case's targets, for ScoreRecord
};

FormulaScoreComputer::Impl::Reading
FormulaScoreComputer::Impl::Read(const Value& v, const InputBinding& b,
                                 const std::string& file) const {
    Reading r;
    if (v.GetType() == Value::kReal) {
        r.fX = v.GetReal();
    } else if (v.GetType() == Value::kString) {
        const std::string& text = v.GetText();
        if (b.fpLevels) {
            const auto& labels = b.fpLevels->fvLabels;
            const auto it = std::find(labels.begin(), labels.end(), text);
            if (it == labels.end() && !text.empty()) {
                r.fError = LocatedMessage(file, b.fpLevels->fLine,
                                          "input '" + b.fName + "' holds \"" + text +
                                              "\", which its levels line does not list");
            } else if (it != labels.end()) {
                r.fX = static_cast<double>(it - labels.begin());
            }
        } else if (!text.empty() && !MCCommon_800::ParseDouble(text, r.fX)) {
            r.fX = MCMV::Missing();
            r.fError = LocatedMessage(file, b.fLine,
                                      "input '" + b.fName + "' holds the text \"" + text +
                                          "\"; list its texts with 'levels " + b.fName +
                                          " \"...\"' to use it in an expression");
        }
    } else {
        r.fError =
            LocatedMessage(file, b.fLine, "input '" + b.fName + "' holds a list, not a value");
    }
    return r;
}

std::map<std::string, int> FormulaScoreComputer::Impl::BindInputs(const FormulaModel& model,
                                                                  const ValueRecord& input) {
    // Slots: targets first, then every input some expression reads.
    std::map<std::string, int> slotOf;
    const std::vector<FormulaTarget>& targets = model.GetTargets();
    for (const FormulaTarget& t : targets) {
        slotOf.emplace(t.fName, static_cast<int>(slotOf.size()));
    }
    for (const FormulaTarget& t : targets) {
        for (const std::string& n : t.fvNames) {
            if (slotOf.emplace(n, static_cast<int>(slotOf.size())).second) {
                InputBinding b;
                b.fName = n;
                b.fSlot = slotOf[n];
                b.fPosition = input.IndexOf(n);
                b.fLine = t.fLine;
                for (const FormulaInputLevels& l : model.GetInputLevels()) {
                    if (l.fName == n) {
                        b.fpLevels = &l;
                    }
                }
                fvInputs.push_back(std::move(b));
            }
        }
    }
    fvSlots.assign(slotOf.size(), MCMV::Missing());
    fvMissing.assign(slotOf.size(), 1);
    return slotOf;
}

void FormulaScoreComputer::Impl::AddTarget(const FormulaTarget& t,
                                           const std::map<std::string, int>& slotOf) {
    std::unique_ptr<mu::Parser> parser = MakeFormulaParser();
    std::vector<int> uses;
    for (const std::string& n : t.fvNames) {
        const int slot = slotOf.at(n);
        uses.push_back(slot);
        parser->DefineVar(n, &fvSlots[static_cast<std::size_t>(slot)]);
    }
    parser->SetExpr(t.fExpression);
    // Compile now, on the preparing thread: the first Eval builds the byte code.
    // A constant division by zero stops the byte code half built: no program then.
    bool built = true;
    try {
        parser->Eval();
    } catch (const FormulaDivisionByZero&) {
        built = false;
    }
    FormulaProgram program;
    fbCompiled = fbCompiled && built && program.Compile(*parser, fvSlots.data(), slotOf.size());
    fvPrograms.push_back(std::move(program));
    fvTargetSlots.push_back(slotOf.at(t.fName));
    fvTargetUses.push_back(std::move(uses));
    fvParsers.push_back(std::move(parser));
}

FormulaScoreComputer::FormulaScoreComputer(std::shared_ptr<FormulaScoreFactory::Shared> shared)
    : fpShared(std::move(shared)) {
    for (const FormulaTarget& t : fpShared->fModel.GetTargets()) {
        if (t.fbCategorical) {
            fvTargetVars.push_back(std::make_unique<MCXML_800::MCCatVar>(
                t.fName, MCXML_800::MCCatNumEncoder(t.fvLabels), false,
                MCXML_800::IMCVariable::kNominalKind));
        } else {
            fvTargetVars.push_back(std::make_unique<MCXML_800::MCScaleVar>(t.fName));
        }
    }
}

FormulaScoreComputer::~FormulaScoreComputer() = default;

int FormulaScoreComputer::GetNTargets() const {
    return static_cast<int>(fvTargetVars.size());
}

const MCXML_800::IMCVariable* FormulaScoreComputer::GetTargetVariable(int i) const {
    if (i < 0 || i >= GetNTargets()) {
        return nullptr;
    }
    return fvTargetVars[static_cast<std::size_t>(i)].get();
}

MCStatus FormulaScoreComputer::Fail(long code, const std::string& message) {
    fLastError = message;
    fpShared->Record(message);
    return MCStatus(code, false);
}

MCStatus FormulaScoreComputer::PrepareOutputRecord(const ValueRecord& input, ValueRecord& output) {
    fpImpl.reset();
    output.Clear();
    const FormulaModel& model = fpShared->fModel;
    try {
        std::vector<std::string> inputNames;
        for (int i = 0; i < input.Size(); ++i) {
            inputNames.push_back(input.GetName(i));
        }
        const std::string problem = model.CheckInputs(inputNames);
        if (!problem.empty()) {
            return Fail(HostStatus::kScoreInput, problem);
        }

        auto impl = std::make_unique<Impl>();
        const std::map<std::string, int> slotOf = impl->BindInputs(model, input);
        for (const FormulaTarget& t : model.GetTargets()) {
            impl->AddTarget(t, slotOf);
            output.Add(t.fName, Value(MCMV::Missing()));
        }
        fpImpl = std::move(impl);
    } catch (const mu::ParserError& e) {
        return Fail(
            HostStatus::kScoreInput,
            LocatedMessage(model.GetFileName(), 0, "preparing the model failed: " + e.GetMsg()));
    } catch (const std::exception& e) {
        return Fail(HostStatus::kScoreInput,
                    LocatedMessage(model.GetFileName(), 0,
                                   std::string("preparing the model failed: ") + e.what()));
    }
    return MCStatus();
}

std::string FormulaScoreComputer::Impl::LoadInputs(const ValueRecord& input,
                                                   const std::string& file) {
    // The inputs, by the positions found when preparing, checked by name whenever the record's
    // layout is not the one they were last checked against (a caller may hand in a record of
    // another layout; the simulation hands in the same one case after case).
    const bool placesChecked = input.GetLayoutId() == fBoundLayout;
    for (InputBinding& b : fvInputs) {
        int pos = b.fPosition;
        if (!placesChecked && (pos < 0 || pos >= input.Size() || input.GetName(pos) != b.fName)) {
            pos = input.IndexOf(b.fName);
            b.fPosition = pos;
        }
        const Reading r =
            pos < 0
                ? Reading{MCMV::Missing(),
                          LocatedMessage(file, b.fLine, "the case has no input '" + b.fName + "'")}
                : Read(input[pos], b, file);
        if (!r.fError.empty()) {
            return r.fError;
        }
        const auto slot = static_cast<std::size_t>(b.fSlot);
        fvSlots[slot] = r.fX;
        fvMissing[slot] = MCMV::IsMissing(r.fX) ? 1 : 0;
    }
    return std::string();
}

MCStatus FormulaScoreComputer::ScoreRecord(const ValueRecord& input, ValueRecord& output) {
    const FormulaModel& model = fpShared->fModel;
    const std::vector<FormulaTarget>& targets = model.GetTargets();
    if (!fpImpl) {
        return Fail(HostStatus::kScoreNotPrepared,
                    LocatedMessage(model.GetFileName(), 0,
                                   "a case was scored before the model was prepared"));
    }
    Impl& impl = *fpImpl;
    if (output.Size() != static_cast<int>(targets.size())) {
        output.Clear();
        for (const FormulaTarget& t : targets) {
            output.Add(t.fName, Value(MCMV::Missing()));
        }
    }
    std::vector<double>& values = impl.fvCaseValues;
    values.assign(targets.size(), MCMV::Missing());
    const std::string problem = impl.LoadInputs(input, model.GetFileName());
    MCStatus status;
    if (!problem.empty()) {
        status = Fail(HostStatus::kScoreInput, problem);
    }
    if (!status.IsError()) {
        impl.fBoundLayout = input.GetLayoutId();
        status = EvaluateSlots(values.data(), 1);
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
        output[static_cast<int>(k)].SetReal(values[k]);
    }
    return status;
}

std::string FormulaScoreComputer::Impl::ValuesText(const std::vector<FormulaTarget>& targets,
                                                   std::size_t k) const {
    std::string s;
    for (const std::string& n : targets[k].fvNames) {
        const auto it = std::find_if(fvInputs.begin(), fvInputs.end(),
                                     [&](const InputBinding& b) { return b.fName == n; });
        double x = MCMV::Missing();
        if (it != fvInputs.end()) {
            x = fvSlots[static_cast<std::size_t>(it->fSlot)];
        } else {
            for (std::size_t j = 0; j < k; ++j) {
                if (targets[j].fName == n) {
                    x = fvSlots[static_cast<std::size_t>(fvTargetSlots[j])];
                }
            }
        }
        s += (s.empty() ? " (with " : ", ") + n + " = " + NumberText(x);
    }
    return s.empty() ? s : s + ")";
}

std::string FormulaScoreComputer::Impl::EvaluateTarget(const FormulaModel& model, std::size_t k,
                                                       double& r) {
    const std::vector<FormulaTarget>& targets = model.GetTargets();
    const FormulaTarget& t = targets[k];
    const std::string& file = model.GetFileName();
    try {
        r = fvParsers[k]->Eval();
    } catch (const FormulaDivisionByZero&) {
        return LocatedMessage(file, t.fLine,
                              "division by zero in the expression of '" + t.fName + "'" +
                                  ValuesText(targets, k));
    } catch (const mu::ParserError& e) {
        return LocatedMessage(file, t.fLine, "evaluating '" + t.fName + "' failed: " + e.GetMsg());
    }
    if (!std::isfinite(r)) {
        const bool usesMissing =
            std::any_of(fvTargetUses[k].begin(), fvTargetUses[k].end(),
                        [&](int slot) { return fvMissing[static_cast<std::size_t>(slot)] != 0; });
        if (!usesMissing) {
            return LocatedMessage(file, t.fLine,
                                  "'" + t.fName + "' is not a finite number (" +
                                      (std::isnan(r) ? std::string("NaN") : NumberText(r)) +
                                      "): a value outside a function's domain" +
                                      ValuesText(targets, k));
        }
        r = MCMV::Missing();
    }
    if (t.fbCategorical && !MCMV::IsMissing(r)) {
        const double n = static_cast<double>(t.fvLabels.size());
        if (r != std::floor(r) || r < 0.0 || r >= n) {
            return LocatedMessage(file, t.fLine,
                                  "category '" + t.fName + "' gives " + NumberText(r) +
                                      ", not an index 0 to " +
                                      std::to_string(t.fvLabels.size() - 1) + " of its labels" +
                                      ValuesText(targets, k));
        }
    }
    return std::string();
}

MCStatus FormulaScoreComputer::EvaluateSlots(double* out, std::size_t stride) {
    const FormulaModel& model = fpShared->fModel;
    const std::size_t nTargets = model.GetTargets().size();
    Impl& impl = *fpImpl;
    for (std::size_t k = 0; k < nTargets; ++k) {
        double r = MCMV::Missing();
        const std::string problem = impl.EvaluateTarget(model, k, r);
        if (!problem.empty()) {
            for (std::size_t j = k; j < nTargets; ++j) {
                out[j * stride] = MCMV::Missing();
            }
            return Fail(HostStatus::kScoreEvaluation, problem);
        }
        const auto slot = static_cast<std::size_t>(impl.fvTargetSlots[k]);
        impl.fvSlots[slot] = r;
        impl.fvMissing[slot] = MCMV::IsMissing(r) ? 1 : 0;
        out[k * stride] = r;
    }
    return MCStatus();
}

// ------------------------------------------------------------------------------------------
// Blocks of cases

void FormulaScoreComputer::BindBlock(const ValueRecord& record, std::size_t nColumns) {
    const FormulaModel& model = fpShared->fModel;
    Impl& impl = *fpImpl;
    impl.fvBlockInputs.assign(impl.fvInputs.size(), Impl::BlockInput());
    for (std::size_t i = 0; i < impl.fvInputs.size(); ++i) {
        const Impl::InputBinding& b = impl.fvInputs[i];
        Impl::BlockInput& in = impl.fvBlockInputs[i];
        const int pos = record.IndexOf(b.fName);
        if (pos < 0) {
            in.fFixed.fError = LocatedMessage(model.GetFileName(), b.fLine,
                                              "the case has no input '" + b.fName + "'");
            continue;
        }
        if (static_cast<std::size_t>(pos) >= nColumns) {
            in.fFixed = impl.Read(record[pos], b, model.GetFileName());
            continue;
        }
        in.fColumn = pos;
        for (const FormulaCategoricalInput& cat : fpShared->fvCategorical) {
            if (cat.fName != b.fName) {
                continue;
            }
            // What the simulation writes in the record for each code, read as ScoreRecord
            // reads it: once per block instead of a text comparison per case.
            for (const Value& v : cat.fvValues) {
                in.fvCodes.push_back(impl.Read(v, b, model.GetFileName()));
            }
            const Value unknown = cat.fbString ? Value(std::string()) : Value(MCMV::Missing());
            in.fvCodes.push_back(impl.Read(unknown, b, model.GetFileName()));
        }
    }
}

namespace {

//! The reading of a block's value `x` of an input: a number, or a category's code.
const std::string* BlockReading(const std::vector<FormulaScoreComputer::Impl::Reading>& codes,
                                double x, double& out) {
    if (codes.empty()) {
        out = x;
        return nullptr;
    }
    const std::size_t nCodes = codes.size() - 1;
    const bool known = !MCMV::IsMissing(x) && x >= 0.0 && x < static_cast<double>(nCodes);
    const auto& r = codes[known ? static_cast<std::size_t>(x) : nCodes];
    out = r.fX;
    return r.fError.empty() ? nullptr : &r.fError;
}

} // namespace

void FormulaScoreComputer::ScoreBlockCase(const std::vector<std::vector<double>>& columns,
                                          std::size_t c, std::size_t nCases,
                                          std::vector<double>& values, std::vector<char>& failed) {
    Impl& impl = *fpImpl;
    for (std::size_t i = 0; i < impl.fvInputs.size(); ++i) {
        const Impl::BlockInput& in = impl.fvBlockInputs[i];
        double x = in.fFixed.fX;
        const std::string* error = in.fFixed.fError.empty() ? nullptr : &in.fFixed.fError;
        if (in.fColumn >= 0) {
            error = BlockReading(in.fvCodes, columns[static_cast<std::size_t>(in.fColumn)][c], x);
        }
        if (error != nullptr) {
            for (std::size_t k = 0; k < impl.fvTargetSlots.size(); ++k) {
                values[k * nCases + c] = MCMV::Missing();
            }
            failed[c] = 1;
            static_cast<void>(Fail(HostStatus::kScoreInput, *error));
            return;
        }
        const auto slot = static_cast<std::size_t>(impl.fvInputs[i].fSlot);
        impl.fvSlots[slot] = x;
        impl.fvMissing[slot] = MCMV::IsMissing(x) ? 1 : 0;
    }
    if (EvaluateSlots(values.data() + c, nCases).IsError()) {
        failed[c] = 1;
    }
}

void FormulaScoreComputer::ScoreChunk(const std::vector<std::vector<double>>& columns,
                                      std::size_t first, std::size_t n, std::size_t nCases,
                                      std::vector<double>& values, std::vector<char>& failed) {
    Impl& impl = *fpImpl;
    const std::vector<FormulaTarget>& targets = fpShared->fModel.GetTargets();
    impl.fvFlagged.assign(n, 0);
    char* flagged = impl.fvFlagged.data();
    for (std::size_t i = 0; i < impl.fvInputs.size(); ++i) {
        const Impl::BlockInput& in = impl.fvBlockInputs[i];
        const auto slot = static_cast<std::size_t>(impl.fvInputs[i].fSlot);
        double* dst = impl.fvChunk.data() + slot * kChunk;
        impl.fvColumns[slot] = dst;
        if (in.fColumn >= 0 && in.fvCodes.empty()) { // a number: read where it is
            impl.fvColumns[slot] = columns[static_cast<std::size_t>(in.fColumn)].data() + first;
            continue;
        }
        if (in.fColumn < 0) {
            std::fill_n(dst, n, in.fFixed.fX);
            if (!in.fFixed.fError.empty()) {
                std::fill_n(flagged, n, 1);
            }
            continue;
        }
        const double* src = columns[static_cast<std::size_t>(in.fColumn)].data() + first;
        for (std::size_t j = 0; j < n; ++j) {
            flagged[j] |= BlockReading(in.fvCodes, src[j], dst[j]) != nullptr ? 1 : 0;
        }
    }
    // A case whose value is not finite, or not a category's index, may be an error or a
    // missing value: the parser's case-by-case path decides, with its message.
    for (std::size_t k = 0; k < targets.size(); ++k) {
        double* r = impl.fvChunk.data() + static_cast<std::size_t>(impl.fvTargetSlots[k]) * kChunk;
        try {
            impl.fvPrograms[k].Run(impl.fvColumns, n, r, flagged, impl.fvStack);
        } catch (const mu::ParserError&) { // a function that refuses its argument
            std::fill_n(flagged, n, 1);
        }
        const double nLabels = static_cast<double>(targets[k].fvLabels.size());
        for (std::size_t j = 0; j < n; ++j) {
            const bool index = !targets[k].fbCategorical ||
                               (r[j] == std::floor(r[j]) && r[j] >= 0.0 && r[j] < nLabels);
            flagged[j] |= std::isfinite(r[j]) && index ? 0 : 1;
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t c = first + j;
        if (flagged[j] != 0) {
            ScoreBlockCase(columns, c, nCases, values, failed);
            continue;
        }
        for (std::size_t k = 0; k < targets.size(); ++k) {
            values[k * nCases + c] =
                impl.fvChunk[static_cast<std::size_t>(impl.fvTargetSlots[k]) * kChunk + j];
        }
    }
}

MCStatus FormulaScoreComputer::ScoreBlock(const ValueRecord& record,
                                          const std::vector<std::vector<double>>& columns,
                                          std::size_t nCases, std::vector<double>& values,
                                          std::vector<char>& failed) {
    if (!fpImpl) {
        // Each case fails as it would alone, so the count of failed cases stays the same.
        for (std::size_t c = 0; c < nCases; ++c) {
            failed[c] = 1;
            static_cast<void>(Fail(HostStatus::kScoreNotPrepared,
                                   LocatedMessage(fpShared->fModel.GetFileName(), 0,
                                                  "a case was scored before the model was "
                                                  "prepared")));
        }
        return MCStatus();
    }
    Impl& impl = *fpImpl;
    BindBlock(record, columns.size());
    if (!impl.fbCompiled) {
        for (std::size_t c = 0; c < nCases; ++c) {
            ScoreBlockCase(columns, c, nCases, values, failed);
        }
        return MCStatus();
    }
    impl.fvChunk.resize(impl.fvSlots.size() * kChunk);
    impl.fvColumns.resize(impl.fvSlots.size());
    for (std::size_t s = 0; s < impl.fvSlots.size(); ++s) {
        impl.fvColumns[s] = impl.fvChunk.data() + s * kChunk;
    }
    for (std::size_t first = 0; first < nCases; first += kChunk) {
        ScoreChunk(columns, first, std::min(kChunk, nCases - first), nCases, values, failed);
    }
    return MCStatus();
}

} // namespace MCHost
