// Whether an MPI launcher started this process: the launchers put the job's layout in the
// environment of every process they start.
#include "mpi/mpijob.h"

#include <cstdlib>

namespace MCHost {

bool StartedByLauncher() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
        if (std::getenv(name) != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace MCHost
