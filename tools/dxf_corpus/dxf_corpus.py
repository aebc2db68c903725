#!/usr/bin/python3
"""Runs every DXF drawing below a folder through the CAD host and the
exchange library, each in a child process of its own, and reports per
release how many were read cleanly, read with recoveries, refused or
crashed the reader, then every refusal and crash with its file and reason.

Usage: tools/dxf_corpus/dxf_corpus.py [--bin DIR] [--jobs N] [--timeout S]
                                      [--examples N] [--json FILE] [--audit]
                                      FOLDER

DIR holds dxf-corpus-read and dwgbridge-run (default: build/bin of this
tree; build them with `ninja -C build dxf_corpus_read dwgbridge_run
dwgbridge`). A child that dies by a signal, exits with a status no one
expects or runs longer than S seconds (default 60) counts as a crash.
--examples limits the files listed per refusal reason (default: all);
--json writes every drawing's outcome. --audit also saves every drawing the
host read (as the newest release) and has ezdxf audit the saved file
(tools/dxf_audit/dxf_audit.py). Exit status 0 when nothing crashed, every
drawing the host read was imported and, with --audit, saved and audited
without errors; 1 otherwise, 2 for wrong arguments. Real drawings come from tools/dxf_corpus/fetch-debian-drawings.sh.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_BIN = HERE.parent.parent / "build" / "bin"

# A reader that needs more than this for a drawing of a few megabytes has a
# fault of its own; the limit turns it into a crash instead of a swapping
# machine.
CHILD_ADDRESS_SPACE = 8 << 30

# What opens a binary DXF file, after the first eight bytes of its sentinel.
BINARY_SENTINEL_TAIL = b"Binary DXF\r\n\x1a\x00"
ASCII_ACADVER = re.compile(rb"\$ACADVER[ \t]*\r?\n[ \t]*1[ \t]*\r?\n[ \t]*([^\r\n]*)")
# The group code before the value is one byte before AC1012, two after.
BINARY_ACADVER = re.compile(rb"\$ACADVER\x00\x01\x00?([^\x00]*)\x00")
HEADER_SCAN_BYTES = 1 << 20

RELEASE_NAMES = {
    "AC1.40": "1.40", "AC1.50": "2.05", "AC2.10": "2.10", "AC1001": "2.5",
    "AC1002": "2.6", "AC1003": "R9", "AC1004": "R9", "AC1006": "R10",
    "AC1009": "R11/R12", "AC1012": "R13", "AC1014": "R14", "AC1015": "2000",
    "AC1018": "2004", "AC1021": "2007", "AC1024": "2010", "AC1027": "2013",
    "AC1032": "2018",
}

Outcome = collections.namedtuple(
    "Outcome", "path release binary read reason recoveries import_ok import_reason crash audit",
    defaults=("",))

AUDIT_TOOL = HERE.parent / "dxf_audit" / "dxf_audit.py"
PYTHON = "/usr/bin/python3"


def find_drawings(folder):
    """Every *.dxf below the folder, any case, links to files included."""
    drawings = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if name.lower().endswith(".dxf") and os.path.isfile(path):
                drawings.append(path)
    return sorted(drawings)


def scan_release(path):
    """The $ACADVER of the file's header, and whether the file is binary DXF."""
    try:
        with open(path, "rb") as file:
            head = file.read(HEADER_SCAN_BYTES)
    except OSError:
        return "unknown", False
    binary = head[8:8 + len(BINARY_SENTINEL_TAIL)] == BINARY_SENTINEL_TAIL
    found = (BINARY_ACADVER if binary else ASCII_ACADVER).search(head)
    release = found.group(1).decode("latin-1").strip() if found else ""
    return release or "unknown", binary


def run_child(argv, env, timeout):
    """(exit status, output, error output, crash text or None)."""
    # A group of its own, so a time-out ends whatever the child started too.
    with subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True) as child:
        try:
            stdout, stderr = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            return None, "", "", f"no answer within {timeout:g} s"
    output = stdout.decode("utf-8", "replace")
    errors = stderr.decode("utf-8", "replace").strip()
    if child.returncode < 0:
        return child.returncode, output, errors, f"killed by signal {-child.returncode}"
    return child.returncode, output, errors, None


def recovery_lines(message, path):
    """The message's recovery lines: what follows "drawing PATH:", less
    notes on code pages, which a clean read may carry."""
    lines = [line.strip() for line in message.split("\n")]
    heading = f"drawing {path}:"
    if lines[0].startswith(heading):
        lines[0] = lines[0][len(heading):]
    elif lines[0].startswith("drawing "):
        lines[0] = lines[0].partition(": ")[2]
    return [line.strip() for line in lines if line.strip() and "code page" not in line]


def audit_saved(saved, outcome_line, env, timeout):
    """What ezdxf's audit says of the drawing the host saved: "" when it
    found no error, else the reason."""
    if not outcome_line.endswith(", saved"):
        return outcome_line.partition(", ")[2] or "not saved"
    status, output, errors, crash = run_child([PYTHON, str(AUDIT_TOOL), saved], env, timeout)
    if crash is not None or status != 0:
        return "ezdxf cannot read the saved drawing: " + (crash or errors.split("\n")[-1])
    found = json.loads(output)["audit_errors"]
    return f"{len(found)} audit errors, the first: {found[0]}" if found else ""


def examine(path, bin_dir, timeout, scratch, audit):
    release, binary = scan_release(path)
    folder = tempfile.mkdtemp(dir=scratch)
    # Each child its own temporary folder: the library names its exchange
    # file after the drawing's base name, which many drawings share.
    env = dict(os.environ, TMPDIR=folder)
    try:
        saved = os.path.join(folder, "saved.dxf")
        status, output, errors, crash = run_child(
            [str(bin_dir / "dxf-corpus-read"), path] + ([saved] if audit else []), env, timeout)
        if crash is None and status != 0:
            crash = f"exit status {status}: {errors}"
        if crash is not None:
            return Outcome(path, release, binary, False, "", [], False, "", "reading: " + crash)
        outcome, host_release, message = (output.split("\n", 2) + ["", ""])[:3]
        read = outcome.startswith("read")
        audited = audit_saved(saved, outcome, env, timeout) if read and audit else ""
        if read and host_release != "unknown":
            release = host_release
        reason = "" if read else message.strip() or outcome
        recoveries = recovery_lines(message, path) if read else []

        records = os.path.join(folder, "drawing.records")
        status, _output, errors, crash = run_child(
            [str(bin_dir / "dwgbridge-run"), "import", path, records], env, timeout)
        if crash is None and status not in (0, 1):
            crash = f"exit status {status}: {errors}"
        if crash is not None:
            return Outcome(path, release, binary, read, reason, recoveries, False, "",
                           "importing: " + crash)
        # What the library's GetErrorDesc said, or whatever stopped the runner.
        before, refused, after = errors.partition(" was not imported:")
        import_reason = "" if status == 0 else (after.strip() if refused else before)
        return Outcome(path, release, binary, read, reason, recoveries, status == 0, import_reason, None,
                       audited)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def kind_of(outcome):
    if outcome.crash:
        return "crashed"
    if not outcome.read:
        return "refused"
    return "recovered" if outcome.recoveries else "clean"


def reason_key(reason, path):
    """A refusal's reason without the file, line numbers and quoted values,
    so the same fault in many drawings is counted once."""
    reason = reason.split("\n")[0].replace(path, "DRAWING").removeprefix("cannot open drawing DRAWING: ")
    reason = re.sub(r"\bline \d+: ", "", reason)
    reason = re.sub(r"'[^']*'|\"[^\"]*\"", "'…'", reason)
    return re.sub(r"\b(handle|entity|object) [0-9A-Fa-f]+\b", r"\1 …", reason)


def release_label(release):
    name = RELEASE_NAMES.get(release)
    return f"{release} ({name})" if name else release


def report(outcomes, examples, out):
    kinds = ("clean", "recovered", "refused", "crashed")
    per_release = collections.defaultdict(collections.Counter)
    for outcome in outcomes:
        label = release_label(outcome.release) + (" binary" if outcome.binary else "")
        per_release[label][kind_of(outcome)] += 1
    out.write(f"# DXF corpus: {len(outcomes)} drawings\n\n## Per release\n\n")
    out.write("| release | " + " | ".join(kinds) + " |\n" + "|---" * (len(kinds) + 1) + "|\n")
    totals = collections.Counter()
    for label in sorted(per_release):
        counts = per_release[label]
        totals.update(counts)
        out.write(f"| {label} | " + " | ".join(str(counts[kind]) for kind in kinds) + " |\n")
    out.write("| all | " + " | ".join(str(totals[kind]) for kind in kinds) + " |\n")

    def listed(title, rows, key, detail):
        groups = collections.defaultdict(list)
        for outcome in rows:
            groups[key(outcome)].append(outcome)
        out.write(f"\n## {title}: {len(rows)}\n")
        for reason, members in sorted(groups.items(), key=lambda item: (-len(item[1]), item[0])):
            out.write(f"\n### {len(members)} × {reason}\n\n")
            for outcome in members[:examples]:
                out.write(f"- {outcome.path} [{release_label(outcome.release)}]\n  {detail(outcome)}\n")
            if len(members) > examples:
                out.write(f"- … and {len(members) - examples} more\n")

    def host_reason(outcome):
        return outcome.reason.split("\n")[0]

    listed("Crashes", [o for o in outcomes if o.crash], lambda o: reason_key(o.crash, o.path),
           lambda o: o.crash)
    refused = [o for o in outcomes if kind_of(o) == "refused"]
    listed("Refusals", refused, lambda o: reason_key(o.reason, o.path), host_reason)
    listed("Read by the host but not imported", [o for o in outcomes if o.read and not o.crash
                                                 and not o.import_ok],
           lambda o: reason_key(o.import_reason, o.path), lambda o: o.import_reason)
    listed("Refused by the host but imported", [o for o in refused if o.import_ok],
           lambda o: reason_key(o.reason, o.path), host_reason)
    # The library's refusal should carry the host's reason to its caller.
    listed("Refused, and the library's error text does not say why",
           [o for o in refused if not o.import_ok and not o.import_reason.strip()],
           lambda o: reason_key(o.reason, o.path), lambda o: f"error text: '{o.import_reason}'")

    listed("Saved, and ezdxf's audit of the saved drawing found errors", [o for o in outcomes if o.audit],
           lambda o: reason_key(o.audit, o.path), lambda o: o.audit)

    recoveries = collections.Counter()
    for outcome in outcomes:
        recoveries.update({re.sub(r"\d+", "N", line) for line in outcome.recoveries})
    out.write("\n## Recoveries by kind (drawings)\n\n")
    for line, count in recoveries.most_common():
        out.write(f"- {count} × {line}\n")
    if not recoveries:
        out.write("none\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--bin", type=pathlib.Path, default=DEFAULT_BIN)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--examples", type=int, default=sys.maxsize)
    parser.add_argument("--json", type=pathlib.Path)
    parser.add_argument("--audit", action="store_true")
    args = parser.parse_args()
    for program in ("dxf-corpus-read", "dwgbridge-run"):
        if not os.access(args.bin / program, os.X_OK):
            parser.error(f"{args.bin / program} is missing; build it first")
    drawings = find_drawings(args.folder)
    if not drawings:
        parser.error(f"no *.dxf below {args.folder}")

    # Inherited by every child; set before any thread starts.
    resource.setrlimit(resource.RLIMIT_AS, (CHILD_ADDRESS_SPACE, CHILD_ADDRESS_SPACE))
    with tempfile.TemporaryDirectory(prefix="dxf-corpus-") as scratch:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            outcomes = list(pool.map(lambda path: examine(path, args.bin, args.timeout, scratch, args.audit),
                                     drawings))
    report(outcomes, args.examples, sys.stdout)
    if args.json:
        args.json.write_text(json.dumps([o._asdict() for o in outcomes], indent=1) + "\n")
    failed = any(o.crash or (o.read and not o.import_ok) or o.audit for o in outcomes)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
