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
  # The FAT volume of the test of the file-size limit a stick's file system sets.
  dosfstools
  clang libclang-rt-14-dev
  util-linux coreutils procps diffutils strace
  # The FUSE file system of the tests of volumes that do not answer and of the read-back, and
  # the NTFS and exFAT drivers in user space that the read-back is tried against.
  libfuse3-dev fuse3 ntfs-3g exfat-fuse exfatprogs
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 fonts-wine nsis
  # The 32-bit Windows programs, and Wine's 32-bit part that runs their tests (a package of the
  # i386 architecture, added below).
  g++-mingw-w64-i686-posix wine32:i386
  # The icon files made again from their drawings (resources/make-icons.sh).
  librsvg2-bin icoutils
  # Code signing of the Windows programs and the installer, and the certificate of its test.
  osslsigncode openssl
)

# A command as root: through sudo when not run as root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "Please run as root or install sudo." >&2
    exit 1
  fi
}
updated=false
update() {
  if ! $updated; then
    as_root apt-get update -qq
    updated=true
  fi
}

# Packages of another architecture (wine32:i386) need it added first.
for p in "${packages[@]}"; do
  case $p in
  *:*)
    arch=${p#*:}
    if [ "$arch" != "$(dpkg --print-architecture)" ] &&
      ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      echo "Adding the architecture $arch"
      as_root dpkg --add-architecture "$arch"
    fi
    ;;
  esac
done

# The sources of what the Windows build compiles itself (libdeflate, which Debian builds for
# Linux only: cmake/libdeflate.cmake takes it with `apt-get source`). A machine whose package
# sources list no source packages gets them for the same archives and suites as its binary
# packages, in a file of its own beside them.
source_entries() {
  local f
  # The one-line form: each "deb" line again as "deb-src".
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$tavrin_list" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
  done
}
source_stanzas() {
  local f
  # The deb822 form: each enabled stanza of type deb again with the type deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$tavrin_sources" ] || continue
    awk 'BEGIN { RS = "" }
      {
        n = split($0, line, "\n"); out = ""; deb = 0; off = 0
        for (i = 1; i <= n; i++) {
          l = line[i]
          if (l ~ /^#/) continue
          if (tolower(l) ~ /^types:/) {
            t = " " substr(l, index(l, ":") + 1) " "
            gsub(/[ \t]+/, " ", t)
            deb = index(t, " deb ") > 0
            l = "Types: deb-src"
          } else if (tolower(l) ~ /^enabled:[ \t]*no/) {
            off = 1
          }
          out = out l "\n"
        }
        if (deb && !off) printf "%s\n", out
      }' "$f"
  done
}
tavrin_list=/etc/apt/sources.list.d/tavrin-deb-src.list
tavrin_sources=/etc/apt/sources.list.d/tavrin-deb-src.sources
if ! apt-get indextargets --no-release-info --format '$(CREATED_BY)' | grep -qx Sources; then
  echo "Adding the source packages of the configured package sources (deb-src)"
  entries=$(source_entries)
  stanzas=$(source_stanzas)
  if [ -z "$entries$stanzas" ]; then
    echo "No package source of type deb is configured: cannot add deb-src entries." >&2
    exit 1
  fi
  header="# Source packages of the same archives and suites as the binary ones (scripts/setup-debian.sh)."
  [ -z "$entries" ] || printf '%s\n%s\n' "$header" "$entries" | as_root tee "$tavrin_list" >/dev/null
  [ -z "$stanzas" ] || printf '%s\n%s\n' "$header" "$stanzas" | as_root tee "$tavrin_sources" >/dev/null
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Lists read before the deb-src entries were added have no source packages yet.
if ! apt-cache showsrc --only-source libdeflate 2>/dev/null | grep -q '^Package:'; then
  as_root apt-get update -qq
fi
