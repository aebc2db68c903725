#!/usr/bin/python3
"""Writes the zip archive the extraction benchmark unpacks: about 200 MB of
mixed entries, the same bytes on every run (fixed seeds, fixed times).

  many small text files in nested folders   (compress well)
  medium files, half text and half noise    (compress partly)
  a few large files of noise                (do not compress)
  a few large log-like files                (compress very well)

Usage: make_zip_corpus.py ARCHIVE [DIVISOR]
DIVISOR (default 1) divides every count and large size, for a quick, smaller
archive of the same mix. The archive is written beside its final name and renamed into place when
complete, so an interrupted run never leaves a half-written one.
"""
import os
import random
import sys
import zipfile

SMALL_FILES = 20_000
MEDIUM_FILES = 160
NOISE_FILES = 3
NOISE_BYTES = 32 * 1024 * 1024
LOG_FILES = 2
LOG_BYTES = 60 * 1024 * 1024
WHEN = (2024, 1, 2, 3, 4, 6)

WORDS = ("estimate quantity material labour beam column slab footing rebar concrete formwork "
         "steel timber joist rafter truss panel door window frame finish paint tile plaster "
         "drywall insulation membrane roof gutter drain pipe valve duct cable conduit socket "
         "switch lamp fixture hour rate cost total subtotal margin overhead contingency item").split()


def text_pool(rng, size):
    """A block of word text that file contents are cut from."""
    words = rng.choices(WORDS, k=size // 6)
    lines = [" ".join(words[i:i + 12]) for i in range(0, len(words), 12)]
    return ("\n".join(lines) + "\n").encode()[:size]


def add(archive, name, data):
    info = zipfile.ZipInfo(name, WHEN)
    info.external_attr = 0o100644 << 16
    info.create_system = 3
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def log_file(index, size):
    parts = []
    total = 0
    line = 0
    while total < size:
        text = f"2024-01-02T03:{line // 60 % 60:02d}:{line % 60:02d} INFO job={index} step={line} " \
               f"item=ITEM-{line % 997:04d} quantity={line % 113} status=ok\n".encode()
        parts.append(text)
        total += len(text)
        line += 1
    return b"".join(parts)[:size]


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and not sys.argv[2].isdigit()):
        sys.exit(__doc__)
    target = sys.argv[1]
    divisor = max(1, int(sys.argv[2])) if len(sys.argv) == 3 else 1
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    partial = target + ".part"
    rng = random.Random(20240102)
    pool = text_pool(rng, 8 * 1024 * 1024)
    with zipfile.ZipFile(partial, "w", allowZip64=True) as archive:
        for i in range(SMALL_FILES // divisor):
            size = rng.randint(256, 8 * 1024)
            start = rng.randrange(len(pool) - size)
            name = f"project/module_{i % 40:02d}/part_{i % 7}/sheet_{i:05d}.txt"
            add(archive, name, f"sheet {i}\n".encode() + pool[start:start + size])
        for i in range(MEDIUM_FILES // divisor):
            size = rng.randint(64 * 1024, 1024 * 1024)
            start = rng.randrange(len(pool) - size // 2)
            data = pool[start:start + size // 2] + rng.randbytes(size - size // 2)
            add(archive, f"assets/media_{i:03d}.bin", data)
        for i in range(NOISE_FILES):
            add(archive, f"packages/payload_{i}.cab", rng.randbytes(NOISE_BYTES // divisor))
        for i in range(LOG_FILES):
            add(archive, f"logs/run_{i}.log", log_file(i, LOG_BYTES // divisor))
    os.replace(partial, target)


if __name__ == "__main__":
    main()
