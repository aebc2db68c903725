#!/usr/bin/env bash
# ./run.sh                    installs what is missing, builds, runs the shipped samples
# ./run.sh costra [args]      runs Costra on the shipped sample configuration
# ./run.sh <program> [args]   runs one built program
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
build_dir=$(scripts/build.sh)

if (($# > 0)) && [[ $1 == costra ]]; then
  shift
  exec scripts/run-costra.sh "$build_dir" "$@"
fi
if (($# > 0)); then
  program="$build_dir/bin/$1"
  shift
  if [[ ! -x "$program" ]]; then
    echo "run.sh: no built program named ${program##*/}; built programs: $(ls "$build_dir/bin" | tr '\n' ' ')" >&2
    exit 2
  fi
  exec "$program" "$@"
fi

# The Setup sample: a silent run from the sample media folder the build made,
# on a machine of its own under build/samples/run (scripts/sample-machine.sh).
# shellcheck source=scripts/sample-machine.sh
source scripts/sample-machine.sh
samples="$PWD/$build_dir/samples"
run="$samples/run"
sample_machine "$samples" "$run"
log="$XDG_DATA_HOME/Norvane/TARN/Setup.log"

echo "run.sh: $samples/media/Setup --silent" >&2
status=0
"$samples/media/Setup" --silent || status=$?

setup_failed=0
if [[ -f "$NVCHILD_RECORD" ]]; then
  echo "Installer engine arguments:"
  /usr/bin/python3 -c 'import json, sys
for argument in json.load(open(sys.argv[1]))["argv"][1:]:
    print("  " + argument)' "$NVCHILD_RECORD"
else
  echo "run.sh: Setup did not start the installer engine (no $NVCHILD_RECORD)" >&2
  setup_failed=1
fi
echo "Setup exit code: $status"
if [[ -f "$log" ]]; then
  grep -h "Bootstrap exit code:" "$log" | tail -n 1 || true
  echo "Log file: $log"
else
  echo "run.sh: Setup wrote no log file ($log)" >&2
  setup_failed=1
fi
((status == 0)) || setup_failed=1

sample=samples/reportlens/error-report.rawdata
echo "run.sh: reportlens $sample" >&2
"$build_dir/bin/reportlens" "$sample"

# The drawing sample: the exchange record file the build made from
# samples/dwgbridge/duct-layout.json, exported through dwgbridge to a DXF
# drawing of release 2018, its pages listed through the library, and the
# drawing read back by ezdxf (the outside judge) with its audit.
drawing="$run/duct-layout.dxf"
echo "run.sh: dwgbridge-run export $samples/dwgbridge/duct-layout.records $drawing 2018" >&2
drawing_failed=0
"$build_dir/bin/dwgbridge-run" export "$samples/dwgbridge/duct-layout.records" "$drawing" 2018 || drawing_failed=1
if ((!drawing_failed)); then
  "$build_dir/bin/dwgbridge-run" pages "$drawing" || drawing_failed=1
  /usr/bin/python3 tools/dxf_audit/dxf_audit.py "$drawing" | /usr/bin/python3 -c 'import json, sys
drawing = json.load(sys.stdin)
print("Drawing %s: %d entities in model space, layers %s, audit errors %d" % (
    drawing["acadver"], len(drawing["modelspace"]),
    ", ".join(layer["name"] for layer in drawing["layers"]), len(drawing["audit_errors"])))
sys.exit(1 if drawing["audit_errors"] else 0)' || drawing_failed=1
fi

# The import sample: a plant room drawn by another program (walls, ducts,
# grilles as scaled blocks, two duct connectors, a note, a dimension, an air
# handling unit as a 3D solid and a layout sheet), imported through dwgbridge into an exchange record file,
# which the independent record reader summarises.
imported="$run/plant-room.records"
echo "run.sh: dwgbridge-run import samples/dwgbridge/plant-room.dxf $imported" >&2
"$build_dir/bin/dwgbridge-run" import samples/dwgbridge/plant-room.dxf "$imported" || drawing_failed=1
if [[ -f "$imported" ]]; then
  /usr/bin/python3 dwgbridge/tests/exchange_records.py read "$imported" | /usr/bin/python3 -c 'import collections, json, sys
records = json.load(sys.stdin)
kinds = collections.Counter(record["type"] for record in records)
pages = [record["name"] for record in records if record["type"] == "Page"]
print("Records: " + ", ".join("%d %s" % (count, kind) for kind, count in sorted(kinds.items())))
print("Pages: " + ", ".join(pages))
for node in (record for record in records if record["type"] == "CadNode"):
    print("Connector: shape %d, %g x %g at (%g, %g)" % (node["shape"], node["width"], node["depth"],
                                                        node["origin"][0], node["origin"][1]))
sys.exit(0 if kinds["CadNode"] == 2 and len(pages) == 3 else 1)' || drawing_failed=1
fi

# The application shell on its sample configuration, headless: it starts,
# opens the sample job, shows its main frame as text and closes.
costra_failed=0
NORVANE_UI=headless scripts/run-costra.sh "$build_dir" || costra_failed=1

if ((drawing_failed)); then
  echo "run.sh: the drawing sample failed" >&2
fi
if ((costra_failed)); then
  echo "run.sh: the Costra sample failed" >&2
fi
if ((setup_failed)); then
  echo "run.sh: the Setup sample failed" >&2
fi
((!setup_failed && !drawing_failed && !costra_failed))
