// The MPI job of a build without MPI: always a job of one process. Started by a launcher for
// several processes, it refuses to run, since each process would run, and write, the whole
// simulation.
#include "mpi/mpijob.h"

#include <cstdlib>
#include <string>

namespace MCHost {

MpiJob::MpiJob(int&, char**&) {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE"}) {
        const char* size = std::getenv(name);
        if (size != nullptr && std::atoi(size) > 1) {
            fError = "this mcsim was built without MPI and cannot share a run between the " +
                     std::string(size) + " processes mpirun started; run it without mpirun";
        }
    }
}

MpiJob::~MpiJob() = default;

std::unique_ptr<MCMCSP_800::SECBlockPeers> MpiJob::MakePeers(int) {
    return nullptr;
}

void MpiJob::FinishRun() {}

void MpiJob::Abort(int status) {
    std::exit(status);
}

} // namespace MCHost
