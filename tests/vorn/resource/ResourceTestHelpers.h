#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Command.h"
#include "support/TempFolder.h"

namespace ResourceTest {

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ToString(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The path hash written out from the polynomial, bit by bit, as a check on the
// table-driven one: ECMA-182, not reflected, register starting at all ones,
// no final inversion.
inline uint64_t ReferenceCrc64(const std::string& text) {
    uint64_t crc = ~0ull;
    for (const unsigned char byte : text) {
        crc ^= static_cast<uint64_t>(byte) << 56;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
        }
    }
    return crc;
}

inline int RunShell(const std::string& command) {
    return std::system(command.c_str());
}

// Runs a Python 3 script given as text, with the arguments appended; its exit
// status as std::system gives it.
inline int PythonStatus(const std::string& script, const std::vector<std::string>& args = {}) {
    std::string command = kSystemPython + " -c " + ShellQuote(script);
    for (const auto& a : args) {
        command += " " + ShellQuote(a);
    }
    return RunShell(command);
}

struct ZipEntry {
    std::string name;
    std::string data;
    // "stored", "deflated" or "bzip2"; a name ending in '/' is a directory entry.
    std::string method = "deflated";
};

// Writes a zip with Python's zipfile module, entries in the order given.
inline void MakeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    std::filesystem::create_directories(path.parent_path());
    // Entry bytes travel in files: an argument may not exceed 128 KiB.
    const std::filesystem::path staging = path.string() + ".entries";
    std::filesystem::create_directories(staging);
    std::vector<std::string> args = {path.string()};
    for (size_t i = 0; i < entries.size(); i++) {
        const std::string dataFile = (staging / std::to_string(i)).string();
        WriteBytes(dataFile, entries[i].data);
        args.push_back(entries[i].name);
        args.push_back(entries[i].method);
        args.push_back(dataFile);
    }
    const int rc = PythonStatus(R"(
import sys, zipfile
methods = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2,
           "lzma": zipfile.ZIP_LZMA}
with zipfile.ZipFile(sys.argv[1], "w") as z:
    a = sys.argv[2:]
    for i in range(0, len(a), 3):
        name, method, data = a[i], a[i + 1], open(a[i + 2], "rb").read()
        if name.endswith("/"):
            z.writestr(zipfile.ZipInfo(name), b"")
        else:
            z.writestr(name, data, compress_type=methods[method])
)",
                                args);
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    ASSERT_EQ(rc, 0) << "python zipfile could not write " << path;
}

// Writes a zip of `names` empty entries ("n0", "n1", ...) with Python's
// zipfile (a zip64 end record past 65,535 entries). With a claim, its end is
// written again as a zip64 end record, locator and plain end record that
// declare claimedNames entries and a directory of claimedBytes (the real
// ones when 0), whatever the directory holds.
inline void MakeNamesZip(const std::filesystem::path& path, uint64_t names, uint64_t claimedNames = 0,
                         uint64_t claimedBytes = 0) {
    std::filesystem::create_directories(path.parent_path());
    const int rc = PythonStatus(
        R"(
import struct, sys, zipfile
path, names, claimed, claimed_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with zipfile.ZipFile(path, "w") as z:
    for i in range(names):
        z.writestr("n%d" % i, b"")
if claimed or claimed_bytes:
    data = open(path, "rb").read()
    end = data.rindex(b"PK\x05\x06")
    size, offset = struct.unpack("<II", data[end + 12:end + 20])
    cut = end - 76 if data[end - 20:end - 16] == b"PK\x06\x07" else end
    at = len(data[:cut])
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, claimed or names, claimed or names,
                         claimed_bytes or size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, at, 1)
    tail = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    open(path, "wb").write(data[:cut] + record + locator + tail)
)",
        {path.string(), std::to_string(names), std::to_string(claimedNames), std::to_string(claimedBytes)});
    ASSERT_EQ(rc, 0) << "python could not write " << path;
}

} // namespace ResourceTest
