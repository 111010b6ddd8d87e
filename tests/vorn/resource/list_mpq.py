#!/usr/bin/python3
"""Writes an MPQ (format 1) whose "(listfile)" names a.bin and COUNT - 1
numbers, each line ended by CR LF, and whose a.bin holds "A"; both stored
as single uncompressed units.

    list_mpq.py PATH COUNT
"""
import struct
import sys


def crypt_table():
    table = [0] * 0x500
    seed = 0x00100001
    for index1 in range(0x100):
        index2 = index1
        for _ in range(5):
            seed = (seed * 125 + 3) % 0x2AAAAB
            high = (seed & 0xFFFF) << 0x10
            seed = (seed * 125 + 3) % 0x2AAAAB
            table[index2] = high | (seed & 0xFFFF)
            index2 += 0x100
    return table


def hash_string(table, text, kind):
    seed1, seed2 = 0x7FED7FED, 0xEEEEEEEE
    for ch in text.upper().replace("/", "\\"):
        value = ord(ch)
        seed1 = (table[(kind << 8) + value] ^ (seed1 + seed2)) & 0xFFFFFFFF
        seed2 = (value + seed1 + seed2 + (seed2 << 5) + 3) & 0xFFFFFFFF
    return seed1


def encrypt(table, data, key):
    words = struct.unpack("<%dI" % (len(data) // 4), data)
    seed = 0xEEEEEEEE
    out = []
    for word in words:
        seed = (seed + table[0x400 + (key & 0xFF)]) & 0xFFFFFFFF
        out.append((word ^ (key + seed)) & 0xFFFFFFFF)
        key = ((((~key) << 0x15) + 0x11111111) | (key >> 0x0B)) & 0xFFFFFFFF
        seed = (word + seed + (seed << 5) + 3) & 0xFFFFFFFF
    return struct.pack("<%dI" % len(out), *out)


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    names = b"a.bin\r\n" + b"".join(b"%d\r\n" % i for i in range(1, count))
    files = [("(listfile)", names), ("a.bin", b"A")]
    table = crypt_table()
    hash_entries = 16
    data = b""
    blocks = b""
    hashes = [(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0, 0xFFFFFFFF)] * hash_entries
    for index, (name, content) in enumerate(files):
        blocks += struct.pack("<IIII", 0x20 + len(data), len(content), len(content), 0x80000000 | 0x01000000)
        data += content
        slot = hash_string(table, name, 0) % hash_entries
        while hashes[slot][4] != 0xFFFFFFFF:
            slot = (slot + 1) % hash_entries
        hashes[slot] = (hash_string(table, name, 1), hash_string(table, name, 2), 0, 0, index)
    hash_at = 0x20 + len(data)
    block_at = hash_at + hash_entries * 16
    size = block_at + len(blocks)
    header = struct.pack("<4sIIHHIIII", b"MPQ\x1a", 0x20, size, 0, 3, hash_at, block_at, hash_entries, len(files))
    hash_table = b"".join(struct.pack("<IIHHI", *h) for h in hashes)
    with open(path, "wb") as out:
        out.write(header + data + encrypt(table, hash_table, hash_string(table, "(hash table)", 3)) +
                  encrypt(table, blocks, hash_string(table, "(block table)", 3)))


if __name__ == "__main__":
    main()
