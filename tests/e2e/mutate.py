#!/usr/bin/env python3
"""Writes mutants of a seed input, each chosen by a seeded generator.

    mutate.py FAMILY SEED-INPUT SEED COUNT OUT-DIR

FAMILY is ps, ts, m2ts, es or avi. Mutant n is OUT-DIR/NNNN.<ext>; the same
seed always gives the same mutants. Each mutant has one to three faults:
bytes flipped, a length field that lies (an AVI chunk's size, a PES packet's
length, a TS adaptation field's length), a stretch zeroed, duplicated or cut.
"""
import os
import random
import struct
import sys

EXT = {'ps': 'mpg', 'ts': 'ts', 'm2ts': 'm2ts', 'es': 'm2v', 'avi': 'avi'}


def flip(d, r):
    for _ in range(r.randint(1, 16)):
        i = r.randrange(len(d))
        d[i] ^= 1 << r.randrange(8)


def stretch(d, r):
    start = r.randrange(len(d))
    return start, min(len(d), start + r.choice([1, 7, 188, 1000, 20000, 300000]))


def zero(d, r):
    a, b = stretch(d, r)
    d[a:b] = bytes(b - a)


def duplicate(d, r):
    a, b = stretch(d, r)
    d[b:b] = d[a:b]


def cut(d, r):
    a, b = stretch(d, r)
    del d[a:b]


def lying_size(d, r, family):
    """A length field set to a value it does not hold."""
    big = r.choice([0, 1, 5000000, 50000000, 0x7FFFFFF0, 0xFFFFFFFF])
    if family == 'avi':
        ids = [i for i in range(0, len(d) - 8, 2) if d[i:i + 2].isdigit() and d[i + 2:i + 4] in (b'dc', b'wb')]
        if ids:
            i = r.choice(ids[:5000])
            d[i + 4:i + 8] = struct.pack('<I', big if r.random() < 0.7 else struct.unpack('<I', d[i + 4:i + 8])[0] + r.randint(-40, 40) & 0xFFFFFFFF)
            return
    elif family in ('ps', 'es'):
        ids = [i for i in range(len(d) - 6) if d[i] == 0 and d[i + 1] == 0 and d[i + 2] == 1 and d[i + 3] >= 0xBD]
        if ids:
            i = r.choice(ids[:5000])
            d[i + 4:i + 6] = struct.pack('>H', r.randrange(0x10000))
            return
    else:
        size = 192 if family == 'm2ts' else 188
        skip = 4 if family == 'm2ts' else 0
        count = len(d) // size
        if count:
            i = r.randrange(count) * size + skip
            d[i + 3] |= 0x20
            d[i + 4] = r.randrange(256)
            return
    flip(d, r)


def main():
    family, seed_input, seed, count, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    original = open(seed_input, 'rb').read()
    os.makedirs(out, exist_ok=True)
    for n in range(count):
        r = random.Random(seed * 100003 + n)
        d = bytearray(original)
        for _ in range(r.randint(1, 3)):
            kind = r.choice(['flip', 'size', 'size', 'zero', 'duplicate', 'cut'])
            if kind == 'flip':
                flip(d, r)
            elif kind == 'size':
                lying_size(d, r, family)
            elif kind == 'zero':
                zero(d, r)
            elif kind == 'duplicate':
                duplicate(d, r)
            else:
                cut(d, r)
            if not d:
                d = bytearray(original[:1])
        open(os.path.join(out, '%04d.%s' % (n, EXT[family])), 'wb').write(d)


main()
