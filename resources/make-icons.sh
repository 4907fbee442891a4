#!/usr/bin/env bash
# Makes the program's icon files from their sources; run it after changing a source, and commit
# what it writes. The 16-pixel image is the window's own small picture (tavrin_icon16.xpm), the
# 32-pixel one is drawn by hand (tavrinbackup-32.xpm), and the larger ones are drawn from
# tavrinbackup.svg. Writes tavrinbackup-16/32/48/256.png (the menu icon on Linux) and
# tavrinbackup.ico (the installer, the uninstaller, the Start-menu entry and the entry in the
# system's list of programs on Windows), and tavrinbackup-wizard.bmp, the picture of the
# installer's first and last pages. Needs rsvg-convert (librsvg2-bin), ImageMagick's
# convert and icotool (icoutils).
set -euo pipefail
cd "$(dirname "$0")"
for tool in rsvg-convert convert icotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
png() { convert "$1" -strip -define png:exclude-chunks=date,time "PNG32:$2"; }
png tavrin_icon16.xpm tavrinbackup-16.png
png tavrinbackup-32.xpm tavrinbackup-32.png
for size in 48 256; do
  rsvg-convert -w "$size" -h "$size" tavrinbackup.svg -o "tavrinbackup-$size.png.tmp"
  png "tavrinbackup-$size.png.tmp" "tavrinbackup-$size.png"
  rm "tavrinbackup-$size.png.tmp"
done
# The small images as bitmaps with an alpha channel, the 256-pixel one as PNG, as Windows keeps
# them.
icotool -c -o tavrinbackup.ico tavrinbackup-16.png tavrinbackup-32.png tavrinbackup-48.png \
  --raw=tavrinbackup-256.png
# The installer's pages: the 256-pixel image at half its size on a light blue ground, in the
# page's picture size of 164 x 314 pixels.
convert -size 164x314 gradient:'#FFFFFF-#B8C8F0' \
  \( tavrinbackup-256.png -resize 128x128 \) -geometry +18+64 -composite \
  -type TrueColor BMP3:tavrinbackup-wizard.bmp
