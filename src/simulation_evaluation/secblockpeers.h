// Blocks made in other processes: a run of blocks (secblocks.h) spread over the processes of
// one job, on one machine or several.
//
// One process, the merger, runs the simulation as it would alone and also hands blocks to the
// others, the makers, and merges what they send back in block order. A maker runs the same
// simulation (the same plan, settings and seed: so the same pilot, chart ranges and block
// streams) but makes only the blocks it is handed and sends their statistics, charts and cases
// back in the compact binary form of mcmath/mcbytes.h. The merged results are therefore those
// of one process with the same seed, byte for byte, whatever the number of processes.
//
// A transport (the host's MPI driver, say) implements SECBlockPeers and carries the messages;
// the component itself never calls a message-passing library. The settings borrow it
// (SECSettings::SetBlockPeers), and only runs with block streams use it.
#pragma once

#include "mccommon/mcexport.h"
#include <cstddef>
#include <cstdint>
#include <vector>

MCSIM_PUBLIC_BEGIN

namespace MCMCSP_800 {

//! The merger's run of blocks as a transport sees it. Its calls are safe from one thread of the
//! transport while the merger's own workers run.
class SECBlockDesk {
public:
    //! No block will be handed out any more in this iteration.
    static constexpr std::int64_t kNoMore = -1;
    //! None now: the reorder window is full; ask again once blocks were merged.
    static constexpr std::int64_t kNotNow = -2;

    //! The next block for another process, kNotNow or kNoMore; never waits.
    virtual std::int64_t TryNextBlock() = 0;
    //! Block `block` made by another process, as its maker encoded it. False when the bytes do
    //! not decode to a block of this run: the run then fails (no later block is merged).
    virtual bool DeliverEncoded(std::int64_t block, const unsigned char* data,
                                std::size_t size) = 0;
    //! Another process could not make a block it was handed: no later block can be merged.
    virtual void AbandonBlock(std::int64_t block) = 0;

protected:
    ~SECBlockDesk() = default;
};

//! The other processes of a job, as one process sees them.
class SECBlockPeers {
public:
    virtual ~SECBlockPeers() = default;

    //! True in the process that merges and reports the run.
    virtual bool IsMerger() const = 0;
    //! Worker threads of the other processes together: the merger's reorder window holds four
    //! blocks per worker of its own and eight per worker of the others.
    virtual int GetRemoteWorkers() const = 0;

    // ---- In the merger --------------------------------------------------------------------

    //! Serves the makers during sensitivity iteration `iteration`: hands them blocks from
    //! `desk` and delivers the blocks they send. Called on a thread of its own while the
    //! merger's workers run; returns once the desk said kNoMore to every maker and every block
    //! handed out came back (made or abandoned).
    virtual void Serve(int iteration, SECBlockDesk& desk) = 0;

    // ---- In a maker -----------------------------------------------------------------------

    //! Sensitivity iteration `iteration` begins; its workers are about to ask for blocks.
    virtual void BeginMaking(int iteration) = 0;
    //! The next block to make, waiting for the merger; −1 when it has no more. Called by the
    //! worker threads.
    virtual std::int64_t NextBlock() = 0;
    //! Block `block` made, encoded; empty when it could not be made. Called by the workers.
    virtual void SendBlock(std::int64_t block, std::vector<unsigned char>&& bytes) = 0;
    //! The workers have stopped: returns once every block taken was sent back and the merger
    //! has no more for this iteration.
    virtual void EndMaking() = 0;
};

} // namespace MCMCSP_800

MCSIM_PUBLIC_END
