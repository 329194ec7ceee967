// The weighted-bin merge of the histogram and scatter-plot accumulators: a grid of cells and a
// map of outlier bins, each bin holding a frequency count, a weighted count and one weighted
// mean per axis.
//
// Two passes. Counts are summed first; then every mean (grid cell or outlier bin) becomes the
// weighted mean of the parts' means,
//   mean = sum_i mean_i * W_i / sum_i W_i,
// by rescaling the receiver's means to their share of the new weight and adding the others'
// shares. A bin that the receiver had not used yet starts from 0.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <vector>

namespace MCMCSP_800 {
namespace BinMerge {

using Row = std::vector<double>;
using Matrix = std::vector<std::vector<double>>;

// A grid is one row (the histogram's bins) or a matrix (the scatter plot's cells).
inline std::size_t Rows(const Row& /*grid*/) {
    return 1;
}
inline std::size_t Rows(const Matrix& grid) {
    return grid.size();
}
inline std::size_t Cols(const Row& grid, std::size_t /*i*/) {
    return grid.size();
}
inline std::size_t Cols(const Matrix& grid, std::size_t i) {
    return grid[i].size();
}
inline double& At(Row& grid, std::size_t /*i*/, std::size_t j) {
    return grid[j];
}
inline double At(const Row& grid, std::size_t /*i*/, std::size_t j) {
    return grid[j];
}
inline double& At(Matrix& grid, std::size_t i, std::size_t j) {
    return grid[i][j];
}
inline double At(const Matrix& grid, std::size_t i, std::size_t j) {
    return grid[i][j];
}

//! One accumulator's bins as the merge sees them: its grids, its outlier bins and which
//! members of an outlier bin are its means.
template <class Grid, class Key, class Bin, std::size_t kMeans> struct Bins {
    const Grid* freq;
    const Grid* weighted;
    std::array<const Grid*, kMeans> means;
    const std::map<Key, Bin>* outliers;
};

template <class Grid, class Key, class Bin, std::size_t kMeans> class WeightedBinMerge {
public:
    using Part = Bins<Grid, Key, Bin, kMeans>;
    using BinMeans = std::array<double Bin::*, kMeans>;

    WeightedBinMerge(Grid& freq, Grid& weighted, std::array<Grid*, kMeans> means,
                     std::map<Key, Bin>& outliers, BinMeans binMeans)
        : fFreq(freq), fWeighted(weighted), fMeans(means), fOutliers(outliers),
          fBinMeans(binMeans) {}

    //! Merges `parts` (none of them the receiver's own grids) into the receiver.
    void Merge(const std::vector<Part>& parts) {
        const Grid weightedBefore(fWeighted);
        std::map<Key, double> outlierWeightBefore;
        for (const auto& [key, bin] : fOutliers) {
            outlierWeightBefore.emplace(key, bin.fWeightedCount);
        }
        for (const Part& part : parts) {
            AddCounts(part);
        }
        Rescale(weightedBefore, outlierWeightBefore);
        for (const Part& part : parts) {
            AddShares(part);
        }
    }

private:
    void AddCounts(const Part& part) {
        for (std::size_t i = 0; i < Rows(fFreq); ++i) {
            for (std::size_t j = 0; j < Cols(fFreq, i); ++j) {
                At(fFreq, i, j) += At(*part.freq, i, j);
                At(fWeighted, i, j) += At(*part.weighted, i, j);
            }
        }
        for (const auto& [key, bin] : *part.outliers) {
            Bin& mine = fOutliers[key];
            mine.fFreqCount += bin.fFreqCount;
            mine.fWeightedCount += bin.fWeightedCount;
        }
    }

    //! The receiver's means, rescaled to their share of the new weights.
    void Rescale(const Grid& weightedBefore, const std::map<Key, double>& outlierWeightBefore) {
        for (std::size_t i = 0; i < Rows(fWeighted); ++i) {
            for (std::size_t j = 0; j < Cols(fWeighted, i); ++j) {
                const double weighted = At(fWeighted, i, j);
                if (weighted <= 0.0) {
                    continue;
                }
                const double before = At(weightedBefore, i, j);
                for (Grid* means : fMeans) {
                    double& mean = At(*means, i, j);
                    mean = before > 0.0 ? mean * before / weighted : 0.0;
                }
            }
        }
        for (auto& [key, bin] : fOutliers) {
            const auto found = outlierWeightBefore.find(key);
            for (double Bin::*mean : fBinMeans) {
                if (found == outlierWeightBefore.end() || found->second <= 0.0) {
                    bin.*mean = 0.0;
                } else if (bin.fWeightedCount > 0.0) {
                    bin.*mean = bin.*mean * found->second / bin.fWeightedCount;
                }
            }
        }
    }

    void AddShares(const Part& part) {
        for (std::size_t i = 0; i < Rows(fWeighted); ++i) {
            for (std::size_t j = 0; j < Cols(fWeighted, i); ++j) {
                const double weighted = At(*part.weighted, i, j);
                if (weighted > 0.0) {
                    const double total = At(fWeighted, i, j);
                    for (std::size_t m = 0; m < kMeans; ++m) {
                        AddShare(At(*fMeans[m], i, j), At(*part.means[m], i, j), weighted, total);
                    }
                }
            }
        }
        for (const auto& [key, bin] : *part.outliers) {
            if (bin.fWeightedCount > 0.0) {
                Bin& mine = fOutliers[key];
                for (double Bin::*mean : fBinMeans) {
                    AddShare(mine.*mean, bin.*mean, bin.fWeightedCount, mine.fWeightedCount);
                }
            }
        }
    }

    //! mean += other * W_other / W. With one mean per bin the weight is taken with the mean;
    //! with several the quotient W_other / W is formed once for all of them.
    static void AddShare(double& mean, double other, double weighted, double total) {
        if constexpr (kMeans == 1) {
            mean += other * weighted / total;
        } else {
            mean += other * (weighted / total);
        }
    }

    Grid& fFreq;
    Grid& fWeighted;
    std::array<Grid*, kMeans> fMeans;
    std::map<Key, Bin>& fOutliers;
    BinMeans fBinMeans;
};

} // namespace BinMerge
} // namespace MCMCSP_800
