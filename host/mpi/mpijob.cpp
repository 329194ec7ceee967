// The MPI job as the command sees it: a job of one process unless a launcher started this one,
// when the MPI module is loaded and joins the launcher's job (mpibackend.h).
#include "mpi/mpijob.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace MCHost {

namespace {

//! Where the module may be: beside the installed libraries (relative to this program's folder),
//! then the build tree's library folder.
std::vector<std::filesystem::path> ModulePlaces() {
    std::vector<std::filesystem::path> places;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
#ifdef MCSIM_MPI_MODULE_RELDIR
    if (!ec) {
        places.push_back(self.parent_path() / MCSIM_MPI_MODULE_RELDIR / kMpiModuleFile);
    }
#endif
#ifdef MCSIM_MPI_MODULE_BUILD_DIR
    places.push_back(std::filesystem::path(MCSIM_MPI_MODULE_BUILD_DIR) / kMpiModuleFile);
#endif
    return places;
}

//! The module's entry point, or null with `why` it could not be had.
MpiJoinFunction LoadModule(std::string& why) {
#ifndef MCSIM_WITH_MPI
    why = "this mcsim was built without MPI";
    return nullptr;
#else
    why = "its MPI module " + std::string(kMpiModuleFile) + " was not found";
    for (const std::filesystem::path& place : ModulePlaces()) {
        std::error_code ec;
        if (!std::filesystem::exists(place, ec)) {
            continue;
        }
        // Kept loaded to the end of the process: the job outlives every object of its own.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* error = dlerror();
            why = "cannot load its MPI module: " + std::string(error ? error : place.string());
            return nullptr;
        }
        if (void* entry = dlsym(module, kMpiJoinSymbol)) {
            return reinterpret_cast<MpiJoinFunction>(entry);
        }
        why = "its MPI module " + place.string() + " has no entry point " + kMpiJoinSymbol;
        return nullptr;
    }
    return nullptr;
#endif
}

} // namespace

MpiJob::MpiJob(int& argc, char**& argv) {
    if (!StartedByLauncher()) {
        return;
    }
    std::string why;
    const MpiJoinFunction join = LoadModule(why);
    if (join == nullptr) {
        const int size = LauncherSize();
        if (size > 1) {
            fError = "cannot share a run between the " + std::to_string(size) +
                     " processes mpirun started: " + why + "; run it without mpirun";
        }
        return;
    }
    fpBackend.reset(join(&argc, &argv));
    fError = fpBackend->GetError();
    fRank = fpBackend->GetRank();
    fSize = fpBackend->GetSize();
}

MpiJob::~MpiJob() = default;

std::unique_ptr<MCMCSP_800::SECBlockPeers> MpiJob::MakePeers(int threads) {
    return fpBackend ? fpBackend->MakePeers(threads) : nullptr;
}

void MpiJob::FinishRun() {
    if (fpBackend) {
        fpBackend->FinishRun();
    }
}

void MpiJob::Abort(int status) {
    if (fpBackend) {
        fpBackend->Abort(status);
    }
    std::exit(status);
}

} // namespace MCHost
