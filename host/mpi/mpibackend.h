// Between the command and its MPI module: one process's view of an `mpirun` job as the module
// (libmcsim_mpi, mpimodule.cpp) gives it. The command loads the module only when a launcher
// started it (mpijob.cpp), so an ordinary run neither joins MPI nor loads its libraries.
#pragma once

#include "simulation_evaluation/secblockpeers.h"

#include <memory>
#include <string>

namespace MCHost {

//! The job as joined by the module; see MpiJob (mpijob.h) for what each call does. Deleting it
//! leaves the job (MPI_Finalize) when it was joined.
class MpiBackend {
public:
    virtual ~MpiBackend() = default;
    virtual const std::string& GetError() const = 0;
    virtual int GetRank() const = 0;
    virtual int GetSize() const = 0;
    virtual std::unique_ptr<MCMCSP_800::SECBlockPeers> MakePeers(int threads) = 0;
    virtual void FinishRun() = 0;
    [[noreturn]] virtual void Abort(int status) = 0;
};

//! The module's one entry point, `mcsim_mpi_join`: joins the launcher's job (MPI_Init_thread
//! with the process's arguments) and returns the job, never null.
using MpiJoinFunction = MpiBackend* (*)(int* argc, char*** argv);
constexpr const char* kMpiJoinSymbol = "mcsim_mpi_join";
//! The module's file name.
constexpr const char* kMpiModuleFile = "libmcsim_mpi.so";

} // namespace MCHost
