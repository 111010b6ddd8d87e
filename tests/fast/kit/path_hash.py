#!/usr/bin/python3
"""Prints the 64-bit path hash of each argument, one hexadecimal line each.

The resource path hash: CRC-64 with the ECMA-182 polynomial, not reflected,
register starting at all ones, no final inversion, over the path's bytes.
Written from the checksum's definition, apart from the runtime.
"""
import sys

POLY = 0x42F0E1EBA9EA3693
MASK = (1 << 64) - 1


def path_hash(data: bytes) -> int:
    crc = MASK
    for byte in data:
        crc ^= byte << 56
        for _ in range(8):
            crc = ((crc << 1) ^ POLY) & MASK if crc & (1 << 63) else (crc << 1) & MASK
    return crc


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        print(f"{path_hash(arg.encode()):016x}")
