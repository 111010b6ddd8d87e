#pragma once

#include <filesystem>
#include <string>

// A whole file's bytes; empty when it cannot be read or is no regular file.
std::string ReadFileBytes(const std::filesystem::path& path);

// Replaces the file's content with the bytes.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Rewrites the file in place with `bytes` (of its own size) and sets its
// access and modification times back, as cp -p or rsync --inplace -t leave
// a file. It first waits (up to a generous deadline) until the file system's
// clock has moved past the file's change time, so the edit's change time
// differs from the one the file has now.
void EditInPlaceKeepingTimes(const std::filesystem::path& path, const std::string& bytes);
