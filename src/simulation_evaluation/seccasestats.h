// SECCaseStats: the statistics of a set of accepted cases, apart from their charts: the case
// counts, the means and cross products of the covariates and targets, the covariates'
// extremes, the contingency cells, each target's moments (and, on request, its quantile
// summary and first-order bins) and the sums behind the sensitivity measures.
//
// A simulator adds its accepted cases one at a time; workers' statistics are merged into the
// master's in a fixed order, so the merged result depends only on that order. Charts
// (histograms, scatter plots) are accumulated beside them by the simulator, over chart ranges
// that only the pilot knows.
#pragma once

#include "mcmath/mcaccumulators.h"
#include "simulation_evaluation/secfirstorder.h"
#include "simulation_evaluation/secquantiles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MCMCSP_800 {

//! Where the statistics find their values in a case, and which statistics are kept.
struct SECCaseStatsLayout {
    //! One target in target order: where its value sits among a score's values.
    struct Target {
        int fValuePos = -1;         //!< position of its value among the values of a score
        bool fbCategorical = false; //!< a category code rather than a number
        int fNProbs = 0;            //!< category probabilities following the value
    };
    std::vector<int> fvCovariatePos; //!< case position of each input of the correlated set
    std::vector<Target> fvTargets;   //!< the targets in target order
    std::size_t fNCells = 0;         //!< contingency cells (0 without a table)
    //! Per covariate: the delta measure is taken for it (empty when the measure is off).
    std::vector<char> fvDeltaOn;
    //! Per covariate: the variance measure is taken for it (empty when the measure is off).
    std::vector<char> fvVarianceOn;
    bool fbQuantiles = false; //!< each continuous target keeps a quantile summary
    //! Bins of each simulated input for the first-order indices; empty when they are not kept.
    std::vector<int> fvFirstOrderBins;
    //! Per continuous target: the centre of its first-order sums.
    std::vector<double> fvFirstOrderCentres;
};

class SECCaseStats {
public:
    //! The statistics of one continuous target.
    struct Continuous {
        MCMath_800::MCContStats fStats;                    //!< its values
        SECQuantileSummary fQuantiles;                     //!< when the layout asks for it
        std::vector<MCMath_800::MCContStats> fvPosDelta;   //!< per covariate: changes, x + δ
        std::vector<MCMath_800::MCContStats> fvNegDelta;   //!< per covariate: changes, x − δ
        std::vector<MCMath_800::MCContStats> fvProducts;   //!< per covariate: centred products
        std::vector<std::int64_t> fvDeltaSkipped;          //!< per covariate: skipped cases
        std::vector<std::int64_t> fvVarianceSkipped;       //!< per covariate: skipped cases
    };
    //! The statistics of one categorical target.
    struct Categorical {
        MCMath_800::MCCatStats fCats;                  //!< its category codes
        std::vector<MCMath_800::MCContStats> fvProbs; //!< one per category probability
    };

    //! Empty statistics over `layout`, which the caller keeps alive and unchanged.
    void Reset(const SECCaseStatsLayout& layout);

    //! One accepted case: its simulated `inputs` (plan order), the `values` of its score, its
    //! contingency `cell` (−1 without one) and the attempts rejected before it.
    void AddCase(const std::vector<double>& inputs, const std::vector<double>& values, int cell,
                 int rejections);
    //! A case that failed after `rejections` rejected attempts.
    void AddFailedCase(int rejections) {
        ++fSimCases;
        fFilteredCases += rejections;
        ++fInvalidCases;
    }
    //! A host-driven record whose targets the filters reject.
    void AddFilteredRecord() {
        ++fSimCases;
        ++fFilteredCases;
    }
    //! The sensitivity evaluations of the last case, continuous target t and covariate k at
    //! t × covariates + k: the changes of the shifted scores and the centred products; a missing
    //! entry is a skipped evaluation.
    void AddSensitivity(const std::vector<double>& posDiff, const std::vector<double>& negDiff,
                        const std::vector<double>& products);
    //! The first-order cells of the last case (SECFirstOrderIndices::AddCells) and its
    //! continuous targets' values.
    void AddFirstOrder(const std::size_t* cells, std::size_t nCells, const double* y) {
        fFirstOrder.AddCells(cells, nCells, y);
    }
    //! Adds the statistics of `other` (the same layout) after this object's; false, with this
    //! object partly merged, when the two do not fit together.
    bool Merge(const SECCaseStats& other);
    //! Appends the statistics to `out` (mcmath/mcbytes.h), for a merge in another process.
    void Save(MCMath_800::MCByteWriter& out) const;
    //! Reads statistics that Save wrote over the same layout into this object, which Reset
    //! has sized; false when the bytes do not fit the layout.
    bool Load(MCMath_800::MCByteReader& in);

    const SECCaseStatsLayout& GetLayout() const { return *fpLayout; }
    int GetSimCases() const { return fSimCases; }
    int GetFilteredCases() const { return fFilteredCases; }
    int GetValidCases() const { return fValidCases; }
    int GetInvalidCases() const { return fInvalidCases; }
    const MCMath_800::MCProvMeans& GetProvMeans() const { return fProvMeans; }
    double GetCovariateMin(std::size_t k) const { return fvCovarMin[k]; }
    double GetCovariateMax(std::size_t k) const { return fvCovarMax[k]; }
    const std::vector<double>& GetCellCounts() const { return fvCells; }
    //! Per continuous or categorical target, in the order of their kind among the targets.
    const std::vector<Continuous>& GetContinuous() const { return fvContinuous; }
    const std::vector<Categorical>& GetCategorical() const { return fvCategorical; }
    const SECFirstOrderIndices& GetFirstOrder() const { return fFirstOrder; }

private:
    const SECCaseStatsLayout* fpLayout = nullptr;
    int fSimCases = 0;      //!< cases drawn, valid or failed
    int fFilteredCases = 0; //!< rejected attempts
    int fValidCases = 0;    //!< accepted cases
    int fInvalidCases = 0;  //!< failed cases
    MCMath_800::MCProvMeans fProvMeans; //!< covariates, then targets
    std::vector<double> fvCovarMin;     //!< per covariate
    std::vector<double> fvCovarMax;     //!< per covariate
    std::vector<double> fvCells;        //!< per contingency cell
    std::vector<Continuous> fvContinuous;
    std::vector<Categorical> fvCategorical;
    SECFirstOrderIndices fFirstOrder;
    std::vector<double> fvCombined; //!< working row of the cross products
};

} // namespace MCMCSP_800
