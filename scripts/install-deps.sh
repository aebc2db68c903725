#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or demonstrates with,
# plus any packages named as arguments (for tools outside the main build).
# Idempotent: apt-get runs only when dpkg-query finds something missing.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the deliverables link
  libwxgtk3.2-dev liblog4cplus-dev libcrypto++-dev
  # boost: process, interprocess, property_tree, dll and uuid are header-only in libboost-dev
  libboost-dev libboost-filesystem-dev libboost-program-options-dev
  libboost-locale-dev libboost-system-dev libboost-iostreams-dev
  libboost-serialization-dev
  libjsoncpp-dev libtinyxml-dev librapidxml-dev rapidjson-dev
  libminizip-dev zlib1g-dev libprotobuf-dev protobuf-compiler
  libcurl4-openssl-dev libacl1-dev libsqlite3-dev
  libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev
  # holds a header the modelling packages' headers include (NCollection_AliasedArray.hxx)
  libocct-visualization-dev
  libfreeimage-dev libtiff-dev
  # the interpreter behind the configuration's item scripts
  liblua5.4-dev
  libfreetype-dev libfontconfig-dev
  # programs the tests and demos run
  p7zip-full unzip openssl xvfb xauth python3 python3-ezdxf
  # the benchmarks' peak memory of a whole program
  time
  # a window manager and a user's mouse and keys, for the windowed program's menus
  openbox xdotool x11-utils
  # the toolbar pictures and the program's icon in the windowed back end
  adwaita-icon-theme
  # a TrueType face for the text layout tests
  fonts-dejavu-core
  # locales with a decimal comma, for tests that numbers stay locale-free
  locales-all
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
if ((EUID != 0)); then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
