// The input-correlation check: does a two-input plan simulate the correlation it asks for?
//
// For each pair of the grid below (each with each, itself included) and each target ρ, the pair
// is put in its own two-input plan and simulated with `seeds` seeds of `cases` cases (inputs
// only, no model). With m and s the mean and standard deviation of the seeds' correlations,
//   - a target inside [g(−1) + 0.02, g(+1) − 0.02] passes when |m − ρ| ≤ 4.5·s/√seeds;
//   - a target outside its attainable range [g(−1), g(+1)] passes when the simulator warned
//     (code 390017) and |m − g(±1)| ≤ 4.5·s/√seeds at the nearer end;
//   - a target inside the range but within 0.02 of an end is checked as the first kind.
// Prints one line per cell and a summary (cells passed, the worst |m − expected|/(s/√seeds)).
//
// Usage: norta_check [--cases N] [--seeds S] [--threads T] [--only TEXT]
//   defaults 200000 cases, 20 seeds, 2 threads; --only keeps the pairs whose name holds TEXT.
#include "component/mcspcomponent.h"
#include "simulation_common/spcsettings.h"
#include "simulation_evaluation/secsettings.h"
#include "simulation_evaluation/secsimulator.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace MCMCSP_800;
using namespace MCSPConst;

struct Margin {
    const char* fName;
    DistType fType;
    std::vector<double> fParams; //!< in the order of the type's parameter names
};

const std::vector<Margin> kGrid = {
    {"Normal(0,1)", kDistNormal, {0.0, 1.0}},
    {"LogNormal(1,0.5)", kDistLognormal, {1.0, 0.5}},
    {"LogNormal(1,1)", kDistLognormal, {1.0, 1.0}},
    {"Exponential(1)", kDistExponential, {1.0}},
    {"Uniform(0,1)", kDistUniform, {0.0, 1.0}},
    {"Gamma(0.5)", kDistGamma, {0.5, 1.0}},
    {"Gamma(2)", kDistGamma, {2.0, 1.0}},
    {"Beta(2,5)", kDistBeta, {2.0, 5.0}},
    {"Triangular(0,1,0.2)", kDistTriangular, {0.0, 1.0, 0.2}},
    {"Weibull(0.5)", kDistWeibull, {1.0, 0.5, 0.0}},
    {"Weibull(2)", kDistWeibull, {1.0, 2.0, 0.0}},
    {"Poisson(3)", kDistPoisson, {3.0}},
    {"Poisson(40)", kDistPoisson, {40.0}},
    {"NegBin(3,0.1)", kDistNegbinomial, {3.0, 0.1, 0.0}},
};
const double kTargets[] = {-0.5, 0.3, 0.7};

bool IsCount(DistType t) {
    return t == kDistPoisson || t == kDistNegbinomial;
}

DistInfoElem MakeDist(const Margin& m) {
    std::vector<std::string> names;
    GetDistributionParameterNames(m.fType, names);
    DistInfoElem dist;
    dist.SetDistType(m.fType);
    for (std::size_t i = 0; i < names.size(); ++i) {
        dist.AddParameter(names[i], m.fParams.at(i));
    }
    return dist;
}

//! One two-input plan with its settings and variables (the simulator borrows all three).
struct Plan {
    SECSettings settings;
    SPCSettings plan;
    MCXML_800::MCVarList vars;

    Plan(const Margin& a, const Margin& b, double rho, std::uint32_t seed) {
        settings.SetSeed(seed);
        Add("x1", a);
        Add("x2", b);
        plan.SetCorrMatrixCell("x2", "x1", rho);
    }
    void Add(const std::string& name, const Margin& m) {
        SimInputSpecs input(true);
        input.SetVarName(name);
        input.SetVarLevel(IsCount(m.fType) ? kLevelOrdinal : kLevelContinuous);
        const int i = input.AddDistribution(m.fType);
        *input.GetDistribution(static_cast<std::size_t>(i)) = MakeDist(m);
        vars.Add(std::make_unique<MCXML_800::MCScaleVar>(name));
        plan.AddSimulationInput(input);
    }
};

struct Cell {
    const Margin* fA;
    const Margin* fB;
    double fRho;
    // results
    double fLow = 0.0, fHigh = 0.0, fNormal = 0.0;
    bool fbWarned = false, fbUnreachable = false, fbOk = false;
    double fMean = 0.0, fSd = 0.0, fExpected = 0.0, fScore = 0.0;
    double fModelMs = 0.0;
};

//! Pearson correlation of the two inputs over `cases` draws of one simulator.
double Correlation(SECSimulator& sim, int cases) {
    double mx = 0, my = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = 1; i <= cases; ++i) {
        if (!sim.DrawCase().IsOK()) {
            return std::nan("");
        }
        const double x = sim.GetCaseValues()[0];
        const double y = sim.GetCaseValues()[1];
        const double dx = x - mx;
        const double dy = y - my;
        mx += dx / i;
        my += dy / i;
        sxx += dx * (x - mx);
        syy += dy * (y - my);
        sxy += dx * (y - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

void RunCell(Cell& c, int cases, int seeds) {
    std::vector<double> r;
    for (int s = 0; s < seeds; ++s) {
        Plan p(*c.fA, *c.fB, c.fRho, 1000u + 7919u * static_cast<std::uint32_t>(s));
        auto sim = std::make_unique<SECSimulator>(&p.settings, &p.plan, &p.vars, 0, nullptr, -1.0,
                                                  nullptr);
        const auto start = std::chrono::steady_clock::now();
        if (!sim->PrepareGeneration().IsOK() || sim->GetGenerationModel().GetNortaPairs().size() != 1) {
            return;
        }
        c.fModelMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count();
        const SECNortaPair& pair = sim->GetGenerationModel().GetNortaPairs()[0];
        c.fLow = pair.fGLow;
        c.fHigh = pair.fGHigh;
        c.fNormal = pair.fNormalCorr;
        c.fbUnreachable = pair.fbUnreachable;
        c.fbWarned = sim->GetWarnings().HasCode(MCSPStatus::kCorrelationUnreachable);
        r.push_back(Correlation(*sim, cases));
    }
    double m = 0.0;
    for (const double v : r) {
        m += v / seeds;
    }
    double ss = 0.0;
    for (const double v : r) {
        ss += (v - m) * (v - m);
    }
    c.fMean = m;
    c.fSd = std::sqrt(ss / (seeds - 1));
    const bool outside = c.fRho < c.fLow || c.fRho > c.fHigh;
    c.fExpected = !outside ? c.fRho : (c.fRho < c.fLow ? c.fLow : c.fHigh);
    const double se = c.fSd / std::sqrt(static_cast<double>(seeds));
    c.fScore = std::fabs(m - c.fExpected) / se;
    c.fbOk = c.fScore <= 4.5 && (outside ? c.fbWarned : !c.fbWarned);
}

} // namespace

int main(int argc, char** argv) {
    int cases = 200000;
    int seeds = 20;
    int threads = 2;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--cases") {
            cases = std::atoi(argv[i + 1]);
        } else if (flag == "--seeds") {
            seeds = std::atoi(argv[i + 1]);
        } else if (flag == "--threads") {
            threads = std::atoi(argv[i + 1]);
        } else if (flag == "--only") {
            only = argv[i + 1];
        }
    }
    std::vector<Cell> cells;
    for (std::size_t a = 0; a < kGrid.size(); ++a) {
        for (std::size_t b = a; b < kGrid.size(); ++b) {
            const std::string name = std::string(kGrid[a].fName) + " ~ " + kGrid[b].fName;
            if (!only.empty() && name.find(only) == std::string::npos) {
                continue;
            }
            for (const double rho : kTargets) {
                cells.push_back(Cell{&kGrid[a], &kGrid[b], rho});
            }
        }
    }
    std::atomic<std::size_t> next{0};
    std::mutex print;
    std::printf("%-40s %6s %9s %9s %9s %9s %8s %5s %6s %s\n", "pair", "target", "g(-1)", "g(+1)",
                "normal", "mean", "sd", "score", "model", "result");
    const auto work = [&] {
        for (std::size_t k = next++; k < cells.size(); k = next++) {
            Cell& c = cells[k];
            RunCell(c, cases, seeds);
            const std::lock_guard<std::mutex> lock(print);
            std::printf("%-40s %6.2f %9.5f %9.5f %9.6f %9.5f %8.5f %5.2f %5.2fms %s%s\n",
                        (std::string(c.fA->fName) + " ~ " + c.fB->fName).c_str(), c.fRho, c.fLow,
                        c.fHigh, c.fNormal, c.fMean, c.fSd, c.fScore, c.fModelMs,
                        c.fbOk ? "pass" : "FAIL", c.fbWarned ? " (unreachable, warned)" : "");
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(threads, 1); ++t) {
        pool.emplace_back(work);
    }
    for (std::thread& t : pool) {
        t.join();
    }
    int passed = 0;
    const Cell* worst = nullptr;
    for (const Cell& c : cells) {
        passed += c.fbOk ? 1 : 0;
        if (worst == nullptr || c.fScore > worst->fScore) {
            worst = &c;
        }
    }
    std::printf("\n%d of %zu cells pass (%d seeds of %d cases)\n", passed, cells.size(), seeds,
                cases);
    if (worst != nullptr) {
        std::printf("worst: %s ~ %s at %.2f, |mean - expected| = %.2f standard errors\n",
                    worst->fA->fName, worst->fB->fName, worst->fRho, worst->fScore);
    }
    return passed == static_cast<int>(cells.size()) ? 0 : 1;
}
