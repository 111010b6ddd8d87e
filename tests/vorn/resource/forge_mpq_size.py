# Rewrites block-table entries of an MPQ archive, for tests of archives that
# claim more than they hold. Usage:
#   forge_mpq_size.py archive old-size new-size     every entry declaring old-size
#   forge_mpq_size.py archive name field value      the entry of that name; field is
#                                                   size, stored or flags, and value
#                                                   may use c, the stored size
import struct, sys
M = 0xFFFFFFFF
table = [0] * 0x500
seed = 0x00100001
for i1 in range(256):
    i2 = i1
    for _ in range(5):
        seed = (seed * 125 + 3) % 0x2AAAAB
        t1 = (seed & 0xFFFF) << 16
        seed = (seed * 125 + 3) % 0x2AAAAB
        table[i2] = t1 | (seed & 0xFFFF)
        i2 += 0x100
def hs(s, t):
    s1, s2 = 0x7FED7FED, 0xEEEEEEEE
    for ch in s.upper().encode():
        s1 = (table[t * 0x100 + ch] ^ ((s1 + s2) & M)) & M
        s2 = (ch + s1 + s2 + (s2 << 5) + 3) & M
    return s1
def crypt(words, key, decrypt):
    s2 = 0xEEEEEEEE
    out = []
    for w in words:
        s2 = (s2 + table[0x400 + (key & 0xFF)]) & M
        v = (w ^ ((key + s2) & M)) & M
        plain = v if decrypt else w
        key = ((((~key) << 0x15) + 0x11111111) & M) | (key >> 0x0B)
        s2 = (plain + s2 + (s2 << 5) + 3) & M
        out.append(v)
    return out
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
base = data.find(b"MPQ\x1a")
hdr = struct.unpack_from("<4sIIHHIIII", data, base)
hash_pos, block_pos, hash_count, block_count = hdr[5], hdr[6], hdr[7], hdr[8]
key = hs("(block table)", 3)
raw = list(struct.unpack_from("<%dI" % (block_count * 4), data, base + block_pos))
plain = crypt(raw, key, True)
if len(sys.argv) == 5:
    name, field = sys.argv[2], {"stored": 1, "size": 2, "flags": 3}[sys.argv[3]]
    hkey = hs("(hash table)", 3)
    hashes = crypt(list(struct.unpack_from("<%dI" % (hash_count * 4), data, base + hash_pos)), hkey, True)
    rows = [hashes[i * 4 + 3] for i in range(hash_count)
            if hashes[i * 4] == hs(name, 1) and hashes[i * 4 + 1] == hs(name, 2)]
    if not rows:
        sys.exit("no entry " + name)
    plain[rows[0] * 4 + field] = int(eval(sys.argv[4], {"c": plain[rows[0] * 4 + 1]}))
else:
    for i in range(block_count):
        if plain[i * 4 + 2] == int(sys.argv[2], 0):
            plain[i * 4 + 2] = int(sys.argv[3], 0)
struct.pack_into("<%dI" % (block_count * 4), data, base + block_pos, *crypt(plain, key, False))
open(path, "wb").write(data)
