/*
 * Gathers weighted (x, y) pairs for a scatter chart. In raw mode every pair goes straight into the
 * chart record. In binned mode pairs are summed on a grid of cells with running weighted means,
 * and pairs off the grid go to outlier cells keyed by their index pair. UpdateData feeds pairs one
 * at a time, and AddObjects checks the layouts of other accumulators before MergeCompatible folds
 * their cells in. GetMCVariateData writes the cells into the shared chart record once.
 */
#include "simulation_common/mcspscatterplotdata.h"

#include "component/mcspassert.h"
#include "component/mcspcomponent.h"
#include "mccommon/display.h"
#include "simulation_common/mcspbinmerge.h"
#include "simulation_common/mcsphistogramdata.h"

#include <cmath>
#include <optional>

namespace MCMCSP_800 {

using MCCommon_800::MCStatus;

namespace {

//! An nx x ny matrix of zeros.
MCScatterPlotData::Matrix Zeros(int nx, int ny) {
    // The outer index is the x cell and the inner one the y cell, so every matrix is read as
    // [i][j].
    return MCScatterPlotData::Matrix(static_cast<std::size_t>(nx),
                                     std::vector<double>(static_cast<std::size_t>(ny), 0.0));
}

} // namespace

// All members keep their defaults, which is raw mode. The chart record still needs its counts
// entry and three axes, because UpdateData and GetMCVariateData use front() and axes 0 to 2
// without checking.
MCScatterPlotData::MCScatterPlotData() {
    InitChartData();
}

MCScatterPlotData::MCScatterPlotData(int nBinsX, int nBinsY, double minX, double minY, double maxX,
                                     double maxY, bool binning)
    : fNBinsX(nBinsX), fNBinsY(nBinsY), fMinX(minX), fMaxX(maxX), fMinY(minY), fMaxY(maxY),
      fbBinning(binning) {
    if (fbBinning) {
        MCSP_ASSERT(nBinsX >= 2 && maxX >= minX, "Binning OK for X");
        MCSP_ASSERT(nBinsY >= 2 && maxY >= minY, "Binning OK for Y");
    }
    // An axis that cannot be cut gets one cell of width 0, which takes every value.
    fBinWidthX = MCChartKernels::BinWidth(nBinsX, minX, maxX);
    fBinWidthY = MCChartKernels::BinWidth(nBinsY, minY, maxY);
    if (fBinWidthX == 0.0) {
        fNBinsX = 1;
    }
    if (fBinWidthY == 0.0) {
        fNBinsY = 1;
    }
    // The matrices are sized after the resets above, so an axis that collapsed gets one row or
    // column. Raw mode leaves all four matrices empty.
    if (fbBinning) {
        fvvMeansX = Zeros(fNBinsX, fNBinsY);
        fvvMeansY = fvvMeansX;
        fvvWeightedCounts = fvvMeansX;
        fvvFreqCounts = fvvMeansX;
    }
    InitChartData();
}

// Replaces the whole record, so any values or axis texts set earlier are dropped.
void MCScatterPlotData::InitChartData() {
    fChartData = MCXML_800::MCVariateData();
    fChartData.fCounts.push_back(MCXML_800::MCXMLCounts{0.0});
    fChartData.fCoordinates.resize(3);
    for (MCXML_800::MCXMLCoordinates& axis : fChartData.fCoordinates) {
        axis.fKind = MCXML_800::MCXMLCoordinates::kValues;
    }
    fChartData.fCoordinates[2].fLabel = "frequency";
}

// Binned pairs update the weighted means of their cell, mean += (w / W') * (v - mean) for
// v = x and v = y, W' the cell's weight after the pair (West 1979, as in MCHistogramData).
bool MCScatterPlotData::UpdateData(double f, double g, double x, double y) {
    // Both checks come before any state changes, so a refused pair leaves every counter and cell
    // as it was.
    if (!MCSP_ASSERT(MCChartKernels::IsUsableWeight(f, g),
                     "MCScatterPlotData::UpdateData: f > 0 and g > 0") ||
        !MCSP_ASSERT(std::isfinite(x) && std::isfinite(y),
                     "MCScatterPlotData::UpdateData: values are finite")) {
        return false;
    }
    // Raw mode adds f to the record's count and stores f as the pair's frequency, ignoring g.
    // fNCases, fTotalWeight and fWeightedCount stay 0.
    if (!fbBinning) {
        fChartData.fCounts.front().fCount += f;
        fChartData.fCoordinates[0].fValues.push_back(x);
        fChartData.fCoordinates[1].fValues.push_back(y);
        fChartData.fCoordinates[2].fValues.push_back(f);
        return true;
    }
    const double w = f * g;
    const int i = MCChartKernels::BinIndex(x, fMinX, fMaxX, fBinWidthX, fNBinsX);
    const int j = MCChartKernels::BinIndex(y, fMinY, fMaxY, fBinWidthY, fNBinsY);
    // These totals are updated before the cell is chosen, so they include pairs that land in
    // outlier cells.
    fNCases += 1.0;
    fTotalWeight += f;
    fWeightedCount += w;
    if (i >= 0 && i < fNBinsX && j >= 0 && j < fNBinsY) {
        const auto ui = static_cast<std::size_t>(i);
        const auto uj = static_cast<std::size_t>(j);
        double& weighted = fvvWeightedCounts[ui][uj];
        weighted += w;
        fvvFreqCounts[ui][uj] += f;
        // r uses the cell weight after this pair. Example: the cell holds w=2 with mean 1, and a
        // pair x=4 with w=2 arrives. The weight becomes 4, r=0.5 and the mean becomes 1+0.5*3=2.5,
        // which equals (2*1+2*4)/4.
        const double r = w / weighted;
        fvvMeansX[ui][uj] += r * (x - fvvMeansX[ui][uj]);
        fvvMeansY[ui][uj] += r * (y - fvvMeansY[ui][uj]);
        return true;
    }
    // operator[] creates a zeroed cell on first use, so the first pair gets r=1 and its mean is
    // exactly x and y.
    OutlierBin& cell = fOutlierBins[{i, j}];
    cell.fWeightedCount += w;
    cell.fFreqCount += f;
    const double r = w / cell.fWeightedCount;
    cell.fMeanX += r * (x - cell.fMeanX);
    cell.fMeanY += r * (y - cell.fMeanY);
    return true;
}

MCStatus MCScatterPlotData::AddObjects(const std::vector<const MCScatterPlotData*>& others) {
    // An empty list succeeds and changes nothing, even in raw mode, because this check runs first.
    if (others.empty()) {
        return MCStatus();
    }
    // Raw pairs live only in the chart record and are not merged; the receiver keeps them.
    if (!fbBinning) {
        return MCStatus(MCSPStatus::kMergeFailed, false);
    }
    // Entries that are this object read a copy taken before the merge.
    std::optional<MCScatterPlotData> selfCopy;
    // The pointer list is copied so that self entries can be redirected without touching the
    // caller's vector. One copy, taken before any change, serves every self entry; for example,
    // {this} doubles the counts.
    std::vector<const MCScatterPlotData*> list(others);
    for (const MCScatterPlotData*& entry : list) {
        if (!MCSP_ASSERT(entry != nullptr, "MCScatterPlotData::AddObjects: entry is not null")) {
            return MCStatus(MCSPStatus::kMergeFailed, false);
        }
        if (entry == this) {
            if (!selfCopy) {
                selfCopy.emplace(*this);
            }
            entry = &*selfCopy;
        }
    }

    // An empty receiver takes the first entry's layout (a raw first entry fails the merge);
    // every later entry that holds pairs, and every raw entry, must share it. Checked before
    // anything changes.
    const std::size_t first = fNCases == 0.0 ? 1 : 0;
    const MCScatterPlotData& layout = first == 1 ? *list.front() : *this;
    if (!layout.fbBinning) {
        return MCStatus(MCSPStatus::kMergeFailed, false);
    }
    for (std::size_t i = first; i < list.size(); ++i) {
        // A raw entry counts no pairs (they live in its chart record) yet cannot be merged.
        const bool holdsPairs = list[i]->fNCases != 0.0 || !list[i]->fbBinning;
        if (holdsPairs && !layout.IsCompatible(*list[i])) {
            return MCStatus(MCSPStatus::kMergeFailed, false);
        }
    }
    // The copy also takes the entry's chart record and outlier cells.
    if (first == 1) {
        *this = *list.front();
    }
    MergeCompatible(list, first);
    return MCStatus();
}

// The cells merge as in BinMerge::WeightedBinMerge (mcspbinmerge.h), both means together.
// The total of full weights is merged too, so that the merged object equals one that saw
// every pair.
void MCScatterPlotData::MergeCompatible(const std::vector<const MCScatterPlotData*>& others,
                                        std::size_t first) {
    using Merge = BinMerge::WeightedBinMerge<Matrix, std::pair<int, int>, OutlierBin, 2>;
    std::vector<Merge::Part> parts;
    // The case count is kept aside and stored only when some entry held pairs. The weight totals
    // move only for such entries.
    double nCases = fNCases;
    for (std::size_t k = first; k < others.size(); ++k) {
        const MCScatterPlotData& other = *others[k];
        if (other.fNCases == 0.0) {
            continue;
        }
        nCases += other.fNCases;
        fTotalWeight += other.fTotalWeight;
        fWeightedCount += other.fWeightedCount;
        parts.push_back({&other.fvvFreqCounts,
                         &other.fvvWeightedCounts,
                         {&other.fvvMeansX, &other.fvvMeansY},
                         &other.fOutlierBins});
    }
    if (parts.empty()) {
        return; // no entry held pairs
    }
    fNCases = nCases;
    // The matrices of means and the OutlierBin mean members are passed in the same x, y order, so
    // they pair up by position.
    Merge(fvvFreqCounts, fvvWeightedCounts, {&fvvMeansX, &fvvMeansY}, fOutlierBins,
          {&OutlierBin::fMeanX, &OutlierBin::fMeanY})
        .Merge(parts);
}

bool MCScatterPlotData::IsCompatible(const MCScatterPlotData& other) const {
    // The maxima are not compared. Equal cell counts, minima and widths decide compatibility.
    return fbBinning == other.fbBinning && fNBinsX == other.fNBinsX && fNBinsY == other.fNBinsY &&
           fMinX == other.fMinX && fMinY == other.fMinY && fBinWidthX == other.fBinWidthX &&
           fBinWidthY == other.fBinWidthY;
}

const MCXML_800::MCVariateData&
MCScatterPlotData::GetMCVariateData(const std::string& xName, const std::string& xLabel,
                                    const std::string& xExtra, const std::string& yName,
                                    const std::string& yLabel, const std::string& yExtra) {
    // The axis texts are set on every call, including the early returns below.
    MCXML_800::MCXMLCoordinates& xAxis = fChartData.fCoordinates[0];
    MCXML_800::MCXMLCoordinates& yAxis = fChartData.fCoordinates[1];
    xAxis.fLabel = xLabel;
    xAxis.fVarName = xName;
    xAxis.fExtra = xExtra;
    yAxis.fLabel = yLabel;
    yAxis.fVarName = yName;
    yAxis.fExtra = yExtra;
    // The cells are appended only while the count is 0. Pairs added after the first filling call
    // do not reach the record. With fTotalWeight 0 the count stays 0, and later calls scan again
    // and find no cell with a positive count.
    if (!fbBinning || fChartData.fCounts.front().fCount != 0.0) {
        return fChartData;
    }
    fChartData.fCounts.front().fCount = fTotalWeight;
    MCXML_800::MCXMLCoordinates& frequency = fChartData.fCoordinates[2];
    for (std::size_t i = 0; i < fvvFreqCounts.size(); ++i) {
        for (std::size_t j = 0; j < fvvFreqCounts[i].size(); ++j) {
            // A point sits at the cell's weighted means rather than its centre, and its frequency
            // is the sum of f. Empty cells and outlier cells are left out.
            if (fvvFreqCounts[i][j] > 0.0) {
                xAxis.fValues.push_back(fvvMeansX[i][j]);
                yAxis.fValues.push_back(fvvMeansY[i][j]);
                frequency.fValues.push_back(fvvFreqCounts[i][j]);
            }
        }
    }
    return fChartData;
}

// Prints neither the mode, the outlier cells nor the chart record.
void MCScatterPlotData::Display() const {
    using namespace MCDisplay_800;
    const DisplayFrame frame("MCScatterPlotData display start", "MCScatterPlotData display end");
    DisplayI("The number of bins for X", fNBinsX);
    DisplayI("The number of bins for Y", fNBinsY);
    DisplayD("The length of a bin for X", fBinWidthX);
    DisplayD("The length of a bin for Y", fBinWidthY);
    DisplayDVV("The means for X in each bin", fvvMeansX);
    DisplayDVV("The means for Y in each bin", fvvMeansY);
    DisplayDVV("N cases of each bin considering frequency weight only", fvvFreqCounts);
    DisplayDVV("The weighted (frequency and regression weight) N cases", fvvWeightedCounts);
    DisplayD("Minimum X value from constructor", fMinX);
    DisplayD("Maximum X value from constructor", fMaxX);
    DisplayD("Minimum Y value from constructor", fMinY);
    DisplayD("Maximum Y value from constructor", fMaxY);
    DisplayD("Weighted number of cases including both weights", fWeightedCount);
    DisplayD("Total frequency weight", fTotalWeight);
    DisplayD("The total unweighted number of cases", fNCases);
}

} // namespace MCMCSP_800
