/*
 * SECAlgorithm runs simulation evaluations through SECSimulator objects, in two modes. In the
 * component-driven mode, BuildModel validates the settings, and SimulateData then runs the
 * sensitivity iterations. Each iteration prepares a master, runs its pilot, and creates workers
 * with case quotas or a shared block run. The workers run on a thread group or serially, and their
 * results are then merged and completed. In the host-driven mode, PrepareGeneration creates one
 * simulator per iteration. The host then calls SimulatePredictors, PrepareEvaluation,
 * UpdateStatsForRecord and CompleteEvaluation, and a running case counter chooses the iteration
 * when none is given. The algorithm owns the random stream that every simulator draws from, along
 * with the cancel state and the shared progress counter.
 */
#include "simulation_evaluation/secalgorithm.h"

#include "component/mcspassert.h"
#include "mccommon/display.h"
#include "simulation_common/secreporter.h"
#include "simulation_evaluation/secsimulator.h"

#include <algorithm>
#include <thread>

namespace MCMCSP_800 {

namespace {

//! Records a host-driven evaluation spends on finding the chart ranges.
constexpr int kStartupRecords = 2000;

// The other processes of a job while one iteration's workers run: the merger serves them from
// a thread of its own; a maker opens its exchange with the merger and, once its workers have
// stopped, closes it.
class PeerSession {
public:
    // A merger serves the other processes from its own thread. A maker opens its exchange at once.
    // The thread captures run by reference, so the block run must outlive the session.
    PeerSession(SECBlockPeers* peers, int iteration, SECBlockRun& run) : fpPeers(peers) {
        if (peers != nullptr && peers->IsMerger()) {
            fServer = std::thread([peers, iteration, &run] { peers->Serve(iteration, run); });
        } else if (peers != nullptr) {
            peers->BeginMaking(iteration);
        }
    }
    // The destructor waits for the merger's server thread or closes the maker's exchange. It must
    // run after the workers finish and before the block run's status is read.
    ~PeerSession() {
        if (fServer.joinable()) {
            fServer.join();
        } else if (fpPeers != nullptr && !fpPeers->IsMerger()) {
            fpPeers->EndMaking();
        }
    }
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

private:
    // A null pointer means there are no other processes, and the session then does nothing.
    SECBlockPeers* fpPeers;
    std::thread fServer;
};

} // namespace

SECAlgorithm::SECAlgorithm(const SECSettings& settings, const SPCSettings& plan,
                           const MCXML_800::MCVarList& variables)
    : fSettings(settings), fPlan(plan), fpVarList(&variables),
      fpStream(std::make_unique<MCMath_800::MCURandom>(settings.GetSeed(), true, true, nullptr)),
      fCaseLimit(plan.GetMaxCases()), fThreadLimit(settings.GetMaxThreadNum()),
      fCacheLimit(settings.GetMemCacheKB()), fpThreadFactory(settings.GetThreadFactory()) {
    // The cancel pointer is taken from the settings here. Workers reach it through fCancelInfo.
    fCancelInfo.SetCancelPtr(settings.GetCancelPointer());
}

SECAlgorithm::~SECAlgorithm() {
    fvSimulators.clear(); // the simulators draw from the stream: they go first
    fpStream.reset();
}

void SECAlgorithm::StoreProgressListener(MCCommon_800::ProgressListener* listener) {
    fSettings.SetProgressListener(listener);
}

void SECAlgorithm::StoreCancelPointer(MCCommon_800::MCQueryCancel* cancel) {
    fSettings.SetCancelPointer(cancel);
}

// ---- Contract ---------------------------------------------------------------------------------

MCStatus SECAlgorithm::BuildModel(MCCommon_800::MultiPassRecordIter& trainData,
                                  MCCommon_800::MultiPassRecordIter* /*unused*/) {
    fWarnings.ClearWarnings();
    const bool hasData = trainData.HasMore();
    MCSP_ASSERT(hasData, "SECAlgorithm::BuildModel: the training iterator has data");
    // An earlier error is sticky. It is returned without checking the data or the settings again.
    if (!fStatus.IsOK()) {
        return fStatus;
    }
    MCStatus status;
    if (!hasData) {
        status = MCStatus(MCSPStatus::kNoData, false);
    }
    if (!status.IsError()) {
        const MCStatus valid = fSettings.IsValidSettings();
        // Settings warnings are collected, while a settings error becomes the build's status.
        if (valid.IsWarning()) {
            fWarnings.AddWarning(valid);
        } else if (valid.IsError()) {
            status = valid;
        }
        fWarnings.AddWarnings(fSettings.GetWarningMessages());
    }
    // fbModelBuilt is only ever set here, and SimulateData refuses to run until it is.
    if (!status.IsError()) {
        fbModelBuilt = true;
    }
    fStatus = status;
    return status;
}

void SECAlgorithm::Display(std::ostream& os) const {
    MCDisplay_800::ScopedOutStream redirect(os);
    MCDisplay_800::DisplayFrame frame("SECAlgorithm display start", "SECAlgorithm display end");
    fSettings.Display(os);
    fpVarList->Display();
    for (const auto& simulator : fvSimulators) {
        if (simulator) {
            simulator->Display();
        }
    }
}

MCStatus SECAlgorithm::GetOutputStats(SECOutputStats*& out) {
    SECOutputStats* results = nullptr;
    // A single result is available only when exactly one simulator exists. With several
    // iterations, results stays null.
    if (fvSimulators.size() == 1 && fvSimulators[0]) {
        (void)fvSimulators[0]->GetOutputStats(results);
    }
    return HandOutResults(results, out);
}

MCStatus SECAlgorithm::GetOutputStats(std::vector<SECOutputStats*>& out) {
    // Missing simulators leave null entries. The first simulator error stops the loop and is
    // stored as fStatus.
    out.assign(fvSimulators.size(), nullptr);
    for (std::size_t i = 0; i < fvSimulators.size(); ++i) {
        if (!fvSimulators[i]) {
            continue;
        }
        const MCStatus status = fvSimulators[i]->GetOutputStats(out[i]);
        if (status.IsError()) {
            fStatus = status;
            return status;
        }
    }
    return MCStatus();
}

// ---- Component-driven run ---------------------------------------------------------------------

std::unique_ptr<SECSimulator> SECAlgorithm::CreateMaster(int iter) {
    // Every master draws from the algorithm's own stream, which is why the destructor clears the
    // simulators before releasing it.
    auto simulator = std::make_unique<SECSimulator>(&fSettings, &fPlan, fpVarList, iter,
                                                    fpStream.get(), -1.0, nullptr);
    simulator->SetCancelInfo(&fCancelInfo);
    return simulator;
}

MCStatus SECAlgorithm::SimulateData(MCXML_800::IMCSPScoreFactory* factory,
                                    MCXML_800::SECAppDataProcess* sink) {
    if (!fbModelBuilt) {
        return MCStatus(MCSPStatus::kModelNotBuilt, false);
    }
    fvSimulators.clear();
    fSimulatedCases.store(0, std::memory_order_relaxed);
    MCStatus status;
    // Iteration 0 always runs. fNIterations is known only after it, so 3 sensitivity iterations
    // run as 0, 1 and 2. The loop ends at the first error.
    for (int iter = 0; iter == 0 || (iter < fNIterations && !status.IsError()); ++iter) {
        std::unique_ptr<SECSimulator> master = CreateMaster(iter);
        if (iter > 0) {
            // An iteration that varies a fixed or categorical input draws its correlated
            // inputs as the first did: the correlation model is the same.
            (void)master->AdoptCorrelationModel(*fvSimulators.front());
        }
        status = RunIteration(*master, factory, sink);
        fWarnings.AddWarnings(master->GetWarnings());
        if (iter == 0) {
            fNIterations = master->GetNSensIterations();
        }
        // The master is kept even when its iteration failed, so what it gathered stays reachable.
        fvSimulators.push_back(std::move(master));
    }
    // The listeners are detached once the run ends.
    fSettings.SetProgressListener(nullptr);
    fSettings.SetIterProgressListener(nullptr);
    fSettings.SetRecProgressListener(nullptr);
    fStatus = status;
    return status;
}

MCStatus SECAlgorithm::RunIteration(SECSimulator& master, MCXML_800::IMCSPScoreFactory* factory,
                                    MCXML_800::SECAppDataProcess* sink) {
    std::unique_ptr<MCThread_800::IMCLock> lock;
    try {
        MCStatus status = PrepareIteration(master, factory, sink, lock);
        if (status.IsError()) {
            return status;
        }
        // 7. Worker threads: a sink without a lock allows only one; without block streams so do
        //    a stop criterion and categorical targets of a score without a predicted field.
        const bool blocks = fSettings.BlockStreams();
        // A sink without a lock cannot be shared, so only one thread is used.
        int nThreads = (sink != nullptr && !lock) ? 1 : std::max(1, fThreadLimit);
        if (!blocks &&
            (fPlan.GetStopCriteriaPointValueSize() > 0 || fPlan.GetStopCriteriaTailsSize() > 0 ||
             (!master.HasPredictedField() && master.HasCategoricalTarget()))) {
            nThreads = 1;
        }
        // 8-9. Workers: with block streams they take blocks from the run; otherwise each has a
        //      quota and a stream seeded from the master's in thread order.
        SECBlockPeers* peers = blocks ? fSettings.GetBlockPeers() : nullptr;
        // The block run is always constructed, but workers receive it only when block streams are
        // on.
        SECBlockRun blockRun(master, std::max(0, fCaseLimit), nThreads, &fCancelInfo, peers);
        blockRun.SetProgressCounter(&fSimulatedCases);
        if (blocks) {
            // The master hands the merged blocks' cases to the sink, in block order.
            master.SetSink(sink, lock.get());
            if (master.GetNSensIterations() == 1) {
                master.SetRecordProgressListener(fSettings.GetRecProgressListener());
            }
        }
        std::vector<std::unique_ptr<SECSimulator>> workers;
        status = CreateWorkers(master, factory, sink, lock.get(), nThreads,
                               blocks ? &blockRun : nullptr, workers);
        if (status.IsError()) {
            return status;
        }
        // 10. The thread group; beside it, the other processes of the job, if any.
        {
            // The inner scope makes the session's destructor run as soon as the workers return.
            PeerSession session(peers, master.GetIteration(), blockRun);
            RunWorkers(workers);
        }
        return FinishIteration(master, workers, blocks ? &blockRun : nullptr,
                               peers != nullptr && !peers->IsMerger());
    } catch (...) {
        return MCStatus(MCSPStatus::kLowExpectedOrException, false);
    }
}

MCStatus SECAlgorithm::PrepareIteration(SECSimulator& master, MCXML_800::IMCSPScoreFactory* factory,
                                        MCXML_800::SECAppDataProcess* sink,
                                        std::unique_ptr<MCThread_800::IMCLock>& lock) {
    // 1-3. Preparation of the master: correlation model, score computer, records, targets.
    MCStatus status = master.PrepareForSimulation();
    if (!status.IsError()) {
        status = master.CreateScoreComputer(factory);
    }
    if (!status.IsError()) {
        status = master.PrepareScoring();
    }
    if (status.IsError()) {
        return status;
    }
    // 4. The iteration's progress.
    MCCommon_800::ProgressListener* iterListener = fSettings.GetIterProgressListener();
    // Iteration progress is reported only when there is more than one sensitivity iteration.
    if (master.GetNSensIterations() > 1 && iterListener != nullptr) {
        SECReporter reporter;
        reporter.SetIterNum(master.GetIteration());
        iterListener->Report(reporter);
    }
    // 5. The pilot fixes the chart ranges; with block streams it draws from a stream set by the
    //    seed alone.
    if (fSettings.BlockStreams()) {
        // Because the pilot's seed depends only on the settings' seed, the chart ranges do not
        // depend on the thread count.
        master.SeedStreams(
            SECBlockStreams::BlockSeed(fSettings.GetSeed(), SECBlockStreams::kPilotBlock));
    }
    status = master.RunPilot();
    if (status.IsError()) {
        return status;
    }
    // 6. The sink learns the layout of the cases.
    if (sink != nullptr) {
        // The sink is told the layout once, on iteration 0.
        if (master.GetIteration() == 0) {
            sink->BeginData(master.GetTargetNames(), master.GetNProbabilities(),
                            master.GetNSensIterations());
        }
        // A lock exists only when a thread factory does. Without one, RunIteration falls back to a
        // single thread.
        if (fpThreadFactory != nullptr) {
            lock = fpThreadFactory->CreateLock();
        }
    }
    return status;
}

MCStatus SECAlgorithm::CreateWorkers(SECSimulator& master, MCXML_800::IMCSPScoreFactory* factory,
                                     MCXML_800::SECAppDataProcess* sink,
                                     MCThread_800::IMCLock* lock, int nThreads,
                                     SECBlockRun* blockRun,
                                     std::vector<std::unique_ptr<SECSimulator>>& workers) {
    const int caseLimit = std::max(0, fCaseLimit);
    for (int i = 0; i < nThreads; ++i) {
        // Each worker's seed is drawn from the algorithm's stream in thread order. The same seed
        // and thread count therefore give the same streams.
        std::unique_ptr<SECSimulator> worker = master.CreateWorker(fpStream->GetRandom());
        // The case limit is split as evenly as possible, with the first threads taking the
        // remainder. For example, 10 cases over 3 threads gives quotas of 4, 3 and 3.
        worker->SetCaseQuota(caseLimit / nThreads + (i < caseLimit % nThreads ? 1 : 0));
        if (blockRun != nullptr) {
            worker->SetBlockRun(blockRun);
        } else if (nThreads == 1 && master.GetNSensIterations() == 1) {
            worker->SetRecordProgressListener(fSettings.GetRecProgressListener());
        }
        worker->SetProgressCounter(&fSimulatedCases);
        const MCStatus created = worker->CreateScoreComputer(factory);
        // On failure, the workers created so far remain in the vector and are discarded by the
        // caller.
        if (created.IsError()) {
            return created;
        }
        worker->SetSink(sink, lock);
        workers.push_back(std::move(worker));
    }
    return MCStatus();
}

void SECAlgorithm::RunWorkers(const std::vector<std::unique_ptr<SECSimulator>>& workers) {
    std::vector<MCThread_800::IMCThreadTask*> tasks;
    for (const auto& worker : workers) {
        tasks.push_back(worker.get());
    }
    // Without a thread factory, the tasks run one after another in the calling thread, in worker
    // order.
    if (fpThreadFactory != nullptr) {
        std::unique_ptr<MCThread_800::IMCThreadGroup> group =
            fpThreadFactory->CreateThreadGroup(static_cast<int>(tasks.size()));
        group->Run(tasks);
    } else {
        for (MCThread_800::IMCThreadTask* task : tasks) {
            task->RunTask();
        }
    }
}

MCStatus SECAlgorithm::FinishIteration(SECSimulator& master,
                                       std::vector<std::unique_ptr<SECSimulator>>& workers,
                                       const SECBlockRun* blockRun, bool maker) {
    // 11. Cancellation.
    const bool cancelled = fCancelInfo.IsCancel();
    // The first worker error is kept and the others are ignored.
    MCStatus workerStatus;
    for (const auto& worker : workers) {
        const MCStatus s = worker->GetStatus();
        if (s.IsError() && workerStatus.IsOK()) {
            workerStatus = s;
        }
    }
    // 12-13. Merge in thread order (the blocks were merged as they came), then complete. The
    //        results of a cancelled run are completed too, so the host can show what was done.
    const int nThreads = static_cast<int>(workers.size());
    // With blocks, merging has already happened, so only the run's status is read.
    MCStatus status =
        blockRun != nullptr ? blockRun->GetStatus() : master.MergeStatsFromThreads(workers);
    // The workers are destroyed once their statistics have been merged into the master.
    workers.clear();
    if (maker) {
        // A maker's blocks were merged in another process: it has no results of its own.
        master.ReleaseScoreComputer();
        return cancelled ? MCStatus(MCSPStatus::kCancelled, false) : workerStatus;
    }
    SECOutputStats* results = nullptr;
    // The number of threads used is recorded even when completion will fail.
    if (master.GetOutputStats(results).IsOK() && results != nullptr) {
        results->SetThreadsUsed(nThreads);
    }
    if (!status.IsError()) {
        status = master.CompleteStats();
    }
    master.ReleaseScoreComputer();
    // Cancellation overrides any other outcome, although completion has already run.
    if (cancelled) {
        status = MCStatus(MCSPStatus::kCancelled, false);
    } else if (!status.IsError() && workerStatus.IsError()) {
        // A worker whose preparation failed or whose attempts ran out delivered fewer cases
        // than asked: the run did not succeed although results exist.
        status = workerStatus;
    }
    return status;
}

// ---- Host-driven run --------------------------------------------------------------------------

MCStatus SECAlgorithm::CreateHostSimulator(int iter) {
    std::unique_ptr<SECSimulator> simulator = CreateMaster(iter);
    // Later iterations reuse the first simulator's correlation model.
    if (iter > 0 && !fvSimulators.empty() && fvSimulators.front()) {
        (void)simulator->AdoptCorrelationModel(*fvSimulators.front());
    }
    MCStatus status = simulator->PrepareForSimulation();
    if (!status.IsError()) {
        status = simulator->PrepareGeneration();
    }
    fWarnings.AddWarnings(simulator->GetWarnings());
    // The vector is grown with null entries, so iterations can be created out of order.
    if (fvSimulators.size() <= static_cast<std::size_t>(iter)) {
        fvSimulators.resize(static_cast<std::size_t>(iter) + 1);
    }
    // The simulator is stored even when preparation failed. Later lookups therefore find it and do
    // not recreate it.
    fvSimulators[static_cast<std::size_t>(iter)] = std::move(simulator);
    return status;
}

MCStatus SECAlgorithm::PrepareGeneration(int iter) {
    MCStatus status;
    // A negative iteration means all iterations are created anew. Their count comes from the first
    // simulator, which is always stored.
    if (iter < 0) {
        fvSimulators.clear();
        status = CreateHostSimulator(0);
        fNIterations = fvSimulators[0]->GetNSensIterations();
        for (int i = 1; i < fNIterations && !status.IsError(); ++i) {
            status = CreateHostSimulator(i);
        }
    } else if (static_cast<std::size_t>(iter) >= fvSimulators.size() ||
               !fvSimulators[static_cast<std::size_t>(iter)]) {
        status = CreateHostSimulator(iter);
    }
    fStatus = status;
    return status;
}

// Without an explicit iteration, each iteration spans fCaseLimit + kStartupRecords counted calls.
// With a limit of 5000, the block is 7000, and a counter of 7500 maps to iteration 1. On
// completion, a counter of 7000 maps to iteration 0, the one just finished. Results are clamped to
// the existing simulators, and with one or none the answer is always 0.
int SECAlgorithm::ResolveIteration(int iter, bool complete) const {
    const int n = static_cast<int>(fvSimulators.size());
    if (n <= 1) {
        return 0;
    }
    int index = iter;
    if (iter < 0) {
        const long long block = static_cast<long long>(fCaseLimit) + kStartupRecords;
        const long long quotient = block > 0 ? fCaseCounter / block : 0;
        index = static_cast<int>(complete ? (fCaseCounter >= block ? quotient - 1 : 0) : quotient);
    }
    return std::clamp(index, 0, n - 1);
}

MCStatus SECAlgorithm::SimulatePredictors(std::vector<double>& values, int iter) {
    const int index = ResolveIteration(iter, false);
    if (static_cast<std::size_t>(index) >= fvSimulators.size() ||
        !fvSimulators[static_cast<std::size_t>(index)]) {
        return fStatus = MCStatus(MCSPStatus::kNoData, false);
    }
    const MCStatus status =
        fvSimulators[static_cast<std::size_t>(index)]->SimulatePredictors(values);
    // Generated cases advance the same counter that UpdateStatsForRecord advances, and this
    // counter drives ResolveIteration.
    ++fCaseCounter;
    return status;
}

MCStatus SECAlgorithm::PrepareEvaluation(int iter) {
    // The record counter restarts, so this evaluation's first kPilotCases records form its pilot.
    fRecordCounter = 0;
    const int index = iter < 0 ? ResolveIteration(iter, false) : iter;
    MCStatus status;
    if (static_cast<std::size_t>(index) >= fvSimulators.size() ||
        !fvSimulators[static_cast<std::size_t>(index)]) {
        status = CreateHostSimulator(index);
    }
    // The iteration count follows the number of simulators, which creating one may have just
    // increased.
    fNIterations = static_cast<int>(fvSimulators.size());
    if (!status.IsError()) {
        SECSimulator& simulator = *fvSimulators[static_cast<std::size_t>(index)];
        simulator.ResetCaseValues();
        status = simulator.PrepareTargetInfo();
    }
    fStatus = status;
    return status;
}

MCStatus SECAlgorithm::UpdateStatsForRecord(const std::vector<double>& predictors,
                                            const std::vector<double>& targets, int iter) {
    const int index = ResolveIteration(iter, false);
    if (static_cast<std::size_t>(index) >= fvSimulators.size() ||
        !fvSimulators[static_cast<std::size_t>(index)]) {
        return fStatus = MCStatus(MCSPStatus::kNoData, false);
    }
    const MCStatus status = fvSimulators[static_cast<std::size_t>(index)]->UpdateStatsForRecord(
        predictors, targets, fRecordCounter);
    ++fCaseCounter;
    ++fRecordCounter;
    if (status.IsError()) {
        fStatus = status;
    }
    return status;
}

MCStatus SECAlgorithm::CompleteEvaluation(int iter) {
    // Completion resolves with complete set, so a counter that has just reached a block boundary
    // still maps to the iteration whose records ended there.
    const int index = ResolveIteration(iter, true);
    if (static_cast<std::size_t>(index) >= fvSimulators.size() ||
        !fvSimulators[static_cast<std::size_t>(index)]) {
        return fStatus = MCStatus(MCSPStatus::kNoData, false);
    }
    fStatus = fvSimulators[static_cast<std::size_t>(index)]->CompleteStats();
    return fStatus;
}

} // namespace MCMCSP_800
