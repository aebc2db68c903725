#!/usr/bin/python3
"""Builds the sample media folder that Setup runs from, with its deployment.

Everything secret is made here, at build time, and never committed: the
signing root and signer (nvsign), the descriptor key table and the service
credential pairs. The output folder receives

  keys/             the private keys, certificates and descriptor key table (0700)
  media/            Setup, setup.xml, TARN/ and SetupRes/ as a delivery holds them
  deployment.json   trusts the sample root and signer, holds the descriptor key
                    table, and points every service at a closed loopback port

Each part is made in a staging folder first and only then moved into place,
so a failed build leaves the previous sample as it was. Programs are run with
argument vectors, never through a shell.
"""

import argparse
import json
import os
import secrets
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

SIGNER_SUBJECT = "Norvane Inc"
ROOT_SUBJECT = "Norvane Sample Root"
# Nothing listens on the discard port, so a run that does reach for a service
# fails at once and nothing leaves the machine.
SERVICE_ROOT = "http://127.0.0.1:9"
ENVIRONMENTS = ("prd", "stg", "dev")
# The engine package's upgrade code is the one its manifest (TARN/pkg.tarn.xml) carries.
UPGRADE_CODES = {
    "0": {"Windows": "{8E3D6F14-2B7A-4C95-A0E1-6F4B9C2D7E35}"},
    "1": {"Windows": "{1F7C9A42-6D3E-4B58-8C07-2E9A5D4F6B13}"},
    "3": {"Windows": "{B2D85E36-9A14-4F7C-A6E3-0C5B8D2F9A71}"},
}
DESCRIPTOR_KEY_ROWS = 6
DESCRIPTOR_KEY_COLUMNS = 3  # dev, stg, and every other environment
CREDENTIAL_LENGTH = 29
PICTURE_SIZE = 512
PROGRAM_MODE = 0o755


def run(*argv):
    result = subprocess.run([str(a) for a in argv], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"make_media: {Path(argv[0]).name} {argv[1]} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def write_private(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    with os.fdopen(descriptor, "w") as out:
        out.write(text)


def make_keys(nvsign, keys):
    keys.mkdir(mode=0o700)
    run(nvsign, "key", keys / "root.key")
    run(nvsign, "cert", "--key", keys / "root.key", "--subject", ROOT_SUBJECT, "--ca", "--not-after", "3650",
        "--out", keys / "root.cert")
    run(nvsign, "key", keys / "signer.key")
    run(nvsign, "cert", "--key", keys / "signer.key", "--subject", SIGNER_SUBJECT, "--code-signing",
        "--issuer-cert", keys / "root.cert", "--issuer-key", keys / "root.key", "--not-after", "3650",
        "--out", keys / "signer.cert")
    # Zero entries add nothing to a key, so every entry is drawn from 1 up.
    table = [[secrets.randbelow(2**32 - 1) + 1 for _ in range(DESCRIPTOR_KEY_COLUMNS)]
             for _ in range(DESCRIPTOR_KEY_ROWS)]
    write_private(keys / "descriptor-keys.json", json.dumps({"descriptorKeys": table}) + "\n")


def credential():
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    return "".join(secrets.choice(alphabet) for _ in range(CREDENTIAL_LENGTH))


def make_deployment(nvsign, keys, target):
    signing = json.loads(run(nvsign, "deployment", "--root", keys / "root.cert", "--subject", SIGNER_SUBJECT))
    descriptor_keys = json.loads((keys / "descriptor-keys.json").read_text())
    signing["bootstrap"] = descriptor_keys
    signing["services"] = {
        "component": {env: f"{SERVICE_ROOT}/{env}/compsvc/componentService" for env in ENVIRONMENTS},
        "manifest": {env: f"{SERVICE_ROOT}/{env}" for env in ENVIRONMENTS},
        "download": f"{SERVICE_ROOT}/download",
        "credentials": {env: {"user": credential(), "password": credential()} for env in ENVIRONMENTS},
        "upgradeCodes": UPGRADE_CODES,
    }
    # The credential pairs are secrets of this sample, like the keys.
    write_private(target, json.dumps(signing, indent=2) + "\n")


def sign(nvsign, keys, program):
    run(nvsign, "sign", "--key", keys / "signer.key", "--cert", keys / "signer.cert", "--chain", keys / "root.cert",
        program)


def copy_program(source, target):
    shutil.copyfile(source, target)
    os.chmod(target, PROGRAM_MODE)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def picture():
    """The dialog picture: a blue square with a lighter disc, as an RGB PNG."""
    size = PICTURE_SIZE
    centre = (size - 1) / 2
    radius = size * 0.3
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            inside = (x - centre) ** 2 + (y - centre) ** 2 <= radius ** 2
            rows += bytes((0xE8, 0xF1, 0xFA) if inside else (0x1F, 0x4E, 0x8C))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            png_chunk(b"IEND", b""))


def make_media(args, keys, media, work):
    shutil.copytree(args.sources, media)
    tarn = media / "TARN"
    source_descriptor = work / "bootstrap.json"
    (tarn / "bootstrap.json").replace(source_descriptor)
    run(args.nvsign, "descriptor", "--keys", keys / "descriptor-keys.json", "--out", tarn / "bootstrap.json",
        source_descriptor)

    copy_program(args.setup, media / "Setup")
    sign(args.nvsign, keys, media / "Setup")
    copy_program(args.download_manager, tarn / "DownloadManager.exe")
    sign(args.nvsign, keys, tarn / "DownloadManager.exe")

    # The engine is signed before it is packed, so it arrives signed wherever it is unpacked.
    engine = work / "Installer.exe"
    copy_program(args.engine, engine)
    sign(args.nvsign, keys, engine)
    run(args.package_installer, "--pack", engine, tarn / "NvTARN-installer.exe")
    sign(args.nvsign, keys, tarn / "NvTARN-installer.exe")

    (tarn / "Norvane_dialog_512x512.png").write_bytes(picture())
    shutil.copyfile(args.logconfig, media / "SetupRes" / "nv.logconfig")


def replace(staged, target):
    if target.is_dir() and not target.is_symlink():
        shutil.rmtree(target)
    elif target.exists() or target.is_symlink():
        target.unlink()
    staged.replace(target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("sources", "out", "setup", "nvsign", "engine", "download-manager", "package-installer",
                   "logconfig"):
        parser.add_argument("--" + option, type=Path, required=True)
    args = parser.parse_args()
    os.umask(0o022)

    args.out.mkdir(parents=True, exist_ok=True)
    staging = args.out / ".staging"
    if staging.exists():
        shutil.rmtree(staging)
    staging.mkdir(mode=0o700)
    work = staging / "work"
    work.mkdir()

    make_keys(args.nvsign, staging / "keys")
    make_deployment(args.nvsign, staging / "keys", staging / "deployment.json")
    make_media(args, staging / "keys", staging / "media", work)

    for name in ("keys", "deployment.json", "media"):
        replace(staging / name, args.out / name)
    shutil.rmtree(staging)


if __name__ == "__main__":
    main()
