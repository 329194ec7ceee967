/*
 * Turns the scatter plots the simulation component kept for each sensitivity iteration into coarse
 * ScatterPlot lists. CollectSimulationCharts walks the results in order and pairs each target's
 * plots with the inputs ChartedInputs picks. Merge pools each plot's cells into at most
 * kScatterCells per axis by count-weighted means and appends outlier bins unchanged.
 */
#include "report/simcharts.h"

#include "simulation_common/spcsettings.h"

#include <algorithm>
#include <map>

namespace MCHost {

using MCMCSP_800::MCScatterPlotData;
using MCMCSP_800::SECOutputStats;

namespace {

//! The simulated inputs the component charts, in its order: those the plan shows in output.
std::vector<std::string> ChartedInputs(const SECOutputStats& stats) {
    // Predictor order is kept; a predictor the plan does not list, or every predictor when there
    // is no plan, counts as shown, and a name listed twice takes the last entry's flag.
    std::vector<std::string> names;
    const MCMCSP_800::SPCSettings* plan = stats.GetSPCSettings();
    for (const std::string& name : stats.GetPredictorNames()) {
        bool output = true;
        if (plan) {
            for (const auto& input : plan->GetSimulationInput()) {
                if (input.GetVarName() == name) {
                    output = input.GetOutput();
                }
            }
        }
        if (output) {
            names.push_back(name);
        }
    }
    return names;
}

struct Cell {
    double fSumX = 0.0; //!< Σ count · mean x
    double fSumY = 0.0; //!< Σ count · mean y
    double fCount = 0.0;
};

//! The plot of `data` (x the target, y the input, as the component fills it) with the input
//! across and the target up.
ScatterPlot Merge(const MCScatterPlotData& data, const std::string& target,
                  const std::string& input) {
    ScatterPlot plot{target, input, {}, {}, {}};
    // Merge factor per axis, rounded up: 200 bins give (200 + 29) / 30 = 7, so bins 0 to 6 pool
    // into cell 0 and bin 199 into cell 28, 29 cells in all; 30 bins or fewer keep factor 1.
    const int fx = std::max(1, (data.GetNBinsX() + kScatterCells - 1) / kScatterCells);
    const int fy = std::max(1, (data.GetNBinsY() + kScatterCells - 1) / kScatterCells);
    std::map<std::pair<int, int>, Cell> cells;
    const auto& counts = data.GetCellFreqCounts();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        for (std::size_t j = 0; j < counts[i].size(); ++j) {
            const double n = counts[i][j];
            // Empty bins are skipped, so every merged cell has a positive count and the divisions
            // below are never by zero.
            if (n > 0.0) {
                Cell& c = cells[{static_cast<int>(i) / fx, static_cast<int>(j) / fy}];
                c.fSumX += n * data.GetMeansX()[i][j];
                c.fSumY += n * data.GetMeansY()[i][j];
                c.fCount += n;
            }
        }
    }
    // A merged cell's means are the count-weighted means of its bins' means; std::map yields the
    // cells ordered by x cell, then y cell.
    for (const auto& [key, cell] : cells) {
        plot.fvTarget.push_back(cell.fSumX / cell.fCount);
        plot.fvInput.push_back(cell.fSumY / cell.fCount);
        plot.fvCount.push_back(cell.fCount);
    }
    for (const auto& [key, outlier] : data.GetOutlierBinMap()) {
        if (outlier.fFreqCount > 0.0) {
            plot.fvTarget.push_back(outlier.fMeanX);
            plot.fvInput.push_back(outlier.fMeanY);
            plot.fvCount.push_back(outlier.fFreqCount);
        }
    }
    return plot;
}

} // namespace

SimulationCharts CollectSimulationCharts(const std::vector<SECOutputStats*>& results) {
    SimulationCharts charts;
    for (const SECOutputStats* stats : results) {
        std::vector<ScatterPlot> plots;
        const std::vector<std::string> inputs =
            stats ? ChartedInputs(*stats) : std::vector<std::string>();
        const std::vector<std::string> factors =
            stats ? stats->GetFactorNames() : std::vector<std::string>();
        const auto add = [&](const std::string& target,
                             const std::vector<MCScatterPlotData>& data) {
            // Plots match charted inputs by position, up to the shorter list; factor inputs are
            // skipped, empty plots dropped, and continuous targets come before categorical ones.
            for (std::size_t j = 0; j < data.size() && j < inputs.size(); ++j) {
                if (std::find(factors.begin(), factors.end(), inputs[j]) != factors.end()) {
                    continue;
                }
                ScatterPlot plot = Merge(data[j], target, inputs[j]);
                if (!plot.fvCount.empty()) {
                    plots.push_back(std::move(plot));
                }
            }
        };
        if (stats) {
            for (const auto& t : stats->GetContTargetInfo()) {
                add(t.fName, t.fvScatterPlots);
            }
            for (const auto& t : stats->GetCateTargetInfo()) {
                add(t.fName, t.fvScatterPlots);
            }
        }
        charts.fvIterations.push_back(std::move(plots));
    }
    return charts;
}

} // namespace MCHost
