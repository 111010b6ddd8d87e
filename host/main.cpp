#include "FolderLock.h"
#include "Host.h"
#include "HostLog.h"
#include "HostOptions.h"
#include "SyncSettings.h"
#include "platform/win32/Descriptors.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Process.h"
#include "platform/x11/X11ConnectionWatch.h"
#include "vorn/bridge/CrashHandlerBridge.h"

// tolvane never returns from main: it ends through Host::Exit, so that no
// library unload code or static destructor runs.
int main(int argc, char** argv) {
    // A stop request from the first moment on ends the run with its line.
    Platform::EndStopSignalsAsTerminations();
    Platform::EnsureStandardDescriptors();
    Platform::RaiseDescriptorLimit();
    Platform::IgnoreBrokenPipes();
    Platform::IgnoreFileSizeLimitSignals();
    Platform::IgnoreTerminalOutputStops();
    Platform::WatchDisplayConnections();
    Platform::SetWorkingFolder(ProgramFolder());
    CrashHandlerReportForProcess("tolvane", &LogLineFromCrash);
    OpenHostLog("tolvane-host.log");
    const HostOptions options = ParseOptions(argc, argv);
    ExitOnBadArguments(options);
    LogLine("tolvane.exe starting (first engine %s%s)", options.mEngine.c_str(), options.mOnly.empty() ? "" : ", only");
    // Before the settings, the saves or the legacy import are touched.
    LockProgramFolderOrExit();
    MoveOvergrownHostLogAside();
    char** engineArguments = EngineArguments(argc > 0 ? argv[0] : "");
    SyncSettings(false);
    Host* host = new Host(options);
    host->Run(1, engineArguments);
}
