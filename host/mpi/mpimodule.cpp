// The MPI module: the job (MpiBackend, mpibackend.h) and its block exchange. The command loads
// it only when a launcher started the process (mpijob.cpp).
//
// Messages (MPI_COMM_WORLD):
//   order  (merger to maker, tag kTagOrder): two int64, {iteration, block}; block −1: no more
//          blocks in this iteration; {−1, −1}: the run of the whole job is over.
//   result (maker to merger, tag kTagResult): two int64 {iteration, block}, then the block's
//          bytes (SECBlockCodec); no bytes: the block was not made.
// Every block handed to a maker gets exactly one result, made or not, so the merger's serving
// loop ends once it has said "no more" to every maker and heard back about every block.
//
// All MPI calls of a process come from one thread at a time (the main thread before and after
// a run, the exchange thread during an iteration): MPI_THREAD_SERIALIZED is enough.
#include "mpi/mpibackend.h"

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace MCHost {

using MCMCSP_800::SECBlockDesk;
using MCMCSP_800::SECBlockPeers;

namespace {

constexpr int kTagOrder = 1;
constexpr int kTagResult = 2;
constexpr std::size_t kHeader = 2 * sizeof(std::int64_t);
//! Blocks handed to a maker's worker thread and not yet back.
constexpr int kInFlight = 4;
//! A pause of a loop that found nothing to do: short beside the time a block takes.
constexpr auto kIdle = std::chrono::microseconds(200);

//! Waits for `request` to complete, sleeping between looks rather than spinning.
void WaitFor(MPI_Request& request) {
    for (int done = 0;;) {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) {
            return;
        }
        std::this_thread::sleep_for(kIdle);
    }
}

//! Waits until a message with `tag` from `source` can be received, sleeping between looks.
void WaitForMessage(int source, int tag) {
    for (int waiting = 0;;) {
        MPI_Iprobe(source, tag, MPI_COMM_WORLD, &waiting, MPI_STATUS_IGNORE);
        if (waiting) {
            return;
        }
        std::this_thread::sleep_for(kIdle);
    }
}

void SendOrder(int rank, std::int64_t iteration, std::int64_t block) {
    const std::int64_t order[2] = {iteration, block};
    MPI_Send(order, 2, MPI_INT64_T, rank, kTagOrder, MPI_COMM_WORLD);
}

//! A result message: the header, then `bytes`.
void SendResult(std::int64_t iteration, std::int64_t block,
                const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> message(kHeader + bytes.size());
    const std::int64_t header[2] = {iteration, block};
    std::memcpy(message.data(), header, kHeader);
    std::copy(bytes.begin(), bytes.end(), message.begin() + static_cast<std::ptrdiff_t>(kHeader));
    // A block over 2 GiB cannot go in one message: it goes as not made, and the run fails.
    const int count = message.size() > static_cast<std::size_t>(INT_MAX)
                          ? static_cast<int>(kHeader)
                          : static_cast<int>(message.size());
    // Sent without a blocking MPI_Send: that would spin on a core until the merger takes the
    // message in, a core this process's workers need.
    MPI_Request request;
    MPI_Isend(message.data(), count, MPI_UNSIGNED_CHAR, 0, kTagResult, MPI_COMM_WORLD, &request);
    WaitFor(request);
}

[[noreturn]] void ProtocolFault(const char* what) {
    std::cerr << "mcsim: the processes of the job fell out of step (" << what << ")\n";
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::abort();
}

//! The merger's side: serves the makers from the thread the component gives it.
class MergerPeers : public SECBlockPeers {
public:
    explicit MergerPeers(std::vector<int> threads) : fvThreads(std::move(threads)) {}

    bool IsMerger() const override { return true; }
    int GetRemoteWorkers() const override;
    void Serve(int iteration, SECBlockDesk& desk) override;
    void BeginMaking(int) override {}
    std::int64_t NextBlock() override { return -1; }
    void SendBlock(std::int64_t, std::vector<unsigned char>&&) override {}
    void EndMaking() override {}

private:
    //! Hands blocks to the makers below their allowance; true when it sent anything.
    bool HandOut(int iteration, SECBlockDesk& desk);
    //! Takes in one result if one came; true when it did.
    bool TakeResult(int iteration, SECBlockDesk& desk);

    std::vector<int> fvThreads;     //!< worker threads per process
    std::vector<int> fvOutstanding; //!< per process: blocks handed out, not back
    std::vector<char> fvTold;       //!< per process: told there are no more
};

int MergerPeers::GetRemoteWorkers() const {
    int n = 0;
    for (std::size_t r = 1; r < fvThreads.size(); ++r) {
        n += fvThreads[r];
    }
    return n;
}

bool MergerPeers::HandOut(int iteration, SECBlockDesk& desk) {
    bool sent = false;
    for (std::size_t r = 1; r < fvThreads.size(); ++r) {
        // Four blocks per worker thread in flight: one being made, the others covering the
        // time a result and the next order take on their way.
        const int allowance = kInFlight * std::max(fvThreads[r], 1);
        while (!fvTold[r] && fvOutstanding[r] < allowance) {
            const std::int64_t block = desk.TryNextBlock();
            if (block == SECBlockDesk::kNotNow) {
                return sent;
            }
            SendOrder(static_cast<int>(r), iteration, block);
            sent = true;
            if (block == SECBlockDesk::kNoMore) {
                fvTold[r] = 1;
            } else {
                ++fvOutstanding[r];
            }
        }
    }
    return sent;
}

bool MergerPeers::TakeResult(int iteration, SECBlockDesk& desk) {
    int waiting = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, kTagResult, MPI_COMM_WORLD, &waiting, &status);
    if (!waiting) {
        return false;
    }
    int count = 0;
    MPI_Get_count(&status, MPI_UNSIGNED_CHAR, &count);
    std::vector<unsigned char> message(static_cast<std::size_t>(std::max(count, 0)));
    MPI_Recv(message.data(), count, MPI_UNSIGNED_CHAR, status.MPI_SOURCE, kTagResult,
             MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::int64_t header[2] = {-1, -1};
    if (message.size() < kHeader) {
        ProtocolFault("a short result");
    }
    std::memcpy(header, message.data(), kHeader);
    const auto from = static_cast<std::size_t>(status.MPI_SOURCE);
    if (header[0] != iteration || from >= fvOutstanding.size() || fvOutstanding[from] <= 0) {
        ProtocolFault("a result nobody asked for");
    }
    --fvOutstanding[from];
    if (message.size() == kHeader) {
        desk.AbandonBlock(header[1]);
    } else {
        desk.DeliverEncoded(header[1], message.data() + kHeader, message.size() - kHeader);
    }
    return true;
}

void MergerPeers::Serve(int iteration, SECBlockDesk& desk) {
    fvOutstanding.assign(fvThreads.size(), 0);
    fvTold.assign(fvThreads.size(), 0);
    if (!fvTold.empty()) {
        fvTold[0] = 1; // this process
    }
    for (;;) {
        const bool sent = HandOut(iteration, desk);
        const bool took = TakeResult(iteration, desk);
        const bool over =
            std::all_of(fvTold.begin(), fvTold.end(), [](char t) { return t != 0; }) &&
            std::all_of(fvOutstanding.begin(), fvOutstanding.end(), [](int n) { return n == 0; });
        if (over) {
            return;
        }
        if (!sent && !took) {
            std::this_thread::sleep_for(kIdle);
        }
    }
}

//! A maker's side: an exchange thread per iteration talks to the merger; the workers take
//! blocks from its queue and leave their results in its outbox.
class MakerPeers : public SECBlockPeers {
public:
    bool IsMerger() const override { return false; }
    int GetRemoteWorkers() const override { return 0; }
    void Serve(int, SECBlockDesk&) override {}
    void BeginMaking(int iteration) override;
    std::int64_t NextBlock() override;
    void SendBlock(std::int64_t block, std::vector<unsigned char>&& bytes) override;
    void EndMaking() override;

    //! True once the merger said the whole run is over.
    bool IsFinished() const { return fbFinished; }

private:
    //! The exchange thread: receives orders, sends results, until the iteration is over.
    void Exchange();
    //! Takes in one order if one came; true when it did.
    bool TakeOrder();

    std::int64_t fIteration = 0;
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::deque<std::int64_t> fQueue;                                         //!< blocks to make
    std::deque<std::pair<std::int64_t, std::vector<unsigned char>>> fOutbox; //!< results
    std::int64_t fOwed = 0;     //!< blocks received and not yet answered
    bool fbNoMore = false;      //!< the merger has no more blocks for this iteration
    bool fbWorkersDone = false; //!< EndMaking was called
    std::atomic<bool> fbFinished{false};
    std::thread fExchange;
};

void MakerPeers::BeginMaking(int iteration) {
    std::lock_guard<std::mutex> lock(fMutex);
    fIteration = iteration;
    fQueue.clear();
    fOutbox.clear();
    fOwed = 0;
    fbNoMore = fbFinished;
    fbWorkersDone = false;
    fExchange = std::thread([this] { Exchange(); });
}

std::int64_t MakerPeers::NextBlock() {
    std::unique_lock<std::mutex> lock(fMutex);
    fChanged.wait(lock, [this] { return !fQueue.empty() || fbNoMore; });
    if (fQueue.empty()) {
        return -1;
    }
    const std::int64_t block = fQueue.front();
    fQueue.pop_front();
    return block;
}

void MakerPeers::SendBlock(std::int64_t block, std::vector<unsigned char>&& bytes) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fOutbox.emplace_back(block, std::move(bytes));
    }
    fChanged.notify_all();
}

void MakerPeers::EndMaking() {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fbWorkersDone = true;
        // Blocks no worker took go back as not made.
        for (const std::int64_t block : fQueue) {
            fOutbox.emplace_back(block, std::vector<unsigned char>());
        }
        fQueue.clear();
    }
    fChanged.notify_all();
    if (fExchange.joinable()) {
        fExchange.join();
    }
}

bool MakerPeers::TakeOrder() {
    int waiting = 0;
    MPI_Iprobe(0, kTagOrder, MPI_COMM_WORLD, &waiting, MPI_STATUS_IGNORE);
    if (!waiting) {
        return false;
    }
    std::int64_t order[2] = {0, 0};
    MPI_Recv(order, 2, MPI_INT64_T, 0, kTagOrder, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::lock_guard<std::mutex> lock(fMutex);
    if (order[0] == -1) {
        fbFinished = true;
        fbNoMore = true;
    } else if (order[0] != fIteration) {
        ProtocolFault("an order for another iteration");
    } else if (order[1] < 0) {
        fbNoMore = true;
    } else if (fbWorkersDone) {
        fOutbox.emplace_back(order[1], std::vector<unsigned char>());
        ++fOwed;
    } else {
        fQueue.push_back(order[1]);
        ++fOwed;
    }
    fChanged.notify_all();
    return true;
}

void MakerPeers::Exchange() {
    for (;;) {
        // After "no more" the merger sends nothing else for this iteration, and orders keep
        // their order between two processes: the next one is for the next iteration, or ends
        // the run, and waits for that iteration's exchange thread or for FinishRun. Taken in
        // here, while this process's workers were still finishing, it fell out of step.
        bool noMore = false;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            noMore = fbNoMore;
        }
        bool busy = !noMore && TakeOrder();
        std::deque<std::pair<std::int64_t, std::vector<unsigned char>>> outbox;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            outbox.swap(fOutbox);
            fOwed -= static_cast<std::int64_t>(outbox.size());
        }
        for (const auto& [block, bytes] : outbox) {
            SendResult(fIteration, block, bytes);
            busy = true;
        }
        {
            std::lock_guard<std::mutex> lock(fMutex);
            if (fbWorkersDone && fbNoMore && fOutbox.empty() && fOwed <= 0) {
                return;
            }
        }
        if (!busy) {
            // A result handed in wakes the thread at once; orders are looked for meanwhile.
            std::unique_lock<std::mutex> lock(fMutex);
            fChanged.wait_for(lock, kIdle, [this] { return !fOutbox.empty() || fbWorkersDone; });
        }
    }
}

MakerPeers* gMaker = nullptr; // the maker's peers of the current run, for FinishRun

} // namespace

//! The job as this process joined it.
class JobBackend : public MpiBackend {
public:
    JobBackend(int& argc, char**& argv);
    ~JobBackend() override;
    JobBackend(const JobBackend&) = delete;
    JobBackend& operator=(const JobBackend&) = delete;

    const std::string& GetError() const override { return fError; }
    int GetRank() const override { return fRank; }
    int GetSize() const override { return fSize; }
    std::unique_ptr<SECBlockPeers> MakePeers(int threads) override;
    void FinishRun() override;
    [[noreturn]] void Abort(int status) override;

private:
    bool IsMerger() const { return fRank == 0; }

    std::string fError;
    int fRank = 0;
    int fSize = 1;
    bool fbJoined = false;
};

JobBackend::JobBackend(int& argc, char**& argv) {
    // A process waiting in MPI (MPI_Finalize's barrier, say) yields its core instead of
    // spinning on it: the job's processes may share cores with each other's workers. A value
    // the user set is kept.
    setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
    int provided = MPI_THREAD_SINGLE;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) {
        fError = "cannot join the MPI job";
        return;
    }
    fbJoined = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &fRank);
    MPI_Comm_size(MPI_COMM_WORLD, &fSize);
    if (provided < MPI_THREAD_SERIALIZED && fSize > 1) {
        fError = "the MPI library does not allow calls from several threads in turn";
    }
}

JobBackend::~JobBackend() {
    if (fbJoined) {
        MPI_Finalize();
    }
}

std::unique_ptr<SECBlockPeers> JobBackend::MakePeers(int threads) {
    if (fSize <= 1) {
        return nullptr;
    }
    std::vector<int> all(static_cast<std::size_t>(fSize), 0);
    MPI_Allgather(&threads, 1, MPI_INT, all.data(), 1, MPI_INT, MPI_COMM_WORLD);
    if (IsMerger()) {
        return std::make_unique<MergerPeers>(std::move(all));
    }
    auto maker = std::make_unique<MakerPeers>();
    gMaker = maker.get();
    return maker;
}

void JobBackend::FinishRun() {
    if (fSize <= 1) {
        return;
    }
    if (IsMerger()) {
        for (int r = 1; r < fSize; ++r) {
            SendOrder(r, -1, -1);
        }
        return;
    }
    if (gMaker != nullptr && gMaker->IsFinished()) {
        gMaker = nullptr;
        return;
    }
    gMaker = nullptr;
    // The merger may still hand out blocks of an iteration this process did not run (it
    // failed before): answer them as not made until the merger ends the run.
    for (;;) {
        std::int64_t order[2] = {0, 0};
        WaitForMessage(0, kTagOrder);
        MPI_Recv(order, 2, MPI_INT64_T, 0, kTagOrder, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (order[0] == -1) {
            return;
        }
        if (order[1] >= 0) {
            SendResult(order[0], order[1], {});
        }
    }
}

void JobBackend::Abort(int status) {
    if (fbJoined) {
        MPI_Abort(MPI_COMM_WORLD, status);
    }
    std::exit(status);
}

} // namespace MCHost

//! The module's entry point (mpibackend.h).
extern "C" __attribute__((visibility("default"))) MCHost::MpiBackend* mcsim_mpi_join(int* argc,
                                                                                     char*** argv) {
    return new MCHost::JobBackend(*argc, *argv);
}
