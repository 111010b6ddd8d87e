/*
 * Pins down the behaviour of the in-memory stream and of the binary reader and writer that work
 * over it. The stream tests fix how seeks compute a position, what a refused read or write leaves
 * behind, and how the stored length and the buffer's size can part ways. The reader and writer
 * tests then compare exact byte layouts and values in both byte orders, with bad lengths and NaNs
 * among the inputs. Positions are unsigned 64-bit numbers, so stepping below zero wraps to a huge
 * value, and several tests rely on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/resource/stream/BinaryReader.h"
#include "vorn/resource/stream/BinaryWriter.h"
#include "vorn/resource/stream/MemoryStream.h"

using namespace Vorn;

namespace {

// Takes ints so that a braced list may hold values above 127 without a narrowing error. The vector
// is shared because a stream keeps working on the caller's buffer.
std::shared_ptr<std::vector<char>> Bytes(std::initializer_list<int> values) {
    auto buffer = std::make_shared<std::vector<char>>();
    for (int v : values) {
        buffer->push_back(static_cast<char>(v));
    }
    return buffer;
}

// Other exception types pass through and fail the calling test. When nothing is thrown, the fixed
// text makes the comparison fail with a readable message.
template <typename F> std::string OutOfRangeText(F&& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(MemoryStream, SeekFromEndCountsFromTheLastByte) {
    MemoryStream stream(std::make_shared<std::vector<char>>(10));
    struct Case {
        int32_t offset;
        uint64_t position;
    };
    // The position is length - 1 - offset, so a positive offset moves backwards: 10 - 1 - 3 = 6.
    // An offset of -1 gives 10, one past the last byte.
    for (const Case c : {Case{0, 9}, Case{3, 6}, Case{-1, 10}}) {
        stream.Seek(c.offset, SeekOffsetType::End);
        EXPECT_EQ(stream.GetBaseAddress(), c.position) << "Seek(" << c.offset << ", End)";
    }
    stream.Seek(4, SeekOffsetType::Start);
    stream.Seek(-3, SeekOffsetType::Current);
    EXPECT_EQ(stream.GetBaseAddress(), 1u);
}

TEST(MemoryStream, ReadsAtOrPastTheEndThrowInvalidSubscript) {
    MemoryStream stream(Bytes({1, 2, 3}));
    char out[8] = {};
    stream.Seek(1, SeekOffsetType::Start);
    stream.Read(out, 0);
    EXPECT_EQ(stream.GetBaseAddress(), 1u) << "a read of 0 bytes inside the buffer moves nothing";

    // Position 3 equals the length, so here even a read of 0 bytes is refused. That refusal leaves
    // the position at 3, and ReadByte then moves it to 4.
    stream.Seek(3, SeekOffsetType::Start);
    EXPECT_EQ(OutOfRangeText([&] { stream.Read(out, 0); }), "invalid vector subscript");
    EXPECT_EQ(OutOfRangeText([&] { stream.ReadByte(); }), "invalid vector subscript");
    EXPECT_EQ(stream.GetBaseAddress(), 4u) << "ReadByte advances before it throws";
}

TEST(MemoryStream, ReadRunningPastTheEndThrowsWithoutCopying) {
    // Under AddressSanitizer a copy beyond the vector would be reported here.
    auto buffer = Bytes({1, 2, 3, 4});
    // Asks for the spare capacity to be dropped, since a copy past the fourth byte could otherwise
    // land in memory the vector still owns and go unreported.
    buffer->shrink_to_fit();
    MemoryStream stream(buffer);
    stream.Seek(2, SeekOffsetType::Start);
    char out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(OutOfRangeText([&] { stream.Read(out, 3); }), "invalid vector subscript");
    EXPECT_EQ(out[0], 9) << "nothing is copied by a refused read";
    EXPECT_EQ(stream.GetBaseAddress(), 2u);
    EXPECT_EQ(OutOfRangeText([&] { stream.Read(size_t{3}); }), "invalid vector subscript");
    // 2 plus the largest size_t wraps to 1, which is below the length of 4, so comparing the sum
    // alone would let this through.
    EXPECT_EQ(OutOfRangeText([&] { stream.Read(out, std::numeric_limits<size_t>::max()); }), "invalid vector subscript")
        << "a length that would wrap the position around must not pass the check";
    // The refusals left the position at 2, so the two remaining bytes can still be read, right up
    // to the end.
    stream.Read(out, 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 4);
}

TEST(MemoryStream, WritesGrowTheBufferAndTheStoredLengthDifferently) {
    MemoryStream byByte;
    byByte.WriteByte(7);
    EXPECT_EQ(byByte.GetLength(), 1u);
    // GetLength reports 1, but the seek uses the stored length: 0 - 1 - 0 wraps to the largest
    // uint64_t.
    byByte.Seek(0, SeekOffsetType::End);
    EXPECT_EQ(byByte.GetBaseAddress(), std::numeric_limits<uint64_t>::max()) << "stored length stays 0 after WriteByte";

    MemoryStream byWrite;
    const char one = 7;
    byWrite.Write(&one, 1);
    byWrite.Seek(0, SeekOffsetType::End);
    EXPECT_EQ(byWrite.GetBaseAddress(), 0u) << "stored length is 1 after Write";

    MemoryStream gap;
    // Seeking past the end of an empty stream is allowed. The write then fills the 8 skipped bytes
    // with zeros before its own 4.
    gap.Seek(8, SeekOffsetType::Start);
    gap.Write("abcd", 4);
    const std::vector<char> expected = {0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(gap.ToVector(), expected);
}

TEST(MemoryStream, WritesBeforeTheStartFailAndLeaveTheBufferAlone) {
    // After WriteByte the stored length is 0, so a seek to the end lands
    // before the start; so does stepping back past it.
    MemoryStream byByte;
    byByte.WriteByte(7);
    byByte.Seek(0, SeekOffsetType::End);
    EXPECT_THROW(byByte.WriteByte(8), std::length_error);
    EXPECT_THROW(byByte.Write("ab", 2), std::length_error);
    EXPECT_EQ(byByte.ToVector(), std::vector<char>{7});

    BinaryWriter writer;
    writer.Write(static_cast<uint32_t>(0x01020304));
    // The position goes from 4 to -4, which wraps to a huge unsigned value. The write there must
    // throw and leave the first four bytes as they were.
    writer.Seek(-8, SeekOffsetType::Current);
    EXPECT_THROW(writer.Write(static_cast<uint32_t>(5)), std::length_error);
    EXPECT_EQ(writer.ToVector(), (std::vector<char>{4, 3, 2, 1}));
}

TEST(MemoryStream, SharedBufferKeepsSeparatePositions) {
    auto buffer = Bytes({10, 20, 30});
    MemoryStream a(buffer);
    MemoryStream b(buffer, 2);
    EXPECT_EQ(a.ReadByte(), 10);
    EXPECT_EQ(b.ReadByte(), 30);
    // Both streams point at one vector, so writing at 0 replaces the 10 that the other stream has
    // already read. That stream must seek back to see the 99.
    b.Seek(0, SeekOffsetType::Start);
    b.WriteByte(99);
    a.Seek(0, SeekOffsetType::Start);
    EXPECT_EQ(a.ReadByte(), 99) << "the bytes are shared";
}

TEST(BinaryReader, IntegersInBothByteOrders) {
    const char data[] = {0x12, 0x34, 0x56, 0x78, static_cast<char>(0xFF), static_cast<char>(0xFE)};
    BinaryReader little(data, sizeof(data));
    EXPECT_EQ(little.ReadUInt32(), 0x78563412u);
    // The bytes FF FE read as 0xFEFF in little-endian order, which is -257 as a signed 16-bit
    // value.
    EXPECT_EQ(little.ReadInt16(), -257);

    BinaryReader big(data, sizeof(data));
    big.SetEndianness(Endianness::Big);
    EXPECT_EQ(big.ReadUInt32(), 0x12345678u);
    EXPECT_EQ(big.ReadUInt16(), 0xFFFEu);

    const char eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    BinaryReader other(eight, 8);
    other.SetEndianness(static_cast<Endianness>(2));
    EXPECT_EQ(other.ReadUInt64(), 0x0102030405060708ull) << "any non-zero order swaps";
    EXPECT_EQ(other.GetBaseAddress(), 8u);
}

TEST(BinaryReader, FloatsRefuseNaNAndKeepInfinity) {
    // Little-endian 0x7FC00000: the exponent bits are all ones and the fraction is not zero, which
    // makes it a NaN. Infinity, 0x7F800000 below, differs in having a zero fraction.
    const char nanBytes[] = {0, 0, static_cast<char>(0xC0), 0x7F};
    BinaryReader nanReader(nanBytes, 4);
    try {
        nanReader.ReadFloat();
        FAIL() << "a stored NaN must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BinaryReader::ReadFloat(): Error reading stream");
    }

    const char infBytes[] = {0x7F, static_cast<char>(0x80), 0, 0};
    BinaryReader infReader(infBytes, 4);
    infReader.SetEndianness(Endianness::Big);
    EXPECT_TRUE(std::isinf(infReader.ReadFloat()));

    const char dnan[] = {0, 0, 0, 0, 0, 0, static_cast<char>(0xF8), 0x7F};
    BinaryReader dnanReader(dnan, 8);
    try {
        dnanReader.ReadDouble();
        FAIL() << "a stored double NaN must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BinaryReader::ReadDouble(): Error reading stream");
    }

    BinaryWriter writer;
    writer.SetEndianness(Endianness::Big);
    writer.Write(1.5);
    writer.Write(-2.25f);
    // The reader works on a copy of the written bytes, starting at 0. Nothing in the stream marks
    // types, so the reads must follow the order of the writes: 8 bytes of double, then 4 of float.
    BinaryReader back(std::make_shared<MemoryStream>(std::make_shared<std::vector<char>>(writer.ToVector())));
    back.SetEndianness(Endianness::Big);
    EXPECT_EQ(back.ReadDouble(), 1.5);
    EXPECT_EQ(back.ReadFloat(), -2.25f);
}

TEST(BinaryReader, Strings) {
    // The length prefix is 0x80000000, negative as an int32_t. The string comes back empty and
    // just the 4 prefix bytes are consumed, leaving 'x' unread.
    const char negative[] = {0, 0, 0, static_cast<char>(0x80), 'x'};
    BinaryReader neg(negative, sizeof(negative));
    EXPECT_EQ(neg.ReadString(), "");
    EXPECT_EQ(neg.GetBaseAddress(), 4u);

    const char forged[] = {0x7F, 0x7F, 0x7F, 0x7F, 'a'};
    BinaryReader forgedReader(forged, sizeof(forged));
    EXPECT_THROW(forgedReader.ReadString(), std::out_of_range) << "a length beyond the data ends at the stream's end";

    const char withNul[] = {'a', 'b', 0, 'c', 'd'};
    BinaryReader c(withNul, sizeof(withNul));
    // The terminator is consumed and also kept in the result, so the expected string needs its
    // explicit length of 3.
    EXPECT_EQ(c.ReadCString(), std::string("ab\0", 3));
    EXPECT_EQ(c.ReadChar(), 'c');

    // The length of 3 leaves out the literal's own NUL, so the string ends at the end of the data
    // without throwing.
    BinaryReader plain("abc", 3);
    EXPECT_EQ(plain.ReadCString(), "abc");
    EXPECT_EQ(plain.GetBaseAddress(), 3u);
}

TEST(BinaryReader, SkipsAndCopiesBytes) {
    BinaryReader reader("0123456789", 10);
    reader.Read(4);
    EXPECT_EQ(reader.ReadChar(), '4');
    // Read with a bare count moves the position, backwards too: 4 skipped and 1 read give 5, and 5
    // - 3 = 2.
    reader.Read(-3);
    char out[3];
    reader.Read(out, 3);
    EXPECT_EQ(std::string(out, 3), "234");
    EXPECT_EQ(reader.ToVector().size(), 10u);
    EXPECT_THROW(reader.Read(out, -1), std::out_of_range) << "a negative count is refused, not copied";
}

TEST(BinaryWriter, LayoutInBigEndian) {
    BinaryWriter writer;
    writer.SetEndianness(Endianness::Big);
    writer.Write(uint32_t{1});
    // A string is written as a 4-byte length in the writer's byte order, then its characters with
    // no terminator: 4 + 4 + 2 = 10 bytes.
    writer.Write(std::string("hi"));
    const std::vector<char> expected = {0, 0, 0, 1, 0, 0, 0, 2, 'h', 'i'};
    EXPECT_EQ(writer.ToVector(), expected);
    EXPECT_EQ(writer.GetLength(), 10u);

    BinaryWriter little;
    // The two-argument form writes both values one after the other. With no byte order set, -2
    // (0xFFFFFFFE) is stored as FE FF FF FF.
    little.Write(int32_t{1}, int32_t{-2});
    little.Write(int16_t{0x0102});
    little.Write(uint8_t{0xAB});
    const std::vector<char> expectedLittle = {1,
                                              0,
                                              0,
                                              0,
                                              static_cast<char>(0xFE),
                                              static_cast<char>(0xFF),
                                              static_cast<char>(0xFF),
                                              static_cast<char>(0xFF),
                                              2,
                                              1,
                                              static_cast<char>(0xAB)};
    EXPECT_EQ(little.ToVector(), expectedLittle);
}
