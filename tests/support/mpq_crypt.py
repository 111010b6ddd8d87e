"""The MPQ format's hashing and table encryption, for the tests' scripts that
write KVA archives of their own."""
import struct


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
