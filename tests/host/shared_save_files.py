#!/usr/bin/env python3
"""Writes and reads shared save files with nothing but the documented byte layout.

  make PATH VERSION [--length N] [--size-field S] [--magic M] [--generation G]
       [--writer W] [--slot K] [--fill F]
      Writes the header <4sIIIii> and a payload whose byte at file offset i
      (i >= 24) is (i * 7 + F) & 0xFF, up to N bytes in all. N and S default to
      the record size of VERSION.
  dump PATH [--fill F]
      Prints key=value lines: length, magic, version, size, generation,
      last_writer, slot, pattern (how many payload bytes from offset 24 follow
      the pattern of fill F) and rest_zero (1 when every byte after them is 0).
"""
import argparse
import struct
import sys

HEADER = struct.Struct("<4sIIIii")
SIZES = {1: 180, 2: 65724, 3: 66240, 4: 66248, 5: 66252}


def pattern_byte(offset, fill):
    return (offset * 7 + fill) & 0xFF


def make(args):
    length = args.length if args.length is not None else SIZES[args.version]
    size_field = args.size_field if args.size_field is not None else SIZES.get(args.version, length)
    header = HEADER.pack(args.magic.encode("latin-1"), args.version, size_field,
                         args.generation, args.writer, args.slot)
    body = bytes(pattern_byte(i, args.fill) for i in range(HEADER.size, max(length, HEADER.size)))
    with open(args.path, "wb") as out:
        out.write((header + body)[:length])


def dump(args):
    with open(args.path, "rb") as f:
        data = f.read()
    print(f"length={len(data)}")
    if len(data) >= HEADER.size:
        magic, version, size, generation, writer, slot = HEADER.unpack_from(data)
        print(f"magic={magic.decode('latin-1')}")
        print(f"version={version}\nsize={size}\ngeneration={generation}")
        print(f"last_writer={writer}\nslot={slot}")
    end = HEADER.size
    while end < len(data) and data[end] == pattern_byte(end, args.fill):
        end += 1
    print(f"pattern={max(end - HEADER.size, 0)}")
    print(f"rest_zero={int(not any(data[end:]))}")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("make")
    m.add_argument("path")
    m.add_argument("version", type=int)
    m.add_argument("--length", type=int)
    m.add_argument("--size-field", type=int)
    m.add_argument("--magic", default="TVSV")
    m.add_argument("--generation", type=int, default=0)
    m.add_argument("--writer", type=int, default=0)
    m.add_argument("--slot", type=int, default=0)
    m.add_argument("--fill", type=int, default=0)
    d = sub.add_parser("dump")
    d.add_argument("path")
    d.add_argument("--fill", type=int, default=0)
    args = parser.parse_args()
    make(args) if args.command == "make" else dump(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
