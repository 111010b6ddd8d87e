#pragma once

#include <filesystem>
#include <string>

// A whole file's bytes; empty when it cannot be read or is no regular file.
std::string ReadFileBytes(const std::filesystem::path& path);

// Replaces the file's content with the bytes.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
