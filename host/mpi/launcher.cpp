// Whether an MPI launcher started this process, and how many: the launchers put the job's
// layout in the environment of every process they start.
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

int LauncherSize() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE"}) {
        if (const char* size = std::getenv(name)) {
            return std::atoi(size);
        }
    }
    return 0;
}

} // namespace MCHost
