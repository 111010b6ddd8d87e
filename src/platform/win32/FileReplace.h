#pragma once

#include <string>

// Replacing a file by a finished temporary one (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH,
// and FlushFileBuffers), so that a crash leaves either the old or the new file
// whole. Paths are UTF-8 with "/".
namespace Platform {

// Writes the file's data through to the disk. False, with the system's error
// text in `error`, when the file cannot be opened or flushed.
bool FlushFileToDisk(const std::string& path, std::string& error);

// Moves `from` over `to`, replacing a file there; across file systems it
// copies and removes the source. The folder entry is flushed afterwards.
// False, with the system's error text in `error`, when nothing was replaced;
// `to` is then as it was.
bool MoveFileReplace(const std::string& from, const std::string& to, std::string& error);

} // namespace Platform
