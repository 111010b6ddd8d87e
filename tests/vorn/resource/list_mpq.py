#!/usr/bin/python3
"""Writes an MPQ (format 1) whose "(listfile)" names a.bin and COUNT - 1
numbers, each line ended by CR LF, and whose a.bin holds "A"; both stored
as single uncompressed units.

    list_mpq.py PATH COUNT
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from mpq_crypt import crypt_table, encrypt, hash_string  # noqa: E402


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
