// Block streams: a simulation whose results depend on its seed and its cases alone, not on the
// number of threads that made them.
//
// The cases are made in blocks of kBlockCases. Block b draws from MT19937-64 seeded with
// BlockSeed(seed, b) = SplitMix64(seed·2^32 + b) (Steele, Lea & Flood 2014, "Fast splittable
// pseudorandom number generators": the finaliser of SplitMix64 turns neighbouring integers
// into unrelated 64-bit seeds), and its variance measure's further cases from a stream seeded
// with SplitMix64(BlockSeed(seed, b)); the pilot draws from the block kPilotBlock, which no
// case block reaches. So a case's inputs do not depend on who draws it. Every sensitivity
// iteration draws the same blocks (common random numbers): the differences between iterations
// are not blurred by the draws.
//
// Workers take blocks as they free up (SECBlockRun::NextBlock). Each block's statistics,
// charts and cases are kept apart (SECBlockResult) and merged into the master in block order
// through a small reorder buffer (SECBlockRun::Deliver), so every result is the same for any
// number of threads. Stop criteria are checked on the merged statistics after every block: a
// run stops at the same block whatever its threads, and the blocks drawn past it are dropped.
// A cancelled run keeps the blocks merged before the first one left unfinished.
#pragma once

#include "mccommon/mcstatus.h"
#include "mcmath/mccancelinfo.h"
#include "simulation_common/mcsphistogramdata.h"
#include "simulation_evaluation/secblockpeers.h"
#include "simulation_evaluation/seccasestats.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace MCMCSP_800 {

class SECSimulator;

struct SECBlockStreams {
    //! Cases per block.
    static constexpr std::int64_t kBlockCases = 4096;
    //! The block whose stream the pilot draws from.
    static constexpr std::uint64_t kPilotBlock = 0xFFFFFFFFu;
    //! SplitMix64's output for the input `x` (one step from state x).
    static std::uint64_t SplitMix64(std::uint64_t x);
    //! The seed of block b's stream: SplitMix64(seed·2^32 + b).
    static std::uint64_t BlockSeed(std::uint32_t seed, std::uint64_t block) {
        return SplitMix64((static_cast<std::uint64_t>(seed) << 32) + block);
    }
};

//! What one block adds to a run, kept apart until it is merged in block order.
struct SECBlockResult {
    //! One pair of a scatter plot: the target's value and the input's.
    struct ScatterPair {
        int fTarget = 0; //!< target order
        int fPlot = 0;   //!< the plot among the target's
        double fY = 0.0; //!< the target's value
        double fX = 0.0; //!< the input's value
    };
    SECCaseStats fStats;                                 //!< the case statistics
    std::vector<MCHistogramData> fvHistograms;           //!< per continuous target
    std::vector<std::vector<MCHistogramData>> fvProbHistograms; //!< per categorical target
    std::vector<ScatterPair> fvScatterPairs;             //!< in case order
    std::vector<double> fvSinkInputs;                    //!< the cases for the sink, in order
    std::vector<double> fvSinkValues;                    //!< their score values
    std::vector<double> fvTailValues;                    //!< the tails criterion's target
    std::int64_t fScoreCount = 0;                        //!< scores computed
};

//! The compact binary form of a block's results, as one process of a job sends them to the
//! merger (secblockpeers.h): a header (magic, version, byte-order check), then the statistics,
//! the charts, the scatter pairs, the cases and the counts.
struct SECBlockCodec {
    //! Version of the form; a reader refuses any other.
    static constexpr std::uint32_t kVersion = 1;
    //! Appends `block` to `out`.
    static void Encode(const SECBlockResult& block, std::vector<unsigned char>& out);
    //! Reads a block that Encode wrote into `block`, whose statistics take `layout`
    //! (borrowed); false when the bytes are not such a block or do not fit the layout.
    static bool Decode(const unsigned char* data, std::size_t size,
                       const SECCaseStatsLayout& layout, SECBlockResult& block);
};

//! The blocks of one run: hands them out and merges their results into the master in order.
//! With other processes (secblockpeers.h) it is, in the merger, also the desk they take blocks
//! from and deliver to; in a maker, it takes its blocks from the merger and sends them back.
class SECBlockRun : public SECBlockDesk {
public:
    //! A run of `caseLimit` cases into `master` on `nWorkers` workers, cancelled through
    //! `cancel`, shared with the processes of `peers` (null: this process alone); all borrowed.
    SECBlockRun(SECSimulator& master, std::int64_t caseLimit, int nWorkers,
                MCMath_800::MCCancelInfo* cancel, SECBlockPeers* peers = nullptr);

    //! The next block to make; −1 when every block was handed out, a stop criterion was met,
    //! the run was cancelled or a worker gave up. It waits while the finished blocks waiting
    //! for an earlier one would exceed the reorder window (4 blocks per worker, 8 per worker
    //! of another process), so memory stays bounded when one worker is slow. In a maker, the
    //! next block the merger hands it.
    std::int64_t NextBlock();
    //! A worker could not finish block `block` (no acceptable case, an exception): no later
    //! block can be merged, so no more are handed out.
    void Abandon(std::int64_t block);
    //! Cases of block `block`: kBlockCases, fewer for the last.
    std::int64_t CasesInBlock(std::int64_t block) const;
    //! Hands in the finished block `block`; merges every block that is next in order. In a
    //! maker, sends it to the merger.
    void Deliver(std::int64_t block, SECBlockResult&& result);
    //! Counts the cases of the blocks other processes deliver into `counter` (borrowed), as
    //! the workers count theirs.
    void SetProgressCounter(std::atomic<std::int64_t>* counter) { fpProgress = counter; }
    //! True when a stop criterion ended the run.
    bool IsStopped() const;
    //! Outcome of the merges: 390010 when a block could not be merged.
    MCCommon_800::MCStatus GetStatus() const;

    // The desk of the other processes (in the merger).
    std::int64_t TryNextBlock() override;
    bool DeliverEncoded(std::int64_t block, const unsigned char* data, std::size_t size) override;
    void AbandonBlock(std::int64_t block) override;

private:
    //! True in a process that makes blocks for another's merge.
    bool IsMaker() const { return fpPeers != nullptr && !fpPeers->IsMerger(); }
    //! The next block to hand out under the lock: a block, kNotNow or kNoMore.
    std::int64_t HandOut();

    SECSimulator& fMaster;
    const std::int64_t fNBlocks;
    MCMath_800::MCCancelInfo* fpCancel;
    SECBlockPeers* fpPeers;
    std::atomic<std::int64_t>* fpProgress = nullptr;
    const std::int64_t fCaseLimit;
    const std::int64_t fWindow;
    mutable std::mutex fMutex;
    std::condition_variable fMerged;                  //!< a merge or the end of the run
    std::int64_t fNextBlock = 0;                      //!< the next block to hand out
    std::int64_t fNextMerge = 0;                      //!< the next block to merge
    std::map<std::int64_t, SECBlockResult> fPending;  //!< finished blocks waiting their turn
    bool fbStopped = false;                           //!< a stop criterion was met
    bool fbAbandoned = false;                         //!< a block will never be delivered
    bool fbMerging = false;                           //!< a worker is merging blocks
    MCCommon_800::MCStatus fStatus;                   //!< first merge failure
};

} // namespace MCMCSP_800
