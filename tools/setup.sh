#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Idempotent: when every
# package is present it only checks and returns.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo -E"; fi

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libvulkan-dev vulkan-tools vulkan-validationlayers glslc
  libglfw3-dev libx11-dev
  libtinygltf-dev nlohmann-json3-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool imagemagick
  libmp3lame-dev zlib1g-dev libopenexr-dev
  ffmpeg libimgui-dev
  slurmctld slurmd slurm-client munge
)
BACKPORT_PACKAGES=(mesa-vulkan-drivers)
MINIAUDIO_HEADER=/usr/include/miniaudio.h

missing=()
for p in "${PACKAGES[@]}" "${BACKPORT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The release's Mesa 22 has no ray queries in lavapipe; the backport (25.x) has.
mesa_ok=false
if dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null | grep -qE '^(2[4-9]|[3-9][0-9])\.'; then
  mesa_ok=true
fi

if [ ${#missing[@]} -gt 0 ] || [ "$mesa_ok" = false ]; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  if [ "$codename" = bookworm ] && ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "deb http://deb.debian.org/debian bookworm-backports main" | $SUDO tee /etc/apt/sources.list.d/lumenvale-backports.list >/dev/null
  fi
  $SUDO apt-get update -qq
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
  if [ "$codename" = bookworm ]; then
    $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports \
      mesa-vulkan-drivers libgl1-mesa-dri libegl-mesa0 libglx-mesa0 libgbm1 >/dev/null
  else
    $SUDO apt-get install -y -qq --no-install-recommends mesa-vulkan-drivers >/dev/null
  fi
fi

# miniaudio is header-only and packaged only from Debian 13 on. Fetch that one package
# through a private apt state so Debian 13 never enters the system's sources.
if [ ! -f "$MINIAUDIO_HEADER" ]; then
  if apt-cache show libminiaudio-dev >/dev/null 2>&1; then
    $SUDO apt-get install -y -qq libminiaudio-dev >/dev/null
  else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/lists/partial" "$work/archives/partial"
    echo "deb http://deb.debian.org/debian trixie main" > "$work/sources.list"
    opts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$work/lists" -o Dir::Cache::Archives="$work/archives"
          -o APT::Get::List-Cleanup=0 -o Acquire::Languages=none)
    $SUDO apt-get "${opts[@]}" update -qq
    (cd "$work" && $SUDO apt-get "${opts[@]}" download libminiaudio-dev)
    $SUDO dpkg -i "$work"/libminiaudio-dev_*.deb >/dev/null
  fi
fi
test -f "$MINIAUDIO_HEADER" || { echo "miniaudio header missing after set-up" >&2; exit 1; }
# The importer runs glTF-Transform on Node.js; Debian's own nodejs serves where none is installed.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
bash "$(dirname "${BASH_SOURCE[0]}")/import/setup-node.sh"
