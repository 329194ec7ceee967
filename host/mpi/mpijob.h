// The processes of an `mpirun` job, as one of them sees it: `mpirun -np R mcsim simulate ...`
// spreads a run's blocks of cases over R processes. Process 0, the merger, runs and reports the
// simulation as a single process would and merges the blocks the others make, in block order;
// the others, the makers, draw and score only the blocks they are handed and send their results
// to it (simulation_evaluation/secblockpeers.h). The merger alone writes output.
//
// MPI is joined only when the launcher started this process (its environment says so): the
// MPI module (mpibackend.h) and the MPI libraries are loaded then and only then, so an ordinary
// run pays nothing for them. A build without MPI, or one whose module cannot be loaded, refuses
// a job of several processes rather than have each of them run, and write, the whole
// simulation.
#pragma once

#include "mpi/mpibackend.h"
#include "simulation_evaluation/secblockpeers.h"

#include <memory>
#include <string>

namespace MCHost {

class MpiJob {
public:
    //! Joins the launcher's job when there is one; a job of one process otherwise. On failure
    //! GetError() says why and the job counts as one process.
    MpiJob(int& argc, char**& argv);
    //! Leaves the job (MPI_Finalize) when it was joined.
    ~MpiJob();
    MpiJob(const MpiJob&) = delete;
    MpiJob& operator=(const MpiJob&) = delete;

    //! Why the job could not be joined; empty when all is well.
    const std::string& GetError() const { return fError; }
    //! This process's number, 0 for the merger.
    int GetRank() const { return fRank; }
    //! Processes in the job.
    int GetSize() const { return fSize; }
    bool IsMerger() const { return fRank == 0; }

    //! The other processes of a simulation run on `threads` worker threads in this process;
    //! null in a job of one process. Every process of the job calls it once, at the same step.
    std::unique_ptr<MCMCSP_800::SECBlockPeers> MakePeers(int threads);
    //! Ends the simulation of the whole job, whatever its outcome: the merger tells the makers
    //! that no more blocks will come; a maker waits for that, answering any block still
    //! handed to it as not made, so the merger never waits for one.
    void FinishRun();

    //! Stops every process of the job with `status` (MPI_Abort), after a fault that would
    //! otherwise leave the others waiting.
    [[noreturn]] void Abort(int status);

private:
    std::unique_ptr<MpiBackend> fpBackend; //!< the joined job; null for a job of one process
    std::string fError;
    int fRank = 0;
    int fSize = 1;
};

//! True when the environment shows that an MPI launcher started this process.
bool StartedByLauncher();
//! The processes the launcher says it started, 0 when it does not say.
int LauncherSize();

} // namespace MCHost
