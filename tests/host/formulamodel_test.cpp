// Formula models: reading the model file, the errors it must name by file and line (syntax,
// unknown names, division by zero), and scoring cases the way the simulation does: prepare
// the output record from the input record, then score case after case.
#include "hosttestfiles.h"

#include "common/hosterror.h"
#include "mccommon/mcmv.h"
#include "mctestfixtures.h"
#include "mctolerance.h"
#include "models/formulamodel.h"
#include "simulation_common/mcspconst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCHost::FormulaModel;
using MCHost::FormulaScoreFactory;
using MCXML_800::IMCScoreComputer;
using MCXML_800::Value;
using MCXML_800::ValueRecord;
namespace HostStatus = MCHost::HostStatus;

// Parses under the file name m.model, so every message starts with "m.model:" and then a line
// number, or with "m.model: " for a whole-file error. A parse error is thrown, and BadModels
// catches it through ErrorOf.
FormulaModel Model(const std::string& text) {
    std::istringstream in(text);
    return FormulaModel::Parse(in, "m.model");
}

//! An input record with the given names and values, as the simulation builds it.
ValueRecord Inputs(const std::vector<std::pair<std::string, Value>>& values) {
    // Fields are added in the order given, and that order is the record's layout. input[0],
    // input[1] and so on later index by that position, and InputsAreFoundAgain depends on the
    // order changing.
    ValueRecord r;
    for (const auto& [name, value] : values) {
        r.Add(name, value);
    }
    return r;
}

//! A computer of the model `text` with its output record prepared from `inputs`.
struct Scoring {
    // Members are initialised in declaration order, so factory is built before computer is made
    // from it. The output record is prepared once, here, before any case is scored, as the
    // simulation does.
    Scoring(const std::string& text, ValueRecord inputs)
        : factory(Model(text)), computer(factory.CreateScoreComputer()), input(std::move(inputs)) {
        EXPECT_TRUE(computer->PrepareOutputRecord(input, output).IsOK());
    }
    // Scores the same input and output records every time, so tests change input cells in place
    // between calls and read the targets from output.
    MCStatus Score() { return computer->ScoreRecord(input, output); }

    // Must stay declared before computer, because computer's initialiser calls
    // factory.CreateScoreComputer().
    FormulaScoreFactory factory;
    std::unique_ptr<IMCScoreComputer> computer;
    ValueRecord input;
    ValueRecord output;
};

// Written with a byte-order mark and CRLF line ends, a label holding a hash and a quote.
const char* const kProfitModel =
    "\xEF\xBB\xBF# profit of an order\r\n"
    "levels channel \"online\" \"store\"\r\n"
    "\r\n"
    "revenue = price * volume\r\n"
    "profit = revenue - cost * volume - (channel == 0 ? 2 : 0)\r\n"
    "margin = profit / revenue   # a share\r\n"
    "category band = margin < 0.3 ? 0 : 1 labels \"thin\" \"#wide, \"\"w\"\"\"\r\n";

// The byte-order mark, CRLF ends, blank line, trailing comment and a quoted label holding a hash
// must all parse. "online" is level 0 of channel, so channel == 0 subtracts 2 only for online
// orders.
TEST(FormulaModel, ScoresTargetsInOrderWithEarlierTargetsAndTextLevels) {
    Scoring s(kProfitModel, Inputs({{"price", Value(25.0)},
                                    {"cost", Value(14.0)},
                                    {"volume", Value(1000.0)},
                                    {"channel", Value("online")}}));
    IMCScoreComputer* computer = s.computer.get();
    ValueRecord& input = s.input;
    ValueRecord& output = s.output;
    // A transformation model lays out exactly its targets, in model order.
    ASSERT_EQ(output.Size(), 4);
    EXPECT_EQ(output.GetName(0), "revenue");
    EXPECT_EQ(output.GetName(3), "band");
    EXPECT_EQ(computer->GetModelType(), IMCScoreComputer::kTransformsOnly);
    // The target variables carry their levels and labels.
    ASSERT_EQ(computer->GetNTargets(), 4);
    EXPECT_EQ(MCMCSP_800::GetMCSPMeasureLevel(computer->GetTargetVariable(0)),
              MCSPConst::kLevelContinuous);
    const MCXML_800::IMCVariable* band = computer->GetTargetVariable(3);
    EXPECT_EQ(MCMCSP_800::GetMCSPMeasureLevel(band), MCSPConst::kLevelCategorical);
    ASSERT_NE(band->GetCategorical(), nullptr);
    // Inside quotes the hash does not start a comment, and a doubled quote reads as one quote.
    EXPECT_EQ(band->GetCategorical()->GetCategoryText(1), "#wide, \"w\"");
    // Index 4 is one past the last of the four targets, which gives nullptr.
    EXPECT_EQ(computer->GetTargetVariable(4), nullptr);
    // Inputs are listed in order of first use: price and volume from revenue's line, then cost and
    // channel from profit's line.
    EXPECT_EQ(s.factory.GetModel().GetInputNames(),
              (std::vector<std::string>{"price", "volume", "cost", "channel"}));

    struct Case {
        double price, cost, volume;
        const char* channel;
    };
    // Worked cases. For 25, 14, 1000, online: revenue 25000, profit 25000 - 14000 - 2 = 10998,
    // margin about 0.44, band 1. For 10, 8, 500, store: 5000, 1000, 0.2, band 0. For 12.5, 9.25,
    // 3, online: 37.5, 7.75, about 0.207, band 0.
    for (const Case& c :
         {Case{25, 14, 1000, "online"}, Case{10, 8, 500, "store"}, Case{12.5, 9.25, 3, "online"}}) {
        // Positions follow the Inputs list above (price, cost, volume, channel), not the model's
        // order of first use.
        input[0].SetReal(c.price);
        input[1].SetReal(c.cost);
        input[2].SetReal(c.volume);
        input[3].SetString(c.channel);
        ASSERT_TRUE(computer->ScoreRecord(input, output).IsOK()) << s.factory.GetFirstError();
        const double revenue = c.price * c.volume;
        const double profit =
            revenue - c.cost * c.volume - (std::string(c.channel) == "online" ? 2.0 : 0.0);
        const double margin = profit / revenue;
        // Margin divides two already rounded results, so it gets a wider tolerance. Band is a
        // category code and must match exactly.
        EXPECT_NEAR_REL(output[0].GetReal(), revenue, 4 * mctest::kEps);
        EXPECT_NEAR_REL(output[1].GetReal(), profit, 4 * mctest::kEps);
        EXPECT_NEAR_REL(output[2].GetReal(), margin, 16 * mctest::kEps);
        EXPECT_NEAR_REL(output[3].GetReal(), margin < 0.3 ? 0.0 : 1.0, 0.0);
    }
}

TEST(FormulaModel, InputsAreFoundAgainWhenTheRecordsLayoutChanges) {
    // Places found in one record are reused case after case; a record with the names in
    // another order, or the same record cleared and refilled so, must be read by name again.
    Scoring s("diff = a - b\n", Inputs({{"a", Value(5.0)}, {"b", Value(3.0)}}));
    // Scores any record r into the shared output and returns the single target.
    const auto diff = [&](const ValueRecord& r) {
        EXPECT_TRUE(s.computer->ScoreRecord(r, s.output).IsOK());
        return s.output[0].GetReal();
    };
    EXPECT_EQ(diff(s.input), 2.0);
    // Same names in swapped places. If the positions cached from the first record were reused, a
    // would read 5 and b 3, giving 2 instead of -2.
    EXPECT_EQ(diff(Inputs({{"b", Value(5.0)}, {"a", Value(3.0)}})), -2.0);
    // The same record object refilled as b = 1, a = 10 must still give 10 - 1 = 9. The record's
    // identity alone cannot signal that the layout changed.
    s.input.Clear();
    s.input.Add("b", Value(1.0));
    s.input.Add("a", Value(10.0));
    EXPECT_EQ(diff(s.input), 9.0);
    // Removing b and adding it again moves it after a, so the layout flips back to a, b, giving 10
    // - 4 = 6.
    s.input.Remove("b");
    s.input.Add("b", Value(4.0));
    EXPECT_EQ(diff(s.input), 6.0);
}

// ------------------------------------------------------------------------------------------
// Model files that cannot be read, or that name what the inputs (price and x) do not provide.

struct BadModel {
    const char* fName;
    const char* text;
    const char* where; //!< start of the message
    const char* what;  //!< words it must contain
};

class BadModels : public ::testing::TestWithParam<BadModel> {};

TEST_P(BadModels, NameFileAndLine) {
    const BadModel& c = GetParam();
    // If parsing succeeds, the message comes from checking the names against the inputs price and
    // x. For such cases an empty result means the model fits those inputs.
    std::string message = hosttest::ErrorOf([&] { static_cast<void>(Model(c.text)); });
    if (message.empty()) {
        message = Model(c.text).CheckInputs({"price", "x"});
    }
    // rfind(prefix, 0) == 0 is a starts-with check, so the file name and line must open the
    // message.
    EXPECT_EQ(message.rfind(c.where, 0), 0u) << message;
    EXPECT_NE(message.find(c.what), std::string::npos) << message;
}

// Lines are counted from 1 with blank lines included. In "b = x + * 2" the misplaced '*' sits at
// column 9, counted from 1. NoTarget has no line, so it uses "m.model: ".
INSTANTIATE_TEST_SUITE_P(
    Files, BadModels,
    ::testing::Values(
        BadModel{"SyntaxError", "a = x\n\nb = x + * 2\n",
                 "m.model:3:", "syntax error in the expression of 'b' at column 9"},
        BadModel{"NumberOverflows", "a = 1e999 * x\n", "m.model:1:",
                 "the number '1e999' in the expression of 'a' is not a finite double"},
        BadModel{"NoEquals", "a x + 1\n", "m.model:1:", "target = expression"},
        BadModel{"BadName", "2a = 1\n", "m.model:1:", "not a name"},
        BadModel{"EmptyExpression", "a =   # nothing\n", "m.model:1:", "is empty"},
        BadModel{"TwiceDefined", "a = 1\na = 2\n", "m.model:2:", "already defined on line 1"},
        BadModel{"CategoryWithoutLabels", "category c = x > 1\n", "m.model:1:", "labels"},
        BadModel{"CategoryOneLabel", "category c = 0 labels \"only\"\n",
                 "m.model:1:", "at least two labels"},
        BadModel{"OpenLabel", "category c = 0 labels \"a\" \"b\n", "m.model:1:", "closing quote"},
        BadModel{"RepeatedLabel", "category c = 0 labels \"a\" \"a\"\n",
                 "m.model:1:", "listed twice"},
        BadModel{"LevelsWithoutTexts", "levels ch\n", "m.model:1:", "lists no texts"},
        BadModel{"NoTarget", "# nothing here\n", "m.model: ", "no target"},
        BadModel{"UnknownName", "a = price * 2\nb = a + prise\n",
                 "m.model:2:", "unknown name 'prise'"},
        BadModel{"TargetUsedBeforeItsLine", "a = b + 1\nb = x\n",
                 "m.model:1:", "before the line that defines it"},
        BadModel{"TargetNamedLikeAnInput", "x = x + 1\n",
                 "m.model:1:", "has the name of an input"}),
    mctest::ByName());

TEST(FormulaModel, PreparingFailsOnAnUnknownNameAndScoringUnpreparedIsRefused) {
    // The model parses even though prise is no input. Names are only checked against an actual
    // input list.
    const FormulaModel model = Model("a = price * 2\nb = a + prise\n");
    // Both referenced inputs are present, so the check returns an empty message.
    EXPECT_EQ(model.CheckInputs({"price", "prise"}), "");
    FormulaScoreFactory factory(model);
    auto computer = factory.CreateScoreComputer();
    ValueRecord output;
    // Preparing against a record that lacks prise fails with kScoreInput.
    const MCStatus status = computer->PrepareOutputRecord(Inputs({{"price", Value(1.0)}}), output);
    EXPECT_EQ(status, MCStatus(HostStatus::kScoreInput, false));
    // The factory keeps, as its first error, the same message CheckInputs produces for the
    // record's names.
    EXPECT_EQ(factory.GetFirstError(), model.CheckInputs({"price"}));
    // A computer whose preparation failed refuses to score rather than reading an unprepared
    // layout.
    EXPECT_EQ(computer->ScoreRecord(Inputs({{"price", Value(1.0)}}), output).GetErrorCode(),
              HostStatus::kScoreNotPrepared);
}

// ------------------------------------------------------------------------------------------
// Cases that cannot be scored: the status, the message and missing targets, after which the
// computer scores the next case normally.

struct BadCase {
    const char* fName;
    const char* model;
    double x;         //!< value of the input x that fails
    double good;      //!< a value that scores
    const char* what; //!< words of the message
};

class BadCases : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCases, FailTheCaseOnly) {
    const BadCase& c = GetParam();
    Scoring s(std::string("ok = x + 1\n") + c.model, Inputs({{"x", Value(c.x)}}));
    EXPECT_EQ(s.Score(), MCStatus(HostStatus::kScoreEvaluation, false));
    const std::string message = s.factory.GetFirstError();
    EXPECT_EQ(message.rfind("m.model:2:", 0), 0u) << message;
    EXPECT_NE(message.find(c.what), std::string::npos) << message;
    // The target before the failure keeps its value. Only the failing target, and those after it,
    // become missing.
    EXPECT_NEAR_REL(s.output[0].GetReal(), c.x + 1, 0.0);
    EXPECT_TRUE(MCMV::IsMissing(s.output[1].GetReal()));
    // One failed case counts as exactly one error on the factory.
    EXPECT_EQ(s.factory.GetNErrors(), 1);

    // The same computer then scores a good value normally, so a failure leaves no state behind.
    s.input[0].SetReal(c.good);
    EXPECT_TRUE(s.Score().IsOK()) << s.factory.GetFirstError();
    EXPECT_FALSE(MCMV::IsMissing(s.output[1].GetReal()));
}

// Worked pairs: 10 / 0 fails and 10 / 0.5 = 20. For 1 / (1 / 0), the inner division fails; at x =
// 2 the result is 2. ln(-1) is not finite, while ln(2) is. The index 0.75 * 4 = 3 is outside 0 to
// 1, while 0.25 * 4 = 1 is valid.
INSTANTIATE_TEST_SUITE_P(
    Evaluation, BadCases,
    ::testing::Values(BadCase{"DivisionByZero", "y = 10 / x\n", 0.0, 0.5,
                              "division by zero in the expression of 'y' (with x = 0)"},
                      // The zero divisor is found even where the end result would be finite.
                      BadCase{"HiddenDivisionByZero", "y = 1 / (1 / x)\n", 0.0, 2.0,
                              "division by zero"},
                      BadCase{"OutsideDomain", "y = ln(x - 1)\n", 0.0, 3.0, "not a finite number"},
                      BadCase{"CategoryIndexOutOfRange", "category y = x * 4 labels \"a\" \"b\"\n",
                              0.75, 0.25, "not an index 0 to 1"}),
    mctest::ByName());

// Missing inputs are not errors. y = 10 / missing is missing, z = y + 3 inherits that, and c reads
// only w = 3 > 0, giving 1.
TEST(FormulaModel, MissingInputsGiveMissingTargetsWithoutError) {
    const ValueRecord input = Inputs({{"x", Value(MCMV::Missing())}, {"w", Value(3.0)}});
    Scoring s("y = 10 / x\nz = y + w\nc = w > 0 ? 1 : 2\n", input);
    ASSERT_TRUE(s.Score().IsOK()) << s.factory.GetFirstError();
    EXPECT_TRUE(MCMV::IsMissing(s.output[0].GetReal()));
    EXPECT_TRUE(MCMV::IsMissing(s.output[1].GetReal()));
    EXPECT_NEAR_REL(s.output[2].GetReal(), 1.0, 0.0);
    // A missing numerator over a zero divisor is missing, not a division by zero.
    Scoring zero("y = x / w\n", input);
    // Missing divided by 0 stays missing and is not reported as a division by zero.
    zero.input[1].SetReal(0.0);
    EXPECT_TRUE(zero.Score().IsOK());
    EXPECT_TRUE(MCMV::IsMissing(zero.output[0].GetReal()));
}

TEST(FormulaModel, TextInputsNeedTheirLevels) {
    // A text input with no levels line is refused with kScoreInput, and the message points to a
    // levels line for channel.
    Scoring plain("y = channel * 2\n", Inputs({{"channel", Value("store")}}));
    EXPECT_EQ(plain.Score().GetErrorCode(), HostStatus::kScoreInput);
    EXPECT_NE(plain.factory.GetFirstError().find("levels channel"), std::string::npos);
    // A text that reads as a number is that number.
    plain.input[0].SetString("4");
    ASSERT_TRUE(plain.Score().IsOK());
    EXPECT_NEAR_REL(plain.output[0].GetReal(), 8.0, 0.0);

    Scoring levelled("levels channel \"a\" \"b\"\ny = channel * 2\n",
                     Inputs({{"channel", Value("b")}}));
    ASSERT_TRUE(levelled.Score().IsOK());
    EXPECT_NEAR_REL(levelled.output[0].GetReal(), 2.0, 0.0);
    levelled.input[0].SetString("c");
    EXPECT_EQ(levelled.Score().GetErrorCode(), HostStatus::kScoreInput);
    const std::string message = levelled.factory.GetFirstError();
    EXPECT_EQ(message.rfind("m.model:1:", 0), 0u) << message;
}

TEST(FormulaModel, BlocksScoreAsCaseByCase) {
    // Simulated x, w, a text category region and a numeric category num, as codes in a block
    // and as the label or number a single case holds; then the fixed k and text shop.
    const std::vector<std::string> regions = {"north", "south", "west"};
    const std::vector<double> nums = {1.5, 2.0, 7.0};
    // A code k in region's or num's column stands for fvValues[k]. Region's values are texts and
    // num's are numbers, matching what a single case holds.
    std::vector<MCHost::FormulaCategoricalInput> cats{{"region", {}, true}, {"num", {}, false}};
    for (std::size_t k = 0; k < 3; ++k) {
        cats[0].fvValues.emplace_back(regions[k]);
        cats[1].fvValues.emplace_back(nums[k]);
    }
    const std::size_t n = 600; // over two chunks
    std::vector<std::vector<double>> columns(4, std::vector<double>(n));
    std::mt19937 gen(7);
    // pick(k) returns gen() % k, in 0 to k - 1. The fixed seed 7 makes the columns the same on
    // every run.
    auto pick = [&](int k) { return static_cast<int>(gen() % static_cast<unsigned>(k)); };
    for (std::size_t c = 0; c < n; ++c) {
        const double codes[] = {0.0, 1.0, 2.0, MCMV::Missing()};
        // x is missing one time in nine and otherwise often exactly 0 (else -2 to 2.99 in steps of
        // 0.01). w is -2 to 2, so divisions by zero occur. Each code column is 0, 1, 2 or missing.
        columns[0][c] = pick(9) == 0 ? MCMV::Missing() : pick(6) == 0 ? 0.0 : pick(500) / 100.0 - 2;
        columns[1][c] = pick(9) == 0 ? MCMV::Missing() : pick(5) - 2.0;
        columns[2][c] = codes[pick(4)];
        columns[3][c] = codes[pick(4)];
    }
    // The models cover division by a zero w, levels on region, numeric num, the fixed k, a text
    // shop with levels, region used as a number, and a constant 1 / 0 that fails every case.
    const char* const models[] = {
        "y = x / w\nz = y * 2 + k\n",
        "levels region \"north\" \"south\" \"west\"\n"
        "category c = region == 2 ? (x > 0 ? 1 : 2) : 0 labels \"a\" \"b\"\nd = c + num\n",
        "y = w != 0 ? x / w : -1\nz = sqrt(x) + max(x, w, num) - (-y)^2\n",
        "levels shop \"a\" \"b\"\ny = shop + num / (x && w || 0)\n",
        "y = region * 2\n",
        "y = x + 1 / 0\n",
    };
    for (const char* text : models) {
        SCOPED_TRACE(text);
        // Each model gets two factories so that each counts its own errors. Only the block factory
        // is given the categorical inputs.
        FormulaScoreFactory single(Model(text));
        FormulaScoreFactory block(Model(text));
        block.SetCategoricalInputs(cats);
        auto one = single.CreateScoreComputer();
        auto many = block.CreateScoreComputer();
        ValueRecord input = Inputs({{"x", Value(0.0)},
                                    {"w", Value(0.0)},
                                    {"region", Value("north")},
                                    {"num", Value(1.5)},
                                    {"k", Value(3.0)},
                                    {"shop", Value("b")}});
        ValueRecord output;
        ASSERT_TRUE(one->PrepareOutputRecord(input, output).IsOK());
        ASSERT_TRUE(many->PrepareOutputRecord(input, output).IsOK());
        const auto nTargets = static_cast<std::size_t>(output.Size());
        // Results are laid out target-major: target t of case c is at t * n + c. failed holds one
        // flag per case.
        std::vector<double> values(n * nTargets);
        std::vector<char> failed(n, 0);
        // Without the categorical inputs a computer must not read codes as values.
        EXPECT_EQ(dynamic_cast<MCXML_800::IMCBlockScoreComputer*>(one.get()), nullptr);
        // Only the computer given categorical inputs offers block scoring.
        auto* scorer = dynamic_cast<MCXML_800::IMCBlockScoreComputer*>(many.get());
        ASSERT_NE(scorer, nullptr);
        ASSERT_TRUE(scorer->ScoreBlock(input, columns, n, values, failed).IsOK());
        for (std::size_t c = 0; c < n; ++c) {
            const double region = columns[2][c];
            const double num = columns[3][c];
            input[0].SetReal(columns[0][c]);
            input[1].SetReal(columns[1][c]);
            // Codes are turned back into what a single case would hold. A missing region becomes
            // the empty text, and a missing num passes through as missing.
            input[2].SetString(MCMV::IsMissing(region) ? "" : regions[std::size_t(region)]);
            input[3].SetReal(MCMV::IsMissing(num) ? num : nums[std::size_t(num)]);
            // The block must fail exactly the cases the single computer fails. Targets are
            // compared only for cases that score.
            const bool bad = one->ScoreRecord(input, output).IsError();
            ASSERT_EQ(failed[c] != 0, bad) << "case " << c;
            for (std::size_t t = 0; t < nTargets && !bad; ++t) {
                const double want = output[static_cast<int>(t)].GetReal();
                const double got = values[t * n + c];
                // Plain == is false for NaN, so two NaNs are accepted explicitly.
                ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
                    << "case " << c << " target " << t << ": " << got << " != " << want;
            }
        }
        // Both paths must count the same failures and report the same first message.
        EXPECT_EQ(block.GetNErrors(), single.GetNErrors());
        EXPECT_EQ(block.GetFirstError(), single.GetFirstError());
    }
}

} // namespace
