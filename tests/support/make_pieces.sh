#!/usr/bin/env bash
# Makes the 32,767 empty pieces "t Disk 1" to "t Disk 32767" of the join's largest case in a
# folder of their own, for the Windows tests: a program under Wine takes minutes to make that
# many files in one folder, a shell here a moment.
# Usage: make_pieces.sh <folder>
set -euo pipefail
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
for n in $(seq 1 32767); do : >"t Disk $n"; done
