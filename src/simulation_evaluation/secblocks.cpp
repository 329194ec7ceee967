// Block streams: the run of blocks (SECBlockRun) and the simulator's side of it: the block loop
// of a worker and the master's merge of one block.
#include "simulation_evaluation/secblocks.h"

#include "component/mcspcomponent.h"
#include "mccommon/mcmv.h"
#include "simulation_common/secreporter.h"
#include "simulation_evaluation/secsimdetail.h"
#include "simulation_evaluation/secsimulator.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;
using MCCommon_800::MCStatus;
using MCMath_800::MCByteReader;
using MCMath_800::MCByteWriter;
using MCMath_800::MCContStats;
using namespace detail;

// Mixes a 64-bit value into another by fixed shifts and multiplications. SeedStreams uses it to
// derive the further stream's seed from the block seed, so both streams of a block depend only on
// the run seed and the block number.
std::uint64_t SECBlockStreams::SplitMix64(std::uint64_t x) {
    std::uint64_t z = x + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// ---- The run of blocks ------------------------------------------------------------------------

SECBlockRun::SECBlockRun(SECSimulator& master, std::int64_t caseLimit, int nWorkers,
                         MCMath_800::MCCancelInfo* cancel, SECBlockPeers* peers)
    : fMaster(master),
      fNBlocks((std::max<std::int64_t>(caseLimit, 0) + SECBlockStreams::kBlockCases - 1) /
               SECBlockStreams::kBlockCases),
      fpCancel(cancel), fpPeers(peers), fCaseLimit(std::max<std::int64_t>(caseLimit, 0)),
      // Four blocks per worker, eight per worker of another process: its blocks spend longer
      // on their way.
      fWindow(4 * static_cast<std::int64_t>(std::max(nWorkers, 1)) +
              8 * static_cast<std::int64_t>(
                      peers != nullptr ? std::max(peers->GetRemoteWorkers(), 0) : 0)) {}

// Called with fMutex held. Returns kNoMore once the run stopped or was abandoned, every block was
// handed out, or cancellation is pending. Otherwise it hands out the next block only while that
// block lies inside the reorder window. Example: 2 local workers and no peers give a window of 8;
// with fNextMerge at 3, blocks 3 to 10 may be out, and block 11 gets kNotNow until block 3 is
// merged.
std::int64_t SECBlockRun::HandOut() {
    if (fbStopped || fbAbandoned || fNextBlock >= fNBlocks || fpCancel->WillCancel()) {
        return kNoMore;
    }
    return fNextBlock < fNextMerge + fWindow ? fNextBlock++ : kNotNow;
}

// A maker gets its blocks from the merger through the peers, so it checks only for abandonment and
// cancellation itself. The merger, or a process running alone, takes blocks from HandOut and waits
// while the window is full.
std::int64_t SECBlockRun::NextBlock() {
    if (IsMaker()) {
        {
            // The lock is released before fpPeers->NextBlock, which may wait on the merger.
            // Abandon from another worker is therefore not held up meanwhile.
            std::lock_guard<std::mutex> lock(fMutex);
            if (fbAbandoned || fpCancel->WillCancel()) {
                return -1;
            }
        }
        // A result of -1 ends the worker's loop in RunBlockLoop, which runs only while the block
        // is non-negative.
        return fpPeers->NextBlock();
    }
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
        const std::int64_t block = HandOut();
        if (block != kNotNow) {
            return block;
        }
        // Wait for the slow block; look at the cancel query now and then.
        fMerged.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// The transport's side of HandOut: it takes the same lock but never waits, so a full window comes
// back as kNotNow.
std::int64_t SECBlockRun::TryNextBlock() {
    std::lock_guard<std::mutex> lock(fMutex);
    return HandOut();
}

// Setting fbAbandoned makes HandOut and the maker's NextBlock end every worker's loop. notify_all
// wakes the workers waiting in NextBlock so they see it. The block >= 0 test skips the send for a
// negative block, which AbandonBlock can pass on from DeliverEncoded.
void SECBlockRun::Abandon(std::int64_t block) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fbAbandoned = true;
    }
    fMerged.notify_all();
    if (IsMaker() && block >= 0) {
        fpPeers->SendBlock(block, {}); // the merger must not wait for it
    }
}

// Every block holds kBlockCases cases except possibly the last. Example: with blocks of 1000 cases
// and a limit of 2500, fNBlocks is 3, blocks 0 and 1 hold 1000 cases, and block 2 holds 500. The
// block must be below fNBlocks.
std::int64_t SECBlockRun::CasesInBlock(std::int64_t block) const {
    const std::int64_t first = block * SECBlockStreams::kBlockCases;
    return std::min(SECBlockStreams::kBlockCases, fCaseLimit - first);
}

// A maker encodes the block and sends it to the merger. The merger files it in fPending, keyed by
// block number. Merging in strictly increasing block order is what makes the results independent
// of which worker or process made each block and when.
void SECBlockRun::Deliver(std::int64_t block, SECBlockResult&& result) {
    if (IsMaker()) {
        std::vector<unsigned char> bytes;
        SECBlockCodec::Encode(result, bytes);
        fpPeers->SendBlock(block, std::move(bytes));
        return;
    }
    std::unique_lock<std::mutex> lock(fMutex);
    // A block below fNextMerge can only arrive after a stop criterion ended the run, so it is
    // dropped.
    if (fbStopped || block < fNextMerge) {
        return; // past the block a stop criterion ended the run at
    }
    fPending.emplace(block, std::move(result));
    // fbMerging lets only one thread at a time touch the master's statistics. A block arriving
    // meanwhile is merged by the thread already merging.
    if (fbMerging) {
        return; // the worker that merges takes this one in its turn
    }
    // Merge every block that is next in order. The merges run outside the lock, so that the
    // other workers take and hand in blocks meanwhile; one worker at a time merges.
    fbMerging = true;
    // The loop runs while the smallest pending block is the next one due. At a gap it ends, and
    // the thread that later delivers the missing block merges the ones waiting behind it.
    while (!fbStopped && !fPending.empty() && fPending.begin()->first == fNextMerge) {
        SECBlockResult next = std::move(fPending.begin()->second);
        fPending.erase(fPending.begin());
        // MergeBlock runs without the lock, so other workers can take and deliver blocks during
        // it; the fbMerging flag still keeps it single-threaded.
        lock.unlock();
        bool stop = false;
        const MCStatus merged = fMaster.MergeBlock(next, stop);
        lock.lock();
        // Only the first merge error is kept; later ones do not overwrite it.
        if (merged.IsError() && fStatus.IsOK()) {
            fStatus = merged;
        }
        ++fNextMerge;
        // After a stop the buffered later blocks are discarded, and fbStopped rejects any that
        // arrive afterwards.
        if (stop) {
            fbStopped = true;
            fPending.clear();
        }
        // Each merge moves the window forward, so workers waiting for room in NextBlock are woken.
        fMerged.notify_all();
    }
    fbMerging = false;
}

// Called by the transport when a maker failed a block. In the merger IsMaker is false, so Abandon
// only sets the flag and wakes the workers.
void SECBlockRun::AbandonBlock(std::int64_t block) {
    {
        // The run lacks a block made elsewhere: its results must not pass for whole ones.
        std::lock_guard<std::mutex> lock(fMutex);
        if (fStatus.IsOK()) {
            fStatus = MCStatus(MCSPStatus::kMergeFailed, false);
        }
    }
    Abandon(block);
}

// Rejects a block number outside the run, or bytes that do not decode against the master's
// statistics layout, by abandoning the whole run. Blocks made elsewhere are added to the progress
// counter here, because their cases were not counted by a local worker.
bool SECBlockRun::DeliverEncoded(std::int64_t block, const unsigned char* data, std::size_t size) {
    SECBlockResult result;
    if (block < 0 || block >= fNBlocks ||
        !SECBlockCodec::Decode(data, size, fMaster.fStatsLayout, result)) {
        AbandonBlock(block);
        return false;
    }
    if (fpProgress != nullptr) {
        fpProgress->fetch_add(CasesInBlock(block), std::memory_order_relaxed);
    }
    Deliver(block, std::move(result));
    return true;
}

bool SECBlockRun::IsStopped() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fbStopped;
}

MCStatus SECBlockRun::GetStatus() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fStatus;
}

// ---- A worker's block loop --------------------------------------------------------------------

void SECSimulator::SeedStreams(std::uint64_t seed) {
    // Each worker keeps one owned stream and reseeds it for every block rather than creating a new
    // one. fRandomValues is pointed at that stream each time.
    if (!fpOwnedStream) {
        fpOwnedStream = std::make_unique<MCMath_800::MCURandom>(0u, true, true, nullptr);
    }
    fpOwnedStream->SetSeed64(seed);
    fpStream = fpOwnedStream.get();
    fRandomValues.SetURNGPtr(fpStream);
    if (fpFurtherStream) {
        fpFurtherStream->SetSeed64(SECBlockStreams::SplitMix64(seed));
    } else {
        fpFurtherStream = std::make_unique<MCMath_800::MCURandom>(0u, true, true, nullptr);
        fpFurtherStream->SetSeed64(SECBlockStreams::SplitMix64(seed));
        fFurtherValues = fRandomValues;
        fFurtherValues.SetURNGPtr(fpFurtherStream.get());
    }
}

MCStatus SECSimulator::RunBlockLoop() {
    // Scoring is prepared once per worker, before any block is made.
    const MCStatus prepared = PrepareScoring();
    if (prepared.IsError()) {
        return prepared;
    }
    // Empty charts over the master's ranges, copied at the start of every block.
    const std::vector<SECContinuousTargetInfo> emptyCont = fpOutputStats->GetContTargetInfo();
    const std::vector<SECCategoricalTargetInfo> emptyCat = fpOutputStats->GetCateTargetInfo();
    MCStatus outcome;
    for (std::int64_t block = fpBlockRun->NextBlock(); block >= 0;
         block = fpBlockRun->NextBlock()) {
        fCurrentBlock = block;
        // The seed depends only on the run seed and the block number. A block therefore gives the
        // same cases in whichever worker or process makes it.
        SeedStreams(
            SECBlockStreams::BlockSeed(fpSettings->GetSeed(), static_cast<std::uint64_t>(block)));
        // fStats was moved into the previous block, so it is reset to the layout before it is used
        // again.
        fStats.Reset(fStatsLayout);
        fBlock = SECBlockResult();
        fScoreCount = 0;
        std::vector<SECContinuousTargetInfo>& cont = fpOutputStats->GetContTargetInfo();
        std::vector<SECCategoricalTargetInfo>& cat = fpOutputStats->GetCateTargetInfo();
        for (std::size_t t = 0; t < cont.size(); ++t) {
            cont[t].fHistogram = emptyCont[t].fHistogram;
        }
        for (std::size_t t = 0; t < cat.size(); ++t) {
            cat[t].fvProbHistograms = emptyCat[t].fvProbHistograms;
        }
        const std::int64_t n = fpBlockRun->CasesInBlock(block);
        // made is below n only when cancellation or exhausted attempts stopped the block early.
        const std::int64_t made = MakeBlockCases(n, outcome);
        if (fpProgressCounter != nullptr) {
            fpProgressCounter->fetch_add(made, std::memory_order_relaxed);
        }
        // A partial block is never delivered. Since blocks merge in order, no later block could be
        // merged either, so the whole run is abandoned.
        if (made < n) {
            fpBlockRun->Abandon(block); // cancelled or out of attempts: no later block can merge
            break;
        }
        fBlock.fStats = std::move(fStats);
        for (SECContinuousTargetInfo& info : cont) {
            fBlock.fvHistograms.push_back(std::move(info.fHistogram));
        }
        for (SECCategoricalTargetInfo& info : cat) {
            fBlock.fvProbHistograms.push_back(std::move(info.fvProbHistograms));
        }
        fBlock.fScoreCount = fScoreCount;
        fpBlockRun->Deliver(block, std::move(fBlock));
        fCurrentBlock = -1;
    }
    // outcome stays OK unless case generation reported an error.
    return outcome;
}

// Failed cases are recorded in the block's statistics with their rejection count and still count
// toward made. Only cancellation or kAttemptsExhausted leave made below n.
std::int64_t SECSimulator::MakeBlockCases(std::int64_t n, MCStatus& outcome) {
    // A block scorer makes the cases in rounds instead of one at a time.
    if (MCXML_800::IMCBlockScoreComputer* scorer = BlockScorer()) {
        return MakeScoredBlockCases(n, outcome, *scorer); // a call per round of cases
    }
    std::int64_t made = 0;
    for (; made < n && !fpCancel->WillCancel(); ++made) {
        const MCStatus status = DrawAndScoreCase();
        if (status.GetErrorCode() == MCSPStatus::kAttemptsExhausted) {
            outcome = status;
            break;
        }
        if (status.IsError()) {
            fStats.AddFailedCase(fCase.fRejections); // one failed case does not end the run
            continue;
        }
        KeepBlockCase();
    }
    return made;
}

void SECSimulator::KeepBlockCase() {
    // Sensitivity is computed only when the measures are on and a score computer exists.
    if (fMeasures.IsOn() && fpScoreComputer) {
        ComputeCaseSensitivity();
    }
    // The sink is not called here. The case's inputs and values are kept flat in the block, so the
    // merger can pass them to the sink in block order; a maker sends them back inside the
    // encoding.
    if (fpSink != nullptr) {
        fBlock.fvSinkInputs.insert(fBlock.fvSinkInputs.end(), fCase.fvInputs.begin(),
                                   fCase.fvInputs.end());
        fBlock.fvSinkValues.insert(fBlock.fvSinkValues.end(), fCase.fvValues.begin(),
                                   fCase.fvValues.end());
    }
    AccumulateCase();
}

// ---- The master's merge of one block ----------------------------------------------------------

MCStatus SECSimulator::MergeBlock(SECBlockResult& block, bool& stop) {
    // Any failure to merge statistics or a histogram sets kMergeFailed, but merging goes on. The
    // histogram loops stop at the shorter of the two lists.
    MCStatus status;
    if (!fStats.Merge(block.fStats)) {
        status = MCStatus(MCSPStatus::kMergeFailed, false);
    }
    std::vector<SECContinuousTargetInfo>& cont = fpOutputStats->GetContTargetInfo();
    std::vector<SECCategoricalTargetInfo>& cat = fpOutputStats->GetCateTargetInfo();
    for (std::size_t t = 0; t < cont.size() && t < block.fvHistograms.size(); ++t) {
        if (cont[t].fHistogram.AddObjects({&block.fvHistograms[t]}).IsError()) {
            status = MCStatus(MCSPStatus::kMergeFailed, false);
        }
    }
    for (std::size_t t = 0; t < cat.size() && t < block.fvProbHistograms.size(); ++t) {
        for (std::size_t k = 0;
             k < cat[t].fvProbHistograms.size() && k < block.fvProbHistograms[t].size(); ++k) {
            if (cat[t].fvProbHistograms[k].AddObjects({&block.fvProbHistograms[t][k]}).IsError()) {
                status = MCStatus(MCSPStatus::kMergeFailed, false);
            }
        }
    }
    // Replays each scatter pair recorded by the block into the plot it names. The pair's target
    // index selects the categorical or continuous list through fvTargets.
    for (const SECBlockResult::ScatterPair& pair : block.fvScatterPairs) {
        const Target& target = fvTargets[static_cast<std::size_t>(pair.fTarget)];
        const auto list = static_cast<std::size_t>(target.fListIndex);
        std::vector<MCScatterPlotData>& plots =
            target.fbCategorical ? cat[list].fvScatterPlots : cont[list].fvScatterPlots;
        plots[static_cast<std::size_t>(pair.fPlot)].UpdateData(1.0, 1.0, pair.fY, pair.fX);
    }
    fScoreCount += block.fScoreCount;
    PassBlockToSink(block);
    stop = BlockStopMet(block);
    // Once set, fbStopped stays set.
    fbStopped = fbStopped || stop;
    // Reports the merged case count after each block, not after each case.
    if (fpRecordListener != nullptr) {
        SECReporter reporter;
        reporter.SetIterNum(fIteration);
        reporter.SetRecordCount(fStats.GetSimCases());
        fpRecordListener->Report(reporter);
    }
    return status;
}

void SECSimulator::PassBlockToSink(const SECBlockResult& block) {
    if (fpSink == nullptr || block.fvSinkInputs.empty()) {
        return;
    }
    // Values are flat per case. Example: 3 inputs, 2 values per case and 12 input doubles give 4
    // cases; case 2 takes inputs[6..8] and values[4..5]. The max with 1 keeps the division defined
    // when there are no simulated inputs.
    const std::size_t nInputs = fpModel->GetSimInputs().size();
    const auto nValues = static_cast<std::size_t>(fNValuesPerCase);
    std::vector<double> inputs(nInputs);
    std::vector<double> values(nValues);
    const std::size_t nCases = block.fvSinkInputs.size() / std::max<std::size_t>(nInputs, 1);
    for (std::size_t c = 0; c < nCases; ++c) {
        std::copy_n(block.fvSinkInputs.begin() + static_cast<std::ptrdiff_t>(c * nInputs),
                    nInputs, inputs.begin());
        std::copy_n(block.fvSinkValues.begin() + static_cast<std::ptrdiff_t>(c * nValues),
                    nValues, values.begin());
        fpSink->AddCase(inputs, values, fIteration);
    }
}

// The stop criteria on the merged statistics. The tails criterion counts the block's values of
// its target against the threshold set before the block, then becomes active once the merged
// statistics know the mean to within 0.95 % (as in the case loop, at block boundaries).
bool SECSimulator::BlockStopMet(const SECBlockResult& block) {
    // The block's values are counted before activation is tested, so a block's values count only
    // against a threshold set before that block. In percentile mode the lower tail compares
    // against fTailThreshold minus 2h, which is mean minus h. Example: mean 100 and h 0.5 count v
    // > 100.5 for the upper tail and v < 99.5 for the lower tail.
    if (fStopTails.fKind == StopKind::kTails) {
        StopState& s = fStopTails;
        for (const double v : block.fvTailValues) {
            const bool counted = !s.fbPercentile
                                     ? (s.fbUpper ? v > s.fThreshold : v < s.fThreshold)
                                     : s.fbActive && (s.fbUpper ? v > s.fTailThreshold
                                                                : v < s.fTailThreshold -
                                                                          2.0 * s.fTailHalfWidth);
            s.fTailCount += counted ? 1 : 0;
        }
        const MCContStats& stats =
            fStats.GetContinuous()[static_cast<std::size_t>(s.fTarget)].fStats;
        // Activation requires at least kStopMinWeight of merged weight and a half-width h no
        // larger than kTailsCiLevel percent of the mean. The threshold and half-width are then
        // fixed for the rest of the run.
        if (!s.fbActive && stats.GetSumFreqWeights() >= kStopMinWeight) {
            const double mean = stats.GetMean();
            const double h = s.fZ * StandardError(stats);
            if (mean * kTailsCiLevel / 100.0 >= h) {
                s.fbActive = true;
                s.fTailThreshold = mean + h;
                s.fTailHalfWidth = h;
            }
        }
        if (s.fbActive && s.fTailCount >= s.fRequired) {
            return true;
        }
    }
    // The point-value criterion is checked in every case, whether or not the tails criterion is in
    // use.
    return PointValueMet();
}

// ---- The compact binary form of a block -------------------------------------------------------

namespace {

constexpr unsigned char kBlockMagic[4] = {'M', 'C', 'S', 'B'};
constexpr std::uint32_t kByteOrder = 0x01020304u; // reads back otherwise on another byte order

void EncodeHistograms(MCByteWriter& out, const std::vector<MCHistogramData>& all) {
    out(static_cast<std::uint64_t>(all.size()));
    for (const MCHistogramData& h : all) {
        h.Save(out);
    }
}

// At most `limit` histograms: a block has one per target (or per category probability).
void DecodeHistograms(MCByteReader& in, std::vector<MCHistogramData>& all, std::size_t limit) {
    std::uint64_t n = 0;
    in(n);
    // The count is checked before resizing, so a corrupt count fails the reader instead of sizing
    // the list from it.
    if (n > limit) {
        in.Fail();
        return;
    }
    all.resize(static_cast<std::size_t>(n));
    // Loading stops once the reader has failed. The caller sees the failure through IsOK.
    for (std::size_t i = 0; i < all.size() && in.IsOK(); ++i) {
        all[i].Load(in);
    }
}

} // namespace

// Writes the magic, version and byte-order mark, then every field of the block. Decode must read
// them back in exactly this order.
void SECBlockCodec::Encode(const SECBlockResult& block, std::vector<unsigned char>& out) {
    MCByteWriter w(out);
    for (const unsigned char c : kBlockMagic) {
        w(c);
    }
    w(kVersion);
    w(kByteOrder);
    block.fStats.Save(w);
    EncodeHistograms(w, block.fvHistograms);
    w(static_cast<std::uint64_t>(block.fvProbHistograms.size()));
    for (const std::vector<MCHistogramData>& target : block.fvProbHistograms) {
        EncodeHistograms(w, target);
    }
    w(static_cast<std::uint64_t>(block.fvScatterPairs.size()));
    for (const SECBlockResult::ScatterPair& pair : block.fvScatterPairs) {
        w(pair.fTarget);
        w(pair.fPlot);
        w(pair.fY);
        w(pair.fX);
    }
    w(block.fvSinkInputs);
    w(block.fvSinkValues);
    w(block.fvTailValues);
    w(block.fScoreCount);
}

bool SECBlockCodec::Decode(const unsigned char* data, std::size_t size,
                           const SECCaseStatsLayout& layout, SECBlockResult& block) {
    MCByteReader r(data, size);
    unsigned char magic[4] = {};
    for (unsigned char& c : magic) {
        r(c);
    }
    std::uint32_t version = 0;
    std::uint32_t order = 0;
    r(version);
    r(order);
    if (!r.IsOK() || !std::equal(magic, magic + 4, kBlockMagic) || version != kVersion ||
        order != kByteOrder) {
        return false;
    }
    // The statistics are reset to the master's layout before loading, so a decoded block has the
    // shape MergeBlock expects.
    block = SECBlockResult();
    block.fStats.Reset(layout);
    block.fStats.Load(r);
    const std::size_t nTargets = layout.fvTargets.size();
    DecodeHistograms(r, block.fvHistograms, nTargets);
    std::uint64_t nCategorical = 0;
    r(nCategorical);
    // There can be at most one list of probability histograms per target.
    if (nCategorical > nTargets) {
        return false;
    }
    block.fvProbHistograms.resize(static_cast<std::size_t>(nCategorical));
    for (std::vector<MCHistogramData>& target : block.fvProbHistograms) {
        DecodeHistograms(r, target, static_cast<std::size_t>(MCMath_800::MCCatStats::kMaxCategory));
    }
    std::uint64_t nPairs = 0;
    r(nPairs);
    // A pair count larger than the whole input is rejected before the list is resized.
    if (!r.IsOK() || nPairs > size) {
        return false;
    }
    block.fvScatterPairs.resize(static_cast<std::size_t>(nPairs));
    for (SECBlockResult::ScatterPair& pair : block.fvScatterPairs) {
        r(pair.fTarget);
        r(pair.fPlot);
        r(pair.fY);
        r(pair.fX);
    }
    r(block.fvSinkInputs);
    r(block.fvSinkValues);
    r(block.fvTailValues);
    r(block.fScoreCount);
    // Any read failure along the way, or bytes left over, rejects the block.
    return r.IsOK() && r.AtEnd();
}

} // namespace MCMCSP_800
