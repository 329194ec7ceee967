// Block mode with a score computer that scores many cases in one call
// (MCXML_800::IMCBlockScoreComputer).
//
// A round draws the cases the block still needs, each within its inputs' bounds as
// DrawAcceptedCase makes them, scores them in one call, then takes them in order: a case the
// model could not score counts as failed, one whose targets are rejected (a target filter, a
// missing or infinite value) is replaced by a case of the next round, and the others are
// accumulated as MakeBlockCases accumulates them. Where the case-by-case path draws the
// replacement of a rejected case at once, here it comes after the round's other cases: with
// target rejections the block holds other, equally valid, draws; without them the draws, and
// so the results, are those of the case-by-case path. The rejections of a replaced case are
// counted with the case that replaces it.
#include "simulation_evaluation/secsimulator.h"

#include "component/mcspcomponent.h"
#include "simulation_evaluation/secgeneration.h"

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;

MCXML_800::IMCBlockScoreComputer* SECSimulator::BlockScorer() const {
    if (!fpScoreComputer || fPredictedIndex >= 0) {
        return nullptr;
    }
    return dynamic_cast<MCXML_800::IMCBlockScoreComputer*>(fpScoreComputer.get());
}

// A round's cases and their scores, kept by the worker's thread from block to block so that a
// case costs no allocation once the first block has sized them.
struct SECScoredRound {
    std::vector<SECCase> cases;
    std::vector<char> drawFailed;             // per case: its inputs could not be drawn
    std::vector<std::vector<double>> columns; // per input: the round's values, for the scorer
    std::vector<double> values;               // the scores, target by target
    std::vector<char> failed;                 // per case: the scorer could not score it
};

std::int64_t SECSimulator::MakeScoredBlockCases(std::int64_t n, MCStatus& outcome,
                                                MCXML_800::IMCBlockScoreComputer& scorer) {
    const auto nValues = static_cast<std::size_t>(fNValuesPerCase);
    thread_local SECScoredRound round;
    round.columns.resize(fpModel->GetSimInputs().size());
    std::int64_t made = 0;
    int carried = 0;    // rejections of replaced cases, for the case that replaces them
    int idleRounds = 0; // rounds in a row that made no case
    while (made < n && !fpCancel->WillCancel()) {
        const auto m = static_cast<std::size_t>(n - made);
        if (!DrawScoredRound(m, round, outcome)) {
            return made;
        }
        round.values.assign(m * nValues, MCMV::Missing());
        round.failed.assign(m, 0);
        fScoreCount += static_cast<std::int64_t>(m);
        if (scorer.ScoreBlock(fInputRecord, round.columns, m, round.values, round.failed)
                .IsError()) {
            round.failed.assign(m, 1);
        }
        const std::int64_t kept = KeepScoredRound(m, round, carried);
        made += kept;
        idleRounds = kept > 0 ? 0 : idleRounds + 1;
        if (idleRounds >= SECGenerationConst::kMaxAttempts) {
            outcome = MCStatus(MCSPStatus::kAttemptsExhausted, false);
            break;
        }
    }
    return made;
}

bool SECSimulator::DrawScoredRound(std::size_t m, SECScoredRound& round, MCStatus& outcome) {
    const std::size_t nInputs = round.columns.size();
    if (round.cases.size() < m) {
        round.cases.resize(m);
    }
    round.drawFailed.assign(m, 0);
    for (std::vector<double>& column : round.columns) {
        column.resize(m);
    }
    for (std::size_t k = 0; k < m; ++k) {
        SECCase& c = round.cases[k];
        if (c.fvInputs.size() != fCase.fvInputs.size() || c.fvZ.size() != fCase.fvZ.size()) {
            c = fCase; // the layout of this simulator's cases; every draw then fills them anew
        }
        const MCStatus status = DrawAcceptedCase(c, fRandomValues, *fpStream, false);
        if (status.GetErrorCode() == MCSPStatus::kAttemptsExhausted) {
            outcome = status;
            return false;
        }
        round.drawFailed[k] = status.IsError() ? 1 : 0;
        for (std::size_t i = 0; i < nInputs; ++i) {
            round.columns[i][k] = c.fvInputs[i];
        }
    }
    return true;
}

std::int64_t SECSimulator::KeepScoredRound(std::size_t m, SECScoredRound& round, int& carried) {
    const auto nValues = static_cast<std::size_t>(fNValuesPerCase);
    std::int64_t made = 0;
    for (std::size_t k = 0; k < m; ++k) {
        SECCase& c = round.cases[k];
        if (round.drawFailed[k] != 0 || round.failed[k] != 0) {
            fStats.AddFailedCase(c.fRejections + carried); // the run goes on
            carried = 0;
            ++made;
            continue;
        }
        c.fvValues.resize(nValues);
        for (std::size_t t = 0; t < nValues; ++t) {
            c.fvValues[t] = round.values[t * m + k];
        }
        if (!AreTargetsAccepted(c.fvValues)) {
            carried += c.fRejections + 1;
            continue;
        }
        c.fRejections += carried;
        carried = 0;
        fCase.Swap(c);
        KeepBlockCase();
        fCase.Swap(c);
        ++made;
    }
    return made;
}

} // namespace MCMCSP_800
