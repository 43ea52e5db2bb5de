#!/usr/bin/env bash
# Remakes the two coastline grids of the ADR work area from GMT's GSHHG
# shorelines (high resolution). Both are committed; this needs GMT only when
# they are to be made again.
#   ADR_prx.asc      the proximity grid prx_prep converts: the map's 160 x 120
#                    cells of 0.05 degrees from 12 E, 40 N; distance to the
#                    coast in degrees, 0 on land and coast cells.
#   ADR_land_2m.asc  land (1) and sea (0) on 2-arc-minute cells from 11 E, 39 N
#                    to 21 E, 47 N, the relief file's own cells: the synthetic
#                    depths and samples follow this coastline.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
command -v gmt >/dev/null || { echo "make_coast_grids: GMT is not installed (apt-get install gmt gmt-gshhg)" >&2; exit 1; }

"$tools/make_proximity_grid.sh" --settings "$here/_ADR_ZUV.SET" --resolution h --out "$here/ADR_prx.asc"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GMT_SESSION_NAME=adr$$ GMT_TMPDIR=$tmp
# Pixel registration: each value belongs to a 2' cell, centres at odd minutes.
gmt grdlandmask -R11/21/39/47 -I2m -r -Dh -N0/1/0/1/0 -G"$tmp/land.nc"
gmt grd2xyz "$tmp/land.nc" -ZTLa > "$tmp/land.txt"
{
  printf 'ncols         300\r\nnrows         240\r\nxllcorner     11\r\nyllcorner     39\r\n'
  printf 'cellsize      0.0333333333333\r\nNODATA_value  -9999\r\n'
  awk '{ printf "%d ", $1; if (NR % 300 == 0) printf "\r\n" }' "$tmp/land.txt"
} > "$here/ADR_land_2m.asc"
echo "make_coast_grids: wrote $here/ADR_prx.asc and $here/ADR_land_2m.asc"
