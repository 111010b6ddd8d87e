#pragma once

#include <string>

// Folders and files the way the host uses them (SetCurrentDirectory,
// CreateDirectory, CopyFile, a file-exists test). Paths are UTF-8 with "/".
namespace Platform {

// Makes the folder the process's working folder; false when it cannot.
bool SetWorkingFolder(const std::string& folder);

// The process's working folder; empty when it cannot be read.
std::string WorkingFolder();

// Creates one folder (its parent must exist). False when it could not be made,
// including when something of that name already exists.
bool MakeFolder(const std::string& folder);

// True when a file or folder of that name exists.
bool FileExists(const std::string& path);

// Copies a regular file. With failIfExists an existing target is left alone
// and the copy fails; otherwise the target is replaced.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);

} // namespace Platform
