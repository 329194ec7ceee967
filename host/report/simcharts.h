// What the simulation report draws beyond its results document: the component's scatter plots
// of each target against the simulated inputs (SECSettings::SetScatterplotDisplay), their
// 200 x 200 cells merged into a coarser grid so that a page of many of them stays small.
#pragma once

#include "simulation_evaluation/secoutputstats.h"

#include <string>
#include <vector>

namespace MCHost {

//! One scatter plot: per non-empty cell the mean input, the mean target and the case count.
struct ScatterPlot {
    std::string fTarget;          //!< the target (vertical axis)
    std::string fInput;           //!< the input (horizontal axis)
    std::vector<double> fvInput;  //!< mean input value of each cell
    std::vector<double> fvTarget; //!< mean target value of each cell
    std::vector<double> fvCount;  //!< cases in each cell
};

//! The scatter plots of every sensitivity iteration, in iteration order.
struct SimulationCharts {
    std::vector<std::vector<ScatterPlot>> fvIterations; //!< per iteration, per target and input
};

//! Cells per axis of the merged grid.
inline constexpr int kScatterCells = 30;

//! The scatter plots of `results` (one per sensitivity iteration) against the continuous and
//! ordinal inputs (a categorical input's axis would show its codes), each merged to at most
//! kScatterCells x kScatterCells cells (off-grid cells kept as they are).
SimulationCharts CollectSimulationCharts(const std::vector<MCMCSP_800::SECOutputStats*>& results);

} // namespace MCHost
