#!/bin/sh
# Fetches real DXF drawings made by other programs from Debian's packages, for
# the drawing corpus (dxf_corpus.py). The packages are downloaded, never
# installed, and unpacked below CACHE (default ~/.cache/norvane-dxf-corpus):
#
#   tools/dxf_corpus/fetch-debian-drawings.sh [CACHE]
#
# Then: tools/dxf_corpus/dxf_corpus.py CACHE/drawings
# Nothing fetched is committed: the drawings stay under their own licences.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/norvane-dxf-corpus}

# Packages whose files hold DXF drawings written by other programs: a parts
# library of symbols and hatch patterns (2000, 2007), test and example
# drawings of a solid modeller, drawings of a finite-element program,
# drawing templates of a parametric modeller, test models of an import
# library, and the samples of a visualization system, of a flight simulator
# and of a GUI toolkit. About 85 MB downloaded.
# Needs Debian's python3-ezdxf for the binary copies.
packages="librecad-data openscad openscad-testing-data z88-data freecad-common
assimp-testmodels dxsamples acm wx3.2-examples"

mkdir -p "$cache/debs" "$cache/drawings"
cd "$cache/debs"
for package in $packages; do
  if ! ls "${package}"_*.deb >/dev/null 2>&1; then
    apt-get download "$package"
  fi
done
for deb in *.deb; do
  package=${deb%%_*}
  target="$cache/drawings/$package"
  [ -d "$target" ] && continue
  dpkg-deb -x "$deb" "$target.part"
  mv "$target.part" "$target"
done

# Some drawings ship compressed; the corpus reads only plain ones.
find "$cache/drawings" -iname '*.dxf.gz' -type f | while IFS= read -r packed; do
  plain=${packed%.gz}
  [ -e "$plain" ] || gzip -dc "$packed" >"$plain"
done
# No package ships binary DXF: ezdxf writes binary copies of a few drawings.
if [ ! -d "$cache/drawings/ezdxf-binary" ]; then
  /usr/bin/python3 "$here/make_binary_copies.py" "$cache/drawings" "$cache/drawings/ezdxf-binary.part" 4
  mv "$cache/drawings/ezdxf-binary.part" "$cache/drawings/ezdxf-binary"
fi
echo "$(find "$cache/drawings" -iname '*.dxf' -type f | wc -l) drawings in $cache/drawings"
