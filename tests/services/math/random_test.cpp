#include "mcmath/mcrandom.h"
#include "mcmath/mcsymmatrix.h"

#include "mathfixtures.h"
#include "mccommon/mcmv.h"
#include "mctolerance.h"

#include <Eigen/Dense>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

using MCCommon_800::MCMV;
using MCMath_800::IMCRandomSource;
using MCMath_800::MCRandomValues;
using MCMath_800::MCSymMatrix;
using MCMath_800::MCURandom;

namespace {

constexpr double kTwoPowMinus53 = 1.0 / 9007199254740992.0;

//! A host source that hands out a fixed list of words, then zeros.
struct ListSource : IMCRandomSource {
    explicit ListSource(std::vector<std::uint64_t> words) : fWords(std::move(words)) {}
    std::uint64_t GetWord() override { return fNext < fWords.size() ? fWords[fNext++] : 0; }
    std::vector<std::uint64_t> fWords;
    std::size_t fNext = 0;
};

using mctest::Matrix;

//! A standard normal generator drawing from `stream`.
MCRandomValues StandardNormal(MCURandom& stream) {
    MCRandomValues normal;
    normal.SetURNGPtr(&stream);
    EXPECT_TRUE(normal.SetParamNormal());
    return normal;
}

// Regression: a change here changes every simulation run with the default seed.
TEST(MCURandom, IsTheStandardMersenneTwisterWithPinnedDefaultOutputs) {
    // The 10000th output of MT19937-64 from seed 5489 is fixed by the C++ standard
    // ([rand.predef]): the stream is the same engine on every platform.
    MCURandom standard(5489u);
    std::uint64_t w = 0;
    for (int i = 0; i < 10000; ++i) {
        w = standard.GetWord();
    }
    EXPECT_EQ(w, 9981545732273789042ULL);
    // Uniforms computed independently from the words of std::mt19937_64(629111597); normals
    // by a separate program calling boost::random::normal_distribution<double> on that
    // engine, Boost 1.74 (a new method or Boost ziggurat would change them).
    MCURandom uniforms, normals;
    MCRandomValues normal = StandardNormal(normals);
    const double expected[][2] = {{0.40956470070444084, -0.57274834836357313},
                                  {0.14201911697009295, 0.28232826328919891},
                                  {0.60955487052763202, 0.59888815007241947},
                                  {0.18792881150235941, -0.28301497125580438},
                                  {0.90282555026573597, -1.5225221611546746}};
    for (const auto& e : expected) {
        EXPECT_EQ(uniforms.GetRandom(), e[0]);
        EXPECT_EQ(normal.GetRandom(), e[1]);
    }
}

// [0, 1) takes the top 53 bits of a word, (0, 1) the top 52 bits and a final 1: the words 0 and
// 2^64 - 1 give the ends 0 and 1 - 2^-53, and 2^-53 and 1 - 2^-53.
TEST(MCURandom, DoublesAreBuiltFromTheTopBitsOfEachWord) {
    std::vector<std::uint64_t> words(1002);
    MCURandom engine(12345u);
    std::generate(words.begin() + 2, words.end(), [&engine] { return engine.GetWord(); });
    words[1] = ~std::uint64_t{0};
    ListSource a(words), b(words);
    MCURandom halfOpen(1u, true, true, &a);
    MCURandom open(1u, true, false, &b);
    for (const std::uint64_t w : words) {
        EXPECT_EQ(halfOpen.GetRandom(), static_cast<double>(w >> 11) * kTwoPowMinus53);
        EXPECT_EQ(open.GetRandom(), (2.0 * static_cast<double>(w >> 12) + 1.0) * kTwoPowMinus53);
    }
}

// The generator must give exactly what Boost.Random's normal_distribution gives on the same
// MT19937-64 words, over a long run (no state carried between draws); it draws the stream's
// words, whose host source MCURandom.DoublesAreBuiltFromTheTopBitsOfEachWord covers.
TEST(MCRandomValues, NormalsAreBoostsZigguratOnTheStreamsWords) {
    for (const std::uint32_t seed : {1u, 629111597u, 4000000000u}) {
        MCURandom stream(seed);
        MCRandomValues normal = StandardNormal(stream);
        boost::random::mt19937_64 engine(seed);
        boost::random::normal_distribution<double> reference;
        for (int i = 0; i < 20000; ++i) {
            ASSERT_EQ(normal.GetRandom(), reference(engine)) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(MCRandomValues, VectorIsConsecutiveNormalsThroughTheCholeskyFactor) {
    // x = m + s·L·z with L the Cholesky factor of the correlation matrix (L·Lᵀ = R, so the
    // vectors have correlation R exactly), z the next normals of the stream; the independent
    // setting gives z itself.
    const MCSymMatrix corr[] = {Matrix(2, {1.0, 0.6, 1.0}),
                                Matrix(3, {1.0, 0.6, 1.0, -0.3, 0.2, 1.0})};
    for (const MCSymMatrix& r : corr) {
        const int n = r.GetNRows();
        const Eigen::MatrixXd l = mctest::Dense(r).llt().matrixL();
        const Eigen::VectorXd means = Eigen::VectorXd::LinSpaced(n, 1.0, -2.0);
        MCURandom a(99u), b = a, c = a;
        MCRandomValues single = StandardNormal(a), vector = StandardNormal(b),
                       independent = StandardNormal(c);
        ASSERT_TRUE(
            vector.SetParamNormal(std::vector<double>(means.data(), means.data() + n), 3.0, r));
        ASSERT_TRUE(independent.SetParamNormal(n));
        std::vector<double> x, z;
        for (int k = 0; k < 100; ++k) {
            Eigen::VectorXd zk(n);
            for (int i = 0; i < n; ++i) {
                zk[i] = single.GetRandom();
            }
            ASSERT_TRUE(vector.GetRandom(x) && independent.GetRandom(z));
            ASSERT_EQ(x.size(), static_cast<std::size_t>(n));
            const Eigen::VectorXd expected = means + 3.0 * l * zk;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR_TOL(x[i], expected[i], 1e-14, 1e-14) << "dimension " << n;
            }
            EXPECT_EQ(z, std::vector<double>(zk.data(), zk.data() + n));
        }
    }
}

TEST(MCRandomValues, PerfectCorrelationIsUsable) {
    // The copula search asks for the normal pair at r = ±1; the matrix is only
    // semi-definite but the pair is well defined: x1 = ±x0.
    MCURandom stream(3u);
    MCRandomValues gen = StandardNormal(stream);
    std::vector<double> x;
    for (const double r : {1.0, -1.0}) {
        ASSERT_TRUE(gen.SetParamNormal({0.0, 0.0}, 1.0, Matrix(2, {1.0, r, 1.0}))) << r;
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(gen.GetRandom(x));
            EXPECT_NEAR_TOL(x[1], r * x[0], 0.0, 1e-12);
        }
    }
}

TEST(MCRandomValues, BadSettingsAreRefusedAndLeaveNoSetting) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> fMeans;
        double fScale;
        MCSymMatrix fMatrix;
    } cases[] = {{{0, 0, 0}, 1.0, Matrix(3, {1, 0.9, 1, 0.9, -0.9, 1})}, // indefinite
                 {{0, 0}, 1.0, Matrix(3, {1, 0, 1, 0, 0, 1})},           // size mismatch
                 {{}, 1.0, MCSymMatrix()},                               // empty
                 {{0, 0}, 1.0, Matrix(2, {1, nan, 1})},                  // NaN entry
                 {{0, nan}, 1.0, Matrix(2, {1, 0.5, 1})},                // NaN mean
                 {{0, 0}, 0.0, Matrix(2, {1, 0.5, 1})},                  // zero scale
                 {{0, 0}, 1.0, Matrix(2, {-1, 0, 1})}};                  // negative variance
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        MCURandom stream(1u);
        MCRandomValues gen = StandardNormal(stream);
        ASSERT_TRUE(gen.SetParamNormal(2));
        EXPECT_FALSE(gen.SetParamNormal(cases[k].fMeans, cases[k].fScale, cases[k].fMatrix)) << k;
        std::vector<double> x = {42.0};
        EXPECT_FALSE(gen.GetRandom(x)) << k;
        EXPECT_EQ(x, std::vector<double>{42.0}) << k;
        EXPECT_EQ(gen.GetDimension(), 0) << k;
    }
}

TEST(MCRandomValues, DrawingNeedsAStreamAndAMatchingSetting) {
    MCRandomValues gen;
    std::vector<double> x;
    ASSERT_TRUE(gen.SetParamNormal());
    EXPECT_TRUE(MCMV::IsMissing(gen.GetRandom())); // no stream
    MCURandom stream(1u);
    gen.SetURNGPtr(&stream);
    ASSERT_TRUE(gen.SetParamNormal(3));
    EXPECT_TRUE(MCMV::IsMissing(gen.GetRandom())); // one value of a 3-vector setting
    EXPECT_FALSE(gen.SetParamNormal(0));
    EXPECT_FALSE(gen.GetRandom(x));
}

} // namespace
