// SECSensitivityMeasures: the sensitivity measures of the continuous targets with respect to
// the covariates (the inputs of the correlated set), from re-scored variants of each accepted
// case.
//
// Delta measure (tornado bars). For covariate k with delta δ_k = s_k × d (d standard
// deviations), each accepted case is scored again with x_k + δ_k and with x_k − δ_k; the mean
// changes of target t are the two ends of k's bar. For a linear model t = Σ a_k x_k they are
// ±a_k δ_k exactly.
//
// A variant that cannot be evaluated (a shifted input outside its natural range, a failed or
// missing score, no acceptable further case) is skipped and counted per covariate; the base
// case is never changed, and the further cases come from a stream of the caller's own, so
// that asking for a measure never changes what it measures.
//
// Contribution to variance. With a second, independent case x', the record that takes x'_k for
// input k and the case's own values elsewhere gives Y_k. Cov(Y, Y_k) = Var(E[Y | x_−k]), so
// (V − Cov(Y, Y_k)) / V = E[Var(Y | x_−k)] / V, the share of the variance that input k accounts
// for together with its interactions (Sobol's total-effect index; Homma & Saltelli, 1996). For
// independent inputs of a linear model it is a_k² Var(x_k) / V.
//
// Cov(Y, Y_k) is estimated as mean((Y − c)(Y_k − c)) − (μ − c)² with c the target's pilot mean,
// not as mean(Y·Y_k) − μ²: the two agree when E[Y_k] = μ (independent inputs), but the raw
// products carry a noise that grows with μ²/V (sevenfold for a mean six standard deviations
// from 0), and with correlated inputs they make the share change when a constant is added to
// the target (the term μ·(E[Y_k] − μ)). Centring near μ removes both; Sobol' (2001, Math.
// Comput. Simul. 55) recommends subtracting an estimate of the mean before forming such
// products.
#pragma once

#include "mcmath/mcaccumulators.h"
#include "simulation_evaluation/seccase.h"
#include "simulation_evaluation/secgenmodel.h"

#include <functional>
#include <vector>

namespace MCMCSP_800 {

class SECSensitivityMeasures {
public:
    //! Scores `inputs` into `values`; false when the score failed.
    using Scorer = std::function<bool(const std::vector<double>& inputs,
                                      std::vector<double>& values)>;
    //! Draws and scores a further independent case into `c`; false when none was accepted.
    using FurtherDraw = std::function<bool(SECCase& c)>;

    //! The measures asked for (`delta`, `variance`) over the covariates of `model`, for the
    //! continuous targets whose values sit at `targetPos` among `nValues` values of a score.
    //! The model is borrowed and must outlive the measures.
    void Prepare(const SECGenerationModel& model, bool delta, bool variance,
                 const std::vector<int>& targetPos, int nValues);
    bool IsOn() const { return fbDelta || fbVariance; }
    //! Per covariate: the delta measure is taken for it (empty when the measure is off).
    const std::vector<char>& GetDeltaOn() const { return fvDeltaOn; }
    //! Per covariate: the variance measure is taken for it (empty when the measure is off).
    const std::vector<char>& GetVarianceOn() const { return fvVarianceOn; }

    //! The variants of the accepted case `base`: changes of the shifted scores and centred
    //! products with the further case, continuous target t and covariate k at
    //! t × covariates + k, missing where the variant was skipped. `centres` holds one centre
    //! per continuous target.
    void Evaluate(const SECCase& base, const std::vector<double>& centres, const Scorer& score,
                  const FurtherDraw& drawFurther);
    const std::vector<double>& GetPosDiff() const { return fvPosDiff; }
    const std::vector<double>& GetNegDiff() const { return fvNegDiff; }
    const std::vector<double>& GetProducts() const { return fvProducts; }

    //! The measures of one continuous target from the statistics of its evaluations: the mean
    //! changes `pos` and `neg` per covariate and the contribution to variance `contrib`, given
    //! the target's variance and the offset of its mean from its centre; missing where a
    //! measure is not taken.
    void Complete(const std::vector<MCMath_800::MCContStats>& posStats,
                  const std::vector<MCMath_800::MCContStats>& negStats,
                  const std::vector<MCMath_800::MCContStats>& productStats, double variance,
                  double offset, std::vector<double>& pos, std::vector<double>& neg,
                  std::vector<double>& contrib) const;

private:
    const SECGenerationModel* fpModel = nullptr;
    bool fbDelta = false;              //!< the delta measure is on
    bool fbVariance = false;           //!< the variance measure is on
    std::vector<char> fvDeltaOn;       //!< per covariate
    std::vector<char> fvVarianceOn;    //!< per covariate
    std::vector<int> fvTargetPos;      //!< value position of each continuous target
    std::vector<double> fvPosDiff;     //!< continuous target × covariate
    std::vector<double> fvNegDiff;     //!< continuous target × covariate
    std::vector<double> fvProducts;    //!< continuous target × covariate
    std::vector<double> fvWorkInputs;  //!< a variant of the case's inputs
    std::vector<double> fvWorkValues;  //!< the variant's score
    SECCase fFurther;                  //!< the further independent case
};

} // namespace MCMCSP_800
