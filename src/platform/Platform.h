#pragma once

// The one door to the platform layer: small stand-ins for the Windows calls
// the host and the runtime are written against, backed by Linux facilities.
// Each family lives in its own header beside this one:
//   Process.h      GetModuleFileName, TerminateProcess (the program's path, ending at once)
//   FileSystem.h   SetCurrentDirectory, CreateDirectory, CopyFile, file-exists test
//   Time.h         GetLocalTime (local time with milliseconds)
//   Environment.h  GetEnvironmentVariable
//   Module.h       LoadLibrary, GetLastError, GetProcAddress (plug-in modules)
#include "platform/win32/Environment.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Module.h"
#include "platform/win32/Process.h"
#include "platform/win32/Time.h"
