#!/usr/bin/env bash
# Installs every package the tool, its build and its tests need on Debian (12 or later).
# Runs apt-get only when something is missing; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev zlib1g-dev
  # The zip program's deflate (Windows builds it from Debian's source: cmake/libdeflate.cmake).
  libdeflate-dev
  zip unzip pigz p7zip-full libarchive-tools python3
  libgtest-dev libgmock-dev
  xvfb xauth openbox xdotool xclip x11-utils imagemagick desktop-file-utils
  tesseract-ocr tesseract-ocr-eng e2fsprogs mount
  clang libclang-rt-14-dev
  util-linux coreutils procps diffutils strace
  # The FUSE file system of the tests of volumes that do not answer and of the read-back, and
  # the NTFS and exFAT drivers in user space that the read-back is tried against.
  libfuse3-dev fuse3 ntfs-3g exfat-fuse exfatprogs
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 fonts-wine nsis
  # The icon files made again from their drawings (resources/make-icons.sh).
  librsvg2-bin icoutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Please run as root or install sudo." >&2; exit 1; }
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
