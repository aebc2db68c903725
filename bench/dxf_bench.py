"""Times ezdxf reading a DXF drawing, for comparison with the CAD host's reader.

Usage: /usr/bin/python3 dxf_bench.py FILE
Prints one tab-separated line as dxf_bench does: name, model-space entities,
"entities", seconds, peak resident KiB before the read (the interpreter and
ezdxf loaded) and after it.
"""
import resource
import sys
import time

import ezdxf


def peak_resident_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB on Linux


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} FILE", file=sys.stderr)
        return 2
    start_kib = peak_resident_kib()
    start = time.perf_counter()
    doc = ezdxf.readfile(argv[1])
    entities = len(doc.modelspace())
    seconds = time.perf_counter() - start
    print(f"ezdxf readfile\t{entities}\tentities\t{seconds:.6f}\t{start_kib}\t{peak_resident_kib()}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
