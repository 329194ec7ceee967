// The floors of the two compared workloads: the least work a program doing them must do,
// timed in one process so that bench/compare.sh can print each figure beside its limit.
//
//   floors WFIT1.csv [REPS] [CASES]       REPS defaults to 7, CASES to 1,000,000
//
// Each floor is the median CPU time (user + system, getrusage) of REPS in-process repetitions;
// the first repetition pays the page faults of fresh buffers, the others reuse them.
//   parse   the W-FIT-1 file read into one buffer and parsed into typed columns: doubles by
//           std::from_chars, the text column to category codes through a small hash map;
//   sort    the four continuous columns copied and sorted (std::sort of 8-byte doubles);
//   a2      33 Anderson-Darling sums over those sorted columns: per candidate,
//           sum_i (2i-1)/n (ln(1-u_i) - ln u_i) - 2 ln(1-u_i) with u from a closed-form
//           distribution function (Exponential and Weibull of shape 2, one expm1 a value),
//           scalar std::log and std::log1p, no vectorised maths;
//   sim     CASES W-SIM-1 cases: MT19937-64 (std::mt19937_64), Boost.Random's ziggurat normals,
//           the 6x6 lower-triangular product of the correlation's Cholesky factor, the
//           transforms (affine Normal, exp for LogNormal, the triangular quantile in closed
//           form, Phi by erfc for the others, Gamma's and Beta's quantiles by linear
//           interpolation in 4,096-point tables), a categorical draw and the linear target,
//           summed and nothing else kept.
// Prints one JSON object: {"reps", "rows", "parse_s", "sort_s", "a2_s", "a2_candidates",
// "sim_cases", "sim_s", "sim_mean"}.
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/random/normal_distribution.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr double kSqrt2 = 1.41421356237309504880; // sqrt(2)

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

//! The median CPU seconds of `reps` calls of `work`.
double MedianCpu(int reps, const std::function<void()>& work) {
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        const double start = CpuSeconds();
        work();
        times.push_back(CpuSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Table {
    std::vector<std::vector<double>> numeric;
    std::vector<int> codes;
    std::unordered_map<std::string_view, int> categories;
    std::string buffer;
};

//! Reads `path` into `t.buffer` and parses its rows: every field a double but the last
//! (W-FIT-1's layout: six numbers, then the category text).
void Parse(const std::string& path, Table& t) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    std::fseek(file, 0, SEEK_END);
    t.buffer.resize(static_cast<std::size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    t.buffer.resize(std::fread(t.buffer.data(), 1, t.buffer.size(), file));
    std::fclose(file);
    t.categories.clear();
    t.codes.clear();
    t.numeric.resize(6);
    for (auto& column : t.numeric) {
        column.clear();
    }
    const char* p = t.buffer.data();
    const char* const end = p + t.buffer.size();
    while (p < end && *p != '\n') {
        ++p; // the header
    }
    while (++p < end) {
        for (auto& column : t.numeric) {
            double value = 0.0;
            const auto [next, ec] = std::from_chars(p, end, value);
            column.push_back(ec == std::errc() ? value : std::nan(""));
            p = next + 1; // the comma
        }
        const char* const field = p;
        while (p < end && *p != '\n' && *p != '\r') {
            ++p;
        }
        const std::string_view name(field, static_cast<std::size_t>(p - field));
        const auto found = t.categories.try_emplace(name, static_cast<int>(t.categories.size()));
        t.codes.push_back(found.first->second);
        while (p < end && *p != '\n') {
            ++p;
        }
    }
}

double Mean(const std::vector<double>& x) {
    double sum = 0.0;
    for (const double v : x) {
        sum += v;
    }
    return sum / static_cast<double>(x.size());
}

//! One A^2 sum over the sorted column `x` with u = cdf(x_i); values with u outside (0, 1)
//! add nothing.
template <class Cdf> double AndersonDarling(const std::vector<double>& x, Cdf cdf) {
    const double n = static_cast<double>(x.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double u = cdf(x[i]);
        if (u > 0.0 && u < 1.0) {
            const double l1 = std::log1p(-u);
            sum += (2.0 * static_cast<double>(i) + 1.0) / n * (l1 - std::log(u)) - 2.0 * l1;
        }
    }
    return sum - n;
}

//! 33 candidates over the four sorted continuous columns, Exponential and Weibull of shape 2
//! in turn: the cheapest closed-form distribution functions, one expm1 a value.
double AllAndersonDarling(const std::vector<std::vector<double>>& sorted) {
    double total = 0.0;
    for (int c = 0; c < 33; ++c) {
        const std::vector<double>& x = sorted[static_cast<std::size_t>(c % 4)];
        const double scale = Mean(x);
        if (c % 2 == 0) {
            total += AndersonDarling(x, [scale](double v) { return -std::expm1(-v / scale); });
        } else {
            total += AndersonDarling(x, [scale](double v) {
                const double t = v / scale;
                return -std::expm1(-t * t);
            });
        }
    }
    return total;
}

//! A quantile function tabulated at kPoints equally spaced probabilities, read by linear
//! interpolation (the ends at probabilities 1e-12 and 1 - 1e-12).
class QuantileTable {
public:
    template <class Dist> explicit QuantileTable(const Dist& dist) {
        for (int i = 0; i < kPoints; ++i) {
            const double u = std::clamp(static_cast<double>(i) / (kPoints - 1), 1e-12, 1 - 1e-12);
            fValues[static_cast<std::size_t>(i)] = boost::math::quantile(dist, u);
        }
    }
    double operator()(double u) const {
        const double pos = u * (kPoints - 1);
        const int i = std::min(static_cast<int>(pos), kPoints - 2);
        const double f = pos - i;
        const auto k = static_cast<std::size_t>(i);
        return fValues[k] + f * (fValues[k + 1] - fValues[k]);
    }

private:
    static constexpr int kPoints = 4096;
    std::array<double, kPoints> fValues{};
};

double Phi(double z) { return 0.5 * std::erfc(-z / kSqrt2); }

//! Simulates `cases` W-SIM-1 cases; returns the mean of the target.
double Simulate(long cases) {
    // Cholesky factor of the inputs' correlation matrix (normal, lognormal, triangular,
    // uniform, gamma, beta), lower triangle by rows.
    static const double corr[6][6] = {
        {1.0, 0.5, 0.3, 0.2, -0.2, 0.1}, {0.5, 1.0, 0.3, 0.1, 0.4, 0.2},
        {0.3, 0.3, 1.0, 0.0, 0.2, -0.1}, {0.2, 0.1, 0.0, 1.0, 0.3, 0.3},
        {-0.2, 0.4, 0.2, 0.3, 1.0, 0.0}, {0.1, 0.2, -0.1, 0.3, 0.0, 1.0}};
    double chol[6][6] = {};
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = corr[i][j];
            for (int k = 0; k < j; ++k) {
                s -= chol[i][k] * chol[j][k];
            }
            chol[i][j] = i == j ? std::sqrt(s) : s / chol[j][j];
        }
    }
    static const QuantileTable gamma(boost::math::gamma_distribution<>(2.0, 1.0 / 0.5));
    static const QuantileTable beta(boost::math::beta_distribution<>(2.0, 5.0));
    std::mt19937_64 engine(20261206);
    boost::random::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit;
    double sum = 0.0;
    for (long c = 0; c < cases; ++c) {
        double e[6];
        double z[6];
        for (double& v : e) {
            v = normal(engine);
        }
        for (int i = 0; i < 6; ++i) {
            double s = 0.0;
            for (int j = 0; j <= i; ++j) {
                s += chol[i][j] * e[j];
            }
            z[i] = s;
        }
        const double ut = Phi(z[2]); // Triangular(1, 10, 4): F(4) = 1/3
        const double tri = ut < 1.0 / 3.0 ? 1.0 + std::sqrt(ut * 27.0)
                                          : 10.0 - std::sqrt((1.0 - ut) * 54.0);
        const double u = unit(engine);
        const double region = u < 0.5 ? 0.0 : (u < 0.8 ? 5.0 : -3.0);
        sum += 2.0 * (100.0 + 15.0 * z[0]) + 3.0 * std::exp(1.0 + 0.5 * z[1]) - 1.5 * tri +
               10.0 * Phi(z[3]) + 0.7 * gamma(Phi(z[4])) + 20.0 * beta(Phi(z[5])) + region;
    }
    return sum / static_cast<double>(cases);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: floors WFIT1.csv [REPS] [CASES]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const long cases = argc > 3 ? std::max(1L, std::atol(argv[3])) : 1000000L;
    Table table;
    const double parse = MedianCpu(reps, [&] { Parse(path, table); });
    if (table.numeric[0].empty()) {
        std::fprintf(stderr, "floors: no rows in %s\n", path.c_str());
        return 1;
    }
    // The continuous columns of W-FIT-1: gamma, weibull, normal, share.
    std::vector<std::vector<double>> sorted(4);
    const double sort_s = MedianCpu(reps, [&] {
        for (std::size_t j = 0; j < 4; ++j) {
            sorted[j] = table.numeric[j];
            std::sort(sorted[j].begin(), sorted[j].end());
        }
    });
    double a2 = 0.0;
    const double a2_s = MedianCpu(reps, [&] { a2 += AllAndersonDarling(sorted); });
    double mean = Simulate(1000); // builds the quantile tables outside the timing
    const double sim = MedianCpu(std::max(3, reps / 2), [&] { mean = Simulate(cases); });
    std::printf("{\"reps\": %d, \"rows\": %zu, \"parse_s\": %.6f, \"sort_s\": %.6f, "
                "\"a2_s\": %.6f, \"a2_candidates\": 33, \"a2_check\": %.6g, "
                "\"sim_cases\": %ld, \"sim_s\": %.6f, \"sim_mean\": %.6f}\n",
                reps, table.numeric[0].size(), parse, sort_s, a2_s, a2, cases, sim, mean);
    return 0;
}
