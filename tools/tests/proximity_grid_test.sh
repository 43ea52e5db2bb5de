#!/usr/bin/env bash
# proximity_grid against the LDISTG script (tools/make_proximity_grid.sh) on
# the demo area at 0.2 degrees, a box of the New York Bight and the Gulf of
# Trieste: the same header, the same land and coast cells, and every
# distance within 0.002 degrees. Then land polygons of a Shapefile in
# another coordinate system: the square island's cells and the cells its
# shore crosses are 0, a cell beside it holds its distance along the
# ellipsoid; prx_prep reads the grid into one record per cell.
# Usage: proximity_grid_test.sh SOURCE_DIR PROXIMITY_GRID PRX_PREP
set -euo pipefail
src=$1 tool=$2 prx=$3
command -v gmt >/dev/null || { echo "GMT is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# values FILE: the grid's values, one a line.
values() { tail -n +7 "$1" | tr -d '\r' | tr -s ' ' '\n' | grep .; }

while read -r name res box; do
  # shellcheck disable=SC2086
  bash "$src/tools/make_proximity_grid.sh" $box --resolution "$res" --out "$tmp/$name.ldistg.asc" > /dev/null
  # shellcheck disable=SC2086
  "$tool" $box --resolution "$res" --out "$tmp/$name.asc" > "$tmp/$name.log" || { cat "$tmp/$name.log"; fail "$name: proximity_grid"; }
  cmp -s <(head -6 "$tmp/$name.ldistg.asc") <(head -6 "$tmp/$name.asc") || fail "$name: headers differ"
  report=$(paste <(values "$tmp/$name.ldistg.asc") <(values "$tmp/$name.asc") | awk '
    { d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d; if (($1 > 0) != ($2 > 0)) z++; if ($2 > 0) s++ }
    END { printf "%d %d %d %.4f", NR, s, z, m }')
  read -r n sea differ largest <<< "$report"
  echo "proximity_grid: $name: $n cells, $sea at sea, $differ land or coast cells differing, largest difference $largest degrees"
  [ "$differ" -eq 0 ] || fail "$name: $differ cells land in one grid and sea in the other"
  [ "$sea" -gt 0 ] || fail "$name: no sea cell"
  awk -v m="$largest" 'BEGIN { exit !(m <= 0.002) }' || fail "$name: largest difference $largest degrees"
done <<'EOF'
adr h --lonmn 12 --latmn 40 --cols 40 --rows 30 --cell 0.2
nyb h --lonmn -74.5 --latmn 39.5 --cols 25 --rows 15 --cell 0.1
trs i --lonmn 13.10 --latmn 45.20 --cols 8 --rows 6 --cell 0.100000
EOF

# A square island from 0.02 to 1.02 degrees east and north, as a Shapefile
# in Web Mercator.
cat > "$tmp/island.geojson" <<'EOF'
{"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {},
 "geometry": {"type": "Polygon", "coordinates": [[[0.02, 0.02], [1.02, 0.02], [1.02, 1.02], [0.02, 1.02], [0.02, 0.02]]]}}]}
EOF
ogr2ogr -f "ESRI Shapefile" -s_srs EPSG:4326 -t_srs EPSG:3857 -segmentize 1000 "$tmp/island.shp" "$tmp/island.geojson"
"$tool" --coast "$tmp/island.shp" --lonmn -1 --latmn -1 --cols 30 --rows 30 --cell 0.1 --out "$tmp/ISL_prx.asc" > /dev/null
# Cells with centres from 0.05 to 1.05 are on the island or crossed by its shore.
zeros=$(values "$tmp/ISL_prx.asc" | awk '$1 == 0' | wc -l)
[ "$zeros" -eq 121 ] || fail "island: $zeros land or coast cells, not 121"
# The cell centred at 1.55 E, 0.55 N: 0.53 degrees of longitude east of the
# shore, at the equatorial radius of WGS 84, in degrees of 109.92 km.
got=$(sed -n "$((7 + 14))p" "$tmp/ISL_prx.asc" | tr -d '\r' | awk '{ print $26 }')
awk -v g="$got" 'BEGIN { r = atan2(0, -1) / 180; a = 0.53 * r; la = 0.55 * r
  want = atan2(sin(a) * cos(la), sqrt(1 - (sin(a) * cos(la)) ^ 2)) * 6378.137 / 109.92
  if (g - want > 0.0005 || want - g > 0.0005) { print "island: " g " degrees, expected " want; exit 1 } }' || fail "island distance"
# prx_prep turns it into 900 records of 8 characters.
drive="$tmp/drive"
mkdir -p "$drive/Thalvora/_mv4/_Interp"
cp "$tmp/ISL_prx.asc" "$drive/Thalvora/_mv4/_Interp/"
printf 'ISL\n\n' | (cd "$drive" && MV4_DRIVE_C="$drive" MV4_PAUSE_SECONDS=0 "$prx") > "$tmp/prx.log"
[ "$(stat -c %s "$drive/Thalvora/_mv4/_Interp/_ISL_prx.tmp")" -eq $((900 * 8)) ] || fail "the table of the island grid"
# A mistake in the command line is said on one line with the usage.
if "$tool" --lonmn x --latmn 0 --cols 1 --rows 1 --cell 1 --out "$tmp/x.asc" 2> "$tmp/err"; then fail "a bad --lonmn was taken"; fi
head -1 "$tmp/err" | grep -q "^proximity_grid: --lonmn must be a number, not 'x'$" || fail "message: $(head -1 "$tmp/err")"
echo "proximity_grid: land polygons, the table and a bad argument as expected"
