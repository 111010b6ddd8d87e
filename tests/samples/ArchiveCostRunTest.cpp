// What an archive entry may cost the real program, by the class: for every
// resource type the loader registers (the runtime's and the sample engines',
// as the run names them, so a type registered later is covered) and for every
// road to an entry, kelv's data holds one entry of 63 MiB of highly
// compressible content where its scene loads a list, and kelv runs to its
// first frame and quits. Each run stays within a few times the entry's size
// in peak memory and within some seconds of processor time of the plain run;
// a run past either is ended there and fails.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "SampleRunKit.h"
#include "support/Command.h"
#include "support/PrivateXvfb.h"

namespace {

// The entry: 63 MiB, so that the archive holding it lists less than the
// 64 MiB any archive may list. A run may hold it, inflate it and copy it some
// times over; a tree built over it, or a copy for each alias, costs
// gigabytes.
constexpr long kEntryKiB = 64 * 1024;
constexpr long kExtraPeakKiB = 6 * kEntryKiB;
// Processor time, not the clock, so that a loaded machine does not fail the
// case: the sanitized program inflates and reads 63 MiB in about a second.
constexpr double kExtraProcessorSeconds = 15;

struct RunCost {
    int exitCode = -1;
    bool overBound = false;
    bool hung = false;
    long peakKiB = 0;
    double processorSeconds = 0;
    std::vector<std::string> messages;
    std::string log; // the runtime's log of the run
};

// Processor seconds and peak memory of a running process, from /proc.
bool SampleProcess(pid_t pid, double& seconds, long& peakKiB) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14) {
            user = std::stoull(field);
        } else if (i == 15) {
            system = std::stoull(field);
        }
    }
    seconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            peakKiB = std::stol(line.substr(6));
        }
    }
    return true;
}

// A run of kelv alone to its first frame, under way.
struct CostRun {
    pid_t pid = -1;
    long peakBoundKiB = 0;
    double secondsBound = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    RunCost cost;
    bool done = false;
};

void StartCostRun(CostRun& run, const SampleStage& stage, const std::string& display) {
    fs::remove(stage.Path("logs/Kelvmoor.log"));
    run.pid = stage.Start({"--only", "kelv", "--muted", "--quit-after", "0.001"}, {{"DISPLAY", display}}, {"DISPLAY"});
    run.done = run.pid < 0;
}

// Whether the run has ended; ends it when it passes its bounds (when given)
// or hangs.
bool PollCostRun(CostRun& run, const SampleStage& stage) {
    if (run.done) {
        return true;
    }
    int status = 0;
    rusage usage{};
    bool ended = wait4(run.pid, &status, WNOHANG, &usage) == run.pid;
    double seconds = 0;
    long peak = 0;
    if (!ended && run.peakBoundKiB > 0 && SampleProcess(run.pid, seconds, peak) &&
        (peak > run.peakBoundKiB || seconds > run.secondsBound)) {
        run.cost.overBound = true;
    }
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - run.started;
    if (!ended && waited.count() > kStartSeconds) {
        run.cost.hung = true;
    }
    if (!ended && (run.cost.overBound || run.cost.hung)) {
        kill(run.pid, SIGKILL);
        wait4(run.pid, &status, 0, &usage);
        ended = true;
    }
    if (!ended) {
        return false;
    }
    run.cost.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cost.peakKiB = usage.ru_maxrss;
    run.cost.processorSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.cost.messages = stage.HostLogMessages();
    run.cost.log = ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    run.done = true;
    return true;
}

// The types the run names ("kelv: the resource loader reads NAME:FORMAT:CODE:VERSION, ...").
std::vector<std::string> TypesNamed(const std::vector<std::string>& messages) {
    const std::string said = "kelv: the resource loader reads ";
    for (const std::string& message : messages) {
        if (message.rfind(said, 0) == 0) {
            std::vector<std::string> types;
            std::istringstream list(message.substr(said.size()));
            for (std::string type; std::getline(list, type, ',');) {
                types.push_back(type.substr(type.find_first_not_of(' ')));
            }
            return types;
        }
    }
    return {};
}

// One case: what kelv's data holds, and a text its log must show.
struct CostCase {
    std::string what;
    std::string sceneArchive;           // into kelv.k2a; empty: no kelv.k2a
    std::vector<std::string> dataFiles; // copied into kelv-data/ (a folder: its content)
    bool fifo = false;                  // a FIFO named like an archive in kelv-data/
    std::string logged;
    int copies = 1; // each data file copied this many times, as NN-name
};

// Runs under way at once, one for each of two cores.
constexpr size_t kSlots = 2;

class ArchiveCostRun : public ::testing::Test {
protected:
    // The plain run, the cases' archives and the runs of every case of the
    // class, once for the suite and in one queue, so that no slot waits for
    // the last case of one test before the next test's cases start; each
    // test then judges its own cases.
    static void SetUpTestSuite() {
        mServer = new PrivateXServer("640x480x24");
        mStages = new SampleStage[kSlots];
        mCases = new TempFolder;
        Prepared() = PrepareSuite();
        if (Prepared()) {
            std::vector<CostCase> all = TypeCases();
            const std::vector<CostCase> roads = RoadCases();
            all.insert(all.end(), roads.begin(), roads.end());
            RunAll(all);
        }
    }

    static void TearDownTestSuite() {
        delete mCases;
        delete[] mStages;
        delete mServer;
    }

    void SetUp() override { ASSERT_TRUE(Prepared()) << "the plain run or the cases' archives failed"; }

    static bool& Prepared() {
        static bool prepared = false;
        return prepared;
    }

    static bool PrepareSuite() {
        if (mServer->DisplayName().empty()) {
            ADD_FAILURE() << "cannot start Xvfb";
            return false;
        }
        CostRun plain;
        StartCostRun(plain, mStages[0], mServer->DisplayName());
        if (!WaitFor([&] { return PollCostRun(plain, mStages[0]); },
                     std::chrono::duration<double>(kStartSeconds * 2)) ||
            plain.cost.exitCode != 0) {
            ADD_FAILURE() << "the plain run failed:\n" << Joined(plain.cost.messages);
            return false;
        }
        mPlain = plain.cost;
        mTypes = TypesNamed(mPlain.messages);
        if (mTypes.empty()) {
            ADD_FAILURE() << "the run names no resource types:\n" << Joined(mPlain.messages);
            return false;
        }
        std::string command = kSystemPython + " " +
                              ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/samples/cost_archives.py") + " " +
                              ShellQuote(mStages[0].Path("kelv.k2a")) + " " + ShellQuote(mCases->Path());
        for (const std::string& type : mTypes) {
            command += " " + ShellQuote(type);
        }
        int exitCode = -1;
        const std::string output = CommandOutput(command + " 2>&1", &exitCode);
        if (exitCode != 0) {
            ADD_FAILURE() << command << "\n" << output;
            return false;
        }
        fs::copy_file(mStages[0].Path("kelv.k2a"), *mCases / "plain.k2a");
        return true;
    }

    // Every registered type by the direct road: the entry of that type stands
    // where the scene loads its first list.
    static std::vector<CostCase> TypeCases() {
        std::vector<CostCase> cases;
        for (const std::string& type : mTypes) {
            const std::string name = type.substr(0, type.find(':'));
            const std::string format = type.substr(type.find(':') + 1, 1);
            cases.push_back({"type " + type, "type-" + name + "-" + format + ".k2a", {}, false, ""});
        }
        return cases;
    }

    // Every road to an entry, each with the one entry: images that decode to
    // far more than their bytes, sniffed as XML, aliased by one sidecar and
    // by a sidecar on every scene entry, a loose file of
    // the data folder, an entry of a mod in it (beside a FIFO named like an
    // archive, which must not hold the start), and twenty such mods, which
    // share one floor; and the roads to names: a mod whose name list holds
    // 1.84 million names, one whose zip directory holds 150,000, and loose
    // files whose paths come to more than the names a folder may hold.
    static std::vector<CostCase> RoadCases() {
        std::vector<CostCase> cases = {
            {"sidecar", "sidecar.k2a", {}, false, ""},
            {"alias fan-out", "fanout.k2a", {}, false, ""},
            {"folder", "", {"folder"}, false, ""},
            {"mods folder", "", {"mod.k2a"}, true, "pipe.kva\": not a regular file"},
            {"KVA name list", "plain.k2a", {"names.kva"}, false, "names in its (listfile), more than the 100000"},
            {"zip directory", "plain.k2a", {"names.k2a"}, false, "names in its zip directory, more than the 100000"},
            {"folder walk", "plain.k2a", {"deep"}, false, "holds names of more than 8388608 bytes together"},
            {"twenty mods", "", {"mod.k2a"}, false, "all mods share); it is not added", 20},
        };
        if (fs::exists(*mCases / "images.k2a")) {
            // What the images' entries keep counts against the archive's
            // bound on what its entries make before any is decoded: past it
            // an entry is not loaded.
            cases.insert(cases.begin(), {"decoded images", "images.k2a", {}, false, "they may make; it is not loaded"});
        }
        if (fs::exists(*mCases / "sniffed.k2a")) {
            cases.insert(cases.begin(), {"sniffed as XML", "sniffed.k2a", {}, false, ""});
        }
        return cases;
    }

    static void Prepare(const SampleStage& stage, const CostCase& c) {
        fs::remove_all(stage.Path("kelv-data"));
        fs::create_directory(stage.Path("kelv-data"));
        fs::remove(stage.Path("kelv.k2a"));
        if (!c.sceneArchive.empty()) {
            fs::copy_file(*mCases / c.sceneArchive, stage.Path("kelv.k2a"));
        }
        for (const std::string& name : c.dataFiles) {
            const fs::path from = *mCases / name;
            for (int i = 0; i < c.copies; i++) {
                const std::string as = c.copies == 1 ? name : (i < 10 ? "0" : "") + std::to_string(i) + "-" + name;
                fs::copy(from, fs::is_directory(from) ? stage.Path("kelv-data") : stage.Path("kelv-data/" + as),
                         fs::copy_options::recursive);
            }
        }
        if (c.fifo) {
            mkfifo(stage.Path("kelv-data/pipe.kva").c_str(), 0600);
        }
    }

    // Runs the cases, as many at once as there are stages, each ended at its
    // bounds over the plain run; what each cost is kept by its name.
    static void RunAll(const std::vector<CostCase>& cases) {
        struct Slot {
            const CostCase* c = nullptr;
            CostRun run;
        };
        Slot slots[kSlots];
        size_t next = 0;
        while (true) {
            bool busy = false;
            for (size_t i = 0; i < kSlots; i++) {
                Slot& slot = slots[i];
                if (slot.c != nullptr && PollCostRun(slot.run, mStages[i])) {
                    mCosts[slot.c->what] = slot.run.cost;
                    slot.c = nullptr;
                }
                if (slot.c == nullptr && next < cases.size()) {
                    slot.c = &cases[next++];
                    Prepare(mStages[i], *slot.c);
                    slot.run = CostRun{};
                    slot.run.peakBoundKiB = mPlain.peakKiB + kExtraPeakKiB;
                    slot.run.secondsBound = mPlain.processorSeconds + kExtraProcessorSeconds;
                    StartCostRun(slot.run, mStages[i], mServer->DisplayName());
                }
                busy = busy || slot.c != nullptr;
            }
            if (!busy) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Each case within the bounds over the plain run, its line logged.
    void ExpectWithinBounds(const std::vector<CostCase>& cases) {
        for (const CostCase& c : cases) {
            const auto cost = mCosts.find(c.what);
            ASSERT_NE(cost, mCosts.end()) << c.what << " did not run";
            Report(c, cost->second);
        }
    }

    void Report(const CostCase& c, const RunCost& cost) {
        SCOPED_TRACE(c.what);
        std::printf("%-36s peak %6ld MiB (plain %ld), processor %5.1f s (plain %.1f)%s\n", c.what.c_str(),
                    cost.peakKiB / 1024, mPlain.peakKiB / 1024, cost.processorSeconds, mPlain.processorSeconds,
                    cost.overBound ? ", ended at its bound" : "");
        EXPECT_FALSE(cost.hung) << "the run did not end";
        EXPECT_FALSE(cost.overBound) << "the run passed its bounds";
        EXPECT_EQ(cost.exitCode, 0) << Joined(cost.messages);
        EXPECT_LE(cost.peakKiB, mPlain.peakKiB + kExtraPeakKiB);
        EXPECT_LE(cost.processorSeconds, mPlain.processorSeconds + kExtraProcessorSeconds);
        if (!c.logged.empty()) {
            EXPECT_NE(cost.log.find(c.logged), std::string::npos) << cost.log;
        }
    }

    static inline PrivateXServer* mServer = nullptr;
    static inline SampleStage* mStages = nullptr;
    static inline TempFolder* mCases = nullptr;
    static inline RunCost mPlain;
    static inline std::vector<std::string> mTypes;
    static inline std::map<std::string, RunCost> mCosts;
};

} // namespace

// Every registered type by the direct road (TypeCases).
TEST_F(ArchiveCostRun, EveryRegisteredTypeStaysWithinItsBounds) {
    ExpectWithinBounds(TypeCases());
}

// Every road to an entry and to names (RoadCases).
TEST_F(ArchiveCostRun, EveryRoadToAnEntryStaysWithinItsBounds) {
    ExpectWithinBounds(RoadCases());
}
