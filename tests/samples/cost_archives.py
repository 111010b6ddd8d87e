#!/usr/bin/python3
"""Writes the archives of the archive cost test: for each resource type and
each road to an entry, kelv's scene archive (or a mod beside it) holding one
entry of 63 MiB of highly compressible content where the scene loads a list.

    cost_archives.py SCENE_K2A OUT_FOLDER NAME:FORMAT:CODE:VERSION...

FORMAT is 0 (binary, a 64-byte header first) or 1 (XML, the root element
named by the type); CODE the type's four-letter code in hexadecimal. Writes
into OUT_FOLDER:
    type-NAME-FORMAT.k2a  the scene archive, its first list replaced by the entry
    sniffed.k2a           the list replaced by XML of the first XML type
    sidecar.k2a           the list aliased by a .meta sidecar to the entry
    fanout.k2a            every scene entry aliased to the one entry
    images.k2a            every scene texture and vertex list a 4096 x 4096
                          PNG of 2 KB typed GuiTexture by a sidecar
    folder/               the scene's files as loose files, the list the entry
    mod.k2a               the scene archive as a mod, the list the entry
    names.kva             a list of 1.84 million short names (8 MiB)
    names.k2a             a zip directory of 150,000 empty entries
    deep/                 2,300 empty files under 15 nested folders of long names
"""
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mpq_crypt import crypt_table, encrypt, hash_string  # noqa: E402


# 63 MiB: with the scene's other entries the archive lists less than the
# 64 MiB every archive may list at any ratio.
ENTRY_BYTES = 63 << 20
LIST = "kelv/scene/floor"
BIG = "kelv/scene/big"


# An entry is a list of parts whose bytes follow one another. Each part is
# deflated once on its own, ending on a full flush, and its deflated bytes
# are shared by every entry that holds it: 64 MiB parts are compressed once.
_deflated = {}


def deflated(part):
    key = (len(part), hash(part))
    if key not in _deflated:
        compressor = zlib.compressobj(1, zlib.DEFLATED, -15)
        _deflated[key] = compressor.compress(part) + compressor.flush(zlib.Z_FULL_FLUSH)
    return _deflated[key]


def header(code, version):
    return struct.pack("<BBBBIiQ", 0, 0, 0, 0, code, version, 0).ljust(64, b"\0")


_zeros = None


def binary_entry(code, version):
    # Zeros read as empty counts and no-op commands; the last pair ends an
    # F3DEX2 list, so that list readers take the whole entry.
    global _zeros
    if _zeros is None:
        _zeros = bytes(ENTRY_BYTES - 64 - 8)
    return [header(code, version), _zeros, struct.pack("<II", 0xDF000000, 0)]


_elements = None


def xml_entry(name, version):
    global _elements
    if _elements is None:
        _elements = b"<a/>" * ((ENTRY_BYTES - 64) // 4)
    return [('<%s Version="%d">' % (name, version)).encode(), _elements, ("</%s>" % name).encode()]


_numbers = None


def json_entry(code, version):
    global _numbers
    if _numbers is None:
        _numbers = b"0," * ((ENTRY_BYTES - 64 - 4) // 2)
    return [header(code, version), b"[", _numbers, b"0]"]


def entry_for(name, form, code, version):
    if form == 1:
        return xml_entry(name, version)
    if name == "Json":
        return json_entry(code, version)
    return binary_entry(code, version)


def png(width, height):
    """A 1-bit grey PNG of zeros: a few kilobytes that decode to width x height x 4 bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = bytes((1 + (width + 7) // 8) * height)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_zip(path, entries):
    """A zip of deflated entries; each entry is bytes or a list of parts."""
    local = bytearray()
    central = bytearray()
    for name, data in entries:
        parts = data if isinstance(data, list) else [data]
        packed = b"".join(deflated(part) for part in parts) + b"\x03\x00"
        crc = 0
        size = 0
        for part in parts:
            crc = zlib.crc32(part, crc)
            size += len(part)
        encoded = name.encode()
        fields = struct.pack("<HHHHHIII", 20, 0, 8, 0, 0x21, crc, len(packed), size)
        central += struct.pack("<IH", 0x02014B50, 20) + fields + struct.pack("<HHHHHII", len(encoded), 0, 0, 0, 0, 0,
                                                                              len(local)) + encoded
        local += struct.pack("<I", 0x04034B50) + fields + struct.pack("<HH", len(encoded), 0) + encoded + packed
    count = len(entries)
    if count <= 0xFFFF:
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(local), 0)
    else:
        # More entries than the plain end record counts: a zip64 end record and its locator first.
        at = len(local) + len(central)
        end = (struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central), len(local)) +
               struct.pack("<IIQI", 0x07064B50, 0, at, 1) +
               struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, len(central), len(local), 0))
    with open(path, "wb") as out:
        out.write(local + central + end)


def write_names_kva(path):
    # MPQ format 1: header, the list's one block, hash table, block table.
    # Names of two and three bytes, each ended by LF alone: 1.84 million in
    # 7.3 MB, under the list's 8 MiB.
    alphabet = [bytes([b]) for b in range(1, 256) if b not in b"\n\r/\\"]
    short = [a + b for a in alphabet for b in alphabet]
    wanted = 1840000 - len(short)
    longer = (a + b for a in alphabet for b in short)
    names = b"\n".join(short + [next(longer) for _ in range(wanted)]) + b"\n"
    hash_entries = 16
    header_size = 0x20
    data_at = header_size
    hash_at = data_at + len(names)
    block_at = hash_at + hash_entries * 16
    size = block_at + 16
    header = struct.pack("<4sIIHHIIII", b"MPQ\x1a", header_size, size, 0, 3, hash_at, block_at, hash_entries, 1)
    crypt = crypt_table()
    hashes = [(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0, 0xFFFFFFFF)] * hash_entries
    name = "(listfile)"
    slot = hash_string(crypt, name, 0) % hash_entries
    hashes[slot] = (hash_string(crypt, name, 1), hash_string(crypt, name, 2), 0, 0, 0)
    hash_table = b"".join(struct.pack("<IIHHI", *h) for h in hashes)
    block_table = struct.pack("<IIII", data_at, len(names), len(names), 0x80000000 | 0x01000000)
    with open(path, "wb") as out:
        out.write(header + names + encrypt(crypt, hash_table, hash_string(crypt, "(hash table)", 3)) +
                  encrypt(crypt, block_table, hash_string(crypt, "(block table)", 3)))


def main():
    scene_path, out, types = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    with zipfile.ZipFile(scene_path) as scene:
        originals = [(info.filename, scene.read(info.filename)) for info in scene.infolist()]
    registered = []
    for spec in types:
        name, form, code, version = spec.split(":")
        registered.append((name, int(form), int(code, 16), int(version)))

    def replaced(path, data):
        return [(n, data if n == path else d) for n, d in originals]

    def joined(data):
        return b"".join(data) if isinstance(data, list) else data

    for name, form, code, version in registered:
        write_zip(os.path.join(out, "type-%s-%d.k2a" % (name, form)), replaced(LIST, entry_for(name, form, code, version)))

    lists = [t for t in registered if t[0] == "DisplayList"]
    binary = next((t for t in lists if t[1] == 0), registered[0])
    xml = next((t for t in registered if t[1] == 1), None)
    big = entry_for(*binary)
    if xml is not None:
        write_zip(os.path.join(out, "sniffed.k2a"), replaced(LIST, entry_for(*xml)))

    def sidecar(path):
        return ('{"type": "%s", "version": %d, "path": "%s"}' % (binary[0], binary[3], BIG)).encode()

    write_zip(os.path.join(out, "sidecar.k2a"), originals + [(BIG, big), (LIST + ".meta", sidecar(LIST))])
    scene_entries = [n for n, _ in originals if n.startswith("kelv/scene/") and "." not in n]
    write_zip(os.path.join(out, "fanout.k2a"),
              originals + [(BIG, big)] + [(n + ".meta", sidecar(n)) for n in scene_entries])
    image = next((t for t in registered if t[0] == "GuiTexture"), None)
    if image is not None:
        meta = ('{"type": "%s", "version": %d}' % (image[0], image[3])).encode()
        images = []
        for n, d in originals:
            if n in scene_entries and n.rsplit("-", 1)[-1] in ("texture", "tlut", "vertices"):
                images += [(n, png(4096, 4096)), (n + ".meta", meta)]
            else:
                images.append((n, d))
        write_zip(os.path.join(out, "images.k2a"), images)
    folder = os.path.join(out, "folder")
    for n, d in replaced(LIST, big):
        os.makedirs(os.path.join(folder, os.path.dirname(n)), exist_ok=True)
        with open(os.path.join(folder, n), "wb") as f:
            f.write(joined(d))
    write_zip(os.path.join(out, "mod.k2a"), replaced(LIST, big))
    write_names_kva(os.path.join(out, "names.kva"))
    # A mod whose zip directory holds 150,000 empty entries, half as many
    # again as an archive may declare.
    write_zip(os.path.join(out, "names.k2a"), [("n%d" % i, b"") for i in range(150000)])
    # Loose files whose paths, under 15 folders of 250-character names, come
    # to more than the 8 MiB of names a folder may hold.
    deep = os.path.join(out, "deep", *[chr(ord("a") + i) * 250 for i in range(15)])
    os.makedirs(deep, exist_ok=True)
    for i in range(2300):
        open(os.path.join(deep, str(i)), "wb").close()


if __name__ == "__main__":
    main()
