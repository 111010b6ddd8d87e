/*
 * Runs tolvane as a child process in a stage's own program folder and gathers what it leaves
 * behind for tests to examine. Start builds the environment and arguments, marks the current end
 * of the log and spawns the child. Finish waits for it, then reads the output, the log past that
 * mark and the plug-ins' trace into a TolvaneRun, whose search methods work on the split lines.
 * Both halves share the mark and the file paths through the stage, so a Start needs its Finish
 * before the next Start.
 */
#include "TolvaneRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "vorn/AbiId.gen.h"

#include "support/TextLines.h"

extern char** environ;

namespace {

// compare clamps the length to the text, so a text shorter than the prefix is simply unequal. An
// empty prefix matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Throws when the copy fails. Adding the owner's permissions keeps the copy writable and
// executable even if the source is not.
void CopyInto(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

} // namespace

std::vector<std::string> Matching(const TolvaneRun& run, const std::string& pattern) {
    return MatchingLines(run.mMessages, pattern);
}

std::string RuntimeAbiId() {
    return QNZ_ABI_ID;
}

bool TolvaneRun::HasMessage(const std::string& message) const {
    for (const std::string& m : mMessages) {
        if (m == message) {
            return true;
        }
    }
    return false;
}

int TolvaneRun::FindMessage(const std::string& prefix) const {
    for (size_t i = 0; i < mMessages.size(); i++) {
        if (StartsWith(mMessages[i], prefix)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool TolvaneRun::HasTrace(const std::string& line) const {
    for (const std::string& t : mTrace) {
        if (t == line) {
            return true;
        }
    }
    return false;
}

int TolvaneRun::FindTrace(const std::string& prefix) const {
    for (size_t i = 0; i < mTrace.size(); i++) {
        if (StartsWith(mTrace[i], prefix)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Gives one entry for each trace line, so its indexes match those of mTrace.
std::vector<std::string> TolvaneRun::TraceCalls(size_t words) const {
    std::vector<std::string> calls;
    for (const std::string& line : mTrace) {
        std::stringstream stream(line);
        std::string word;
        std::string call;
        // The count is tested first, so no word past the limit is read. A line with fewer words
        // gives those it has.
        for (size_t i = 0; i < words && stream >> word; i++) {
            call += (i ? " " : "") + word;
        }
        calls.push_back(call);
    }
    return calls;
}

// A miss comes back as a marker text, so a failed comparison shows whether the line or the field
// was absent.
std::string TolvaneRun::TraceField(const std::string& prefix, const std::string& name) const {
    const int index = FindTrace(prefix);
    if (index < 0) {
        return "<no trace line " + prefix + ">";
    }
    std::stringstream stream(mTrace[index]);
    std::string word;
    while (stream >> word) {
        // The "=" belongs to the match: a search for "ss" passes over "ss_size=66252" and
        // "ss.slot=2".
        if (StartsWith(word, name + "=")) {
            return word.substr(name.size() + 1);
        }
    }
    return "<no field " + name + ">";
}

TolvaneStage::TolvaneStage() {
    mFolder = mTemp / "program";
    std::filesystem::create_directory(mFolder);
    CopyInto(std::string(QNZ_TEST_BIN_DIR) + "/tolvane", mFolder + "/tolvane");
    CopyInto(std::string(QNZ_TEST_BIN_DIR) + "/libquenzel.so", mFolder + "/libquenzel.so");
    CopyInto(std::string(QNZ_TEST_BIN_DIR) + "/quenzel-shader-trial", mFolder + "/quenzel-shader-trial");
}

void TolvaneStage::AddPlugin(const std::string& variant, const std::string& key) {
    CopyInto(std::string(QNZ_FIXTURE_DIR) + "/fx_" + variant + ".so", mFolder + "/" + key + ".so");
}

void TolvaneStage::AddFixtureFile(const std::string& name) {
    CopyInto(std::string(QNZ_FIXTURE_DIR) + "/" + name, mFolder + "/" + name);
}

void TolvaneStage::WriteFile(const std::string& name, const std::string& text) const {
    ::WriteFileBytes(mFolder + "/" + name, text);
}

TolvaneRun TolvaneStage::Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             double timeoutSeconds) const {
    return Finish(Start(args, env), timeoutSeconds);
}

pid_t TolvaneStage::Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) const {
    const std::string tracePath = TracePath();
    const std::string outputPath = mTemp / "stdout.txt";
    // Without this, a run that traces nothing would show the lines of the run before it.
    std::filesystem::remove(tracePath);

    // The defaults go in first, so a test that passes FX_FRAME_MS itself overrides the 1.
    std::map<std::string, std::string> extra = {{"FX_TRACE", tracePath}, {"FX_FRAME_MS", "1"}};
    for (const auto& [name, value] : env) {
        extra[name] = value;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; entry++) {
        const std::string variable = *entry;
        if (StartsWith(variable, "APPDATA=") || StartsWith(variable, "TOLVANE_TEST_SCRIPT_") ||
            StartsWith(variable, "FX_")) {
            continue;
        }
        // A variable the test sets replaces the inherited one: getenv takes the first.
        if (extra.count(variable.substr(0, variable.find('=')))) {
            continue;
        }
        environment.push_back(variable);
    }
    for (const auto& [name, value] : extra) {
        environment.push_back(name + "=" + value);
    }

    std::vector<std::string> argvStrings = {TolvanePath()};
    // Inserted in front, so argv[0] becomes prlimit; "--" ends its own options, and the rest is
    // the program with its arguments.
    if (mFileSizeLimit > 0) {
        // util-linux's prlimit sets the limit in the child, then runs the program
        argvStrings.insert(argvStrings.begin(),
                           {"/usr/bin/prlimit", "--fsize=" + std::to_string(mFileSizeLimit), "--"});
    }
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    // The pointers refer into argvStrings, which must not change from here until the spawn.
    std::vector<char*> argv;
    for (std::string& a : argvStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // Measured before the spawn, so whatever the child appends lies past the mark.
    mLogStart = ReadFileBytes(mFolder + "/tolvane-host.log").size();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (mCloseOutput) {
        // Empties the file an earlier run may have filled, since Finish reads it in either case.
        std::ofstream(outputPath, std::ios::trunc).flush();
        posix_spawn_file_actions_addclose(&actions, 1);
        posix_spawn_file_actions_addclose(&actions, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Sharing one open file keeps a single write position, so output and errors follow each
        // other instead of overwriting.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    // posix_spawn returns the error number itself, which is why strerror gets the result and not
    // errno.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return -1;
    }
    return child;
}

TolvaneRun TolvaneStage::Finish(pid_t child, double timeoutSeconds) const {
    TolvaneRun run;
    // Covers the -1 of a failed Start, which waitpid would take as "any child" and kill as "every
    // process".
    if (child <= 0) {
        return run;
    }
    const std::string outputPath = mTemp / "stdout.txt";
    // The timeout only catches a hang: a loaded two-core machine runs the
    // sanitized programs several times slower than the figures the tests give.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds * 3);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        // Tested after waitpid, so a child that has already ended counts as finished even past the
        // deadline.
        if (std::chrono::steady_clock::now() > deadline) {
            run.mTimedOut = true;
            kill(child, SIGKILL);
            // Reaps the killed child and fills in the status, so a timed-out run normally shows
            // SIGKILL in mSignal too.
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        run.mExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.mSignal = WTERMSIG(status);
    }

    run.mStdout = ReadFileBytes(outputPath);
    const std::string log = ReadFileBytes(mFolder + "/tolvane-host.log");
    // With a mark of 500 and a log of 800 bytes, the last 300 are this run's. A log shorter than
    // the mark was started anew and is taken whole.
    run.mLog = log.size() >= mLogStart ? log.substr(mLogStart) : log;
    static const std::regex kLine(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] \[host\] (.*)$)");
    for (const std::string& line : Lines(run.mLog)) {
        std::smatch match;
        if (std::regex_match(line, match, kLine)) {
            run.mMessages.push_back(match[1]);
        } else {
            // Kept rather than dropped, so messages stay in step with the log's lines and a badly
            // formed one shows up in comparisons.
            run.mMessages.push_back("<malformed> " + line);
        }
    }
    run.mTrace = Lines(ReadFileBytes(TracePath()));
    return run;
}
