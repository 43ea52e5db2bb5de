#!/usr/bin/env bash
# samples_to_wwd and export_grids end to end on the demo work area. The
# demo's point file, rewritten as a semicolon CSV with decimal commas and
# quoted fields, as a GeoPackage and as a Shapefile, goes back through
# samples_to_wwd; each result, run through the interpolator, gives grids
# byte for byte those of the point file itself. Bad rows are dropped with a
# message naming the file, row and column. The run's grids are exported and
# read back by gdalinfo with their coordinate system, nodata and metadata,
# holding the values of the ESRI ASCII grids.
# Usage: samples_export_test.sh SOURCE_DIR MV4_DEZU PRX_PREP DEMO_SYNTH SAMPLES_TO_WWD EXPORT_GRIDS
set -euo pipefail
src=$1 interp=$2 prx=$3 synth=$4 s2w=$5 export=$6
command -v ogr2ogr >/dev/null || { echo "ogr2ogr (gdal-bin) is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export MV4_PAUSE_SECONDS=0

# The demo's inputs, with 600 stations to keep the runs short.
ref="$tmp/ref"
mkdir -p "$ref/Thalvora/_mv4/_Interp" "$ref/Thalvora/_mv4/_Bathy/_Etopo2"
refw="$ref/Thalvora/_mv4/_Interp"
cp "$src/demo/ADR/_ADR_ZUV.SET" "$src/demo/ADR/ADR_prx.asc" "$refw/"
"$synth" --land "$src/demo/ADR/ADR_land_2m.asc" --relief "$ref/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab" \
  --samples "$refw/ADR_WWD.txt" --stations 600 > /dev/null
(cd "$ref" && printf 'ADR\n\n' | MV4_DRIVE_C="$ref" "$prx" > /dev/null)

# run_interp DRIVE: the interpolator on parameter 13 in DRIVE, sharing the
# reference's relief file and proximity table.
run_interp() {
  local d=$1 w=$1/Thalvora/_mv4/_Interp
  if [ "$d" != "$ref" ]; then
    mkdir -p "$w" "$d/Thalvora/_mv4/_Bathy/_Etopo2"
    ln -sf "$ref/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab" "$d/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab"
    cp "$refw/_ADR_ZUV.SET" "$refw/_ADR_prx.tmp" "$w/"
  fi
  (cd "$d" && printf 'ADR\n13\n' | MV4_DRIVE_C="$d" "$interp" > "$d/console.log" 2>&1) ||
    { tail -5 "$d/console.log"; fail "mv4_DEZu failed in $d"; }
}
run_interp "$ref"

# The point file as a spreadsheet would export it: semicolons, decimal
# commas, the text columns quoted, one of them holding a semicolon.
tr -d '\r' < "$refw/ADR_WWD.txt" | awk -F, -v OFS=';' '
  NR == 1 { $1 = $1; print; next }
  { for (i = 1; i <= NF; i++) {
      if (i >= 6 && i <= 11) $i = "\"" $i (i == 6 ? "; st" : "") "\""
      else gsub(/\./, ",", $i)
    }
    print }' > "$tmp/samples.csv"
grep -q '^[-0-9]*,[0-9]*;' "$tmp/samples.csv" || fail "the CSV has no decimal commas: $(sed -n 2p "$tmp/samples.csv")"
# The GeoPackage has typed columns, with no value where the file has "-".
tr -d '\r' < "$refw/ADR_WWD.txt" | sed -e 's/^-,/,/' -e ':a' -e 's/,-,/,,/g' -e 'ta' -e 's/,-$/,/' > "$tmp/plain.csv"
ogr2ogr -f GPKG "$tmp/samples.gpkg" "$tmp/plain.csv" -oo AUTODETECT_TYPE=YES -oo EMPTY_STRING_AS_NULL=YES \
  -oo X_POSSIBLE_NAMES=Longitude -oo Y_POSSIBLE_NAMES=Latitude -a_srs EPSG:4326 -nln samples
# The Shapefile keeps only the geometry for the position, and its field
# names are cut to 10 characters.
ogr2ogr -f "ESRI Shapefile" "$tmp/samples.shp" "$tmp/samples.gpkg" -sql \
  'SELECT geom, WaterDepth, SmplTop, SmplBot, DSCodes, Sand FROM samples' 2> /dev/null

check_same() {  # NAME DRIVE: the four result files equal the reference run's
  local f
  for f in ADR_SND_.asc ADR_SNDu.asc ADR_ITPb.asc ADR_SND_.txt; do
    cmp -s "$refw/$f" "$2/Thalvora/_mv4/_Interp/$f" || fail "$1: $f differs from the reference run's"
  done
  echo "samples_to_wwd: $1 gives the reference grids"
}
for kind in csv gpkg shp; do
  d="$tmp/$kind"
  mkdir -p "$d/Thalvora/_mv4/_Interp"
  extra=()
  [ "$kind" = csv ] && extra=(--decimal-comma)
  [ "$kind" = shp ] && extra=(--param 13=Sand)
  "$s2w" "$tmp/samples.$kind" "$d/Thalvora/_mv4/_Interp/ADR_WWD.txt" "${extra[@]}" > "$tmp/$kind.log" 2>&1 ||
    { cat "$tmp/$kind.log"; fail "samples_to_wwd on $kind"; }
  grep -q 'ADR_WWD.txt: 600 rows written, 0 dropped$' "$tmp/$kind.log" || fail "$kind: $(cat "$tmp/$kind.log")"
  run_interp "$d"
  check_same "$kind" "$d"
done
# The CSV's quoted semicolon stays in its text column.
sed -n 2p "$tmp/csv/Thalvora/_mv4/_Interp/ADR_WWD.txt" | tr -d '\r' | awk -F, 'NF != 30 || $6 !~ /; st$/ { exit 1 }' ||
  fail "CSV text column: $(sed -n 2p "$tmp/csv/Thalvora/_mv4/_Interp/ADR_WWD.txt")"

# Rows that cannot be written: each named by file, row and column, counted
# by reason; numbers the text parsing would misread are written plainly.
printf 'lat,lon,top,bot,sand,mud\r\n45.5,13.25,0,0.1,1e1,-0\r\nnorth,13.3,0,0.1,5,1\r\n,13.3,0,0.1,5,1\r\n45.6,13.4,0,0.1,n/a,1\r\n95,13.4,0,0.1,5,1\r\n45.7,13.5,0,0.1,-99,0.000012345\r\n' > "$tmp/bad.csv"
rc=0
"$s2w" "$tmp/bad.csv" "$tmp/bad_WWD.txt" --param 14=mud > "$tmp/bad.out" 2> "$tmp/bad.err" || rc=$?
[ "$rc" -eq 0 ] || fail "bad rows: status $rc"
expected_err="samples_to_wwd: $tmp/bad.csv: row 2, column lat: position 'north' is not a number (row dropped)
samples_to_wwd: $tmp/bad.csv: row 3: no position (row dropped)
samples_to_wwd: $tmp/bad.csv: row 4, column sand: value 'n/a' is not a number (row dropped)"
[ "$(head -3 "$tmp/bad.err")" = "$expected_err" ] || fail "messages:"$'\n'"$(cat "$tmp/bad.err")"
grep -q 'row 5, column lat: position 95.000000, 13.400000 is not a latitude and longitude' "$tmp/bad.err" || fail "range: $(cat "$tmp/bad.err")"
grep -q 'bad_WWD.txt: 2 rows written, 4 dropped (1 no position, 1 position not a number, 1 position out of range, 1 value not a number)$' "$tmp/bad.out" ||
  fail "counts: $(cat "$tmp/bad.out")"
body=$(tail -n +2 "$tmp/bad_WWD.txt" | tr -d '\r' | cut -d, -f1,2,4,5,11,13,14)
[ "$body" = $'45.5,13.25,0,0.1,,10,0\n45.7,13.5,0,0.1,,-,0.000012345' ] || fail "written rows:"$'\n'"$body"
# No row at all: status 1, the output left alone.
printf 'lat,lon,sand\r\nx,y,1\r\n' > "$tmp/none.csv"
echo keep > "$tmp/none_WWD.txt"
if "$s2w" "$tmp/none.csv" "$tmp/none_WWD.txt" > /dev/null 2>&1; then fail "a source without a good row ended with status 0"; fi
[ "$(cat "$tmp/none_WWD.txt")" = keep ] || fail "a failed conversion changed its output"
echo "samples_to_wwd: bad rows named and counted"
# A number the text parsing cannot read back exactly (its running number
# is rounded after every digit) is written as the nearest it reads, and counted.
printf 'lat,lon,sand\n26.9000941,13.25,5\n' > "$tmp/near.csv"
"$s2w" "$tmp/near.csv" "$tmp/near_WWD.txt" > "$tmp/near.out"
[ "$(sed -n 2p "$tmp/near_WWD.txt" | cut -d, -f1)" = 26.900095 ] || fail "nearest number: $(sed -n 2p "$tmp/near_WWD.txt")"
grep -q '^samples_to_wwd: 1 numbers written as the nearest the interpolator reads back' "$tmp/near.out" || fail "$(cat "$tmp/near.out")"
# Positions from point geometries in another coordinate system (UTM 33N)
# come back as latitude and longitude.
printf 'Latitude,Longitude,Sand\n45.5,13.25,40\n-0.5,-0.25,2\n' > "$tmp/pos.csv"
ogr2ogr -f GPKG "$tmp/utm.gpkg" "$tmp/pos.csv" -oo X_POSSIBLE_NAMES=Longitude -oo Y_POSSIBLE_NAMES=Latitude \
  -oo KEEP_GEOM_COLUMNS=NO -s_srs EPSG:4326 -t_srs EPSG:32633
"$s2w" "$tmp/utm.gpkg" "$tmp/utm_WWD.txt" > /dev/null
got=$(tail -n +2 "$tmp/utm_WWD.txt" | tr -d '\r' | cut -d, -f1,2,13)
[ "$got" = $'45.5,13.25,40\n-0.5,-0.25,2' ] || fail "positions from UTM points:"$'\n'"$got"

# Exports of the reference run, read back by GDAL.
"$export" --work "$refw" --project ADR --param 13 --out "$tmp/exports" > "$tmp/export.log" || { cat "$tmp/export.log"; fail "export_grids"; }
points=$(($(wc -l < "$refw/ADR_SND_.txt") - 1))
grep -q "ADR_SND_points.gpkg: $points points" "$tmp/export.log" || fail "export log: $(cat "$tmp/export.log")"
for g in ADR_SND_value:-99:Sand:% ADR_SNDu_uncertainty:-99:"Sand total uncertainty":% ADR_ITPb_terrain:9999:"Terrain depth":m; do
  IFS=: read -r stem nodata name unit <<< "$g"
  case $stem in ADR_SND_value) asc=ADR_SND_.asc ;; ADR_SNDu_uncertainty) asc=ADR_SNDu.asc ;; *) asc=ADR_ITPb.asc ;; esac
  for ext in tif nc; do
    f="$tmp/exports/$stem.$ext"
    info=$(gdalinfo "$f")
    grep -q 'ID\["EPSG",4326\]\]' <<< "$info" || fail "$f: no EPSG:4326"
    grep -q "NoData Value=$nodata\$" <<< "$info" || fail "$f: nodata: $(grep NoData <<< "$info")"
    grep -q "long_name=$name\$" <<< "$info" || fail "$f: no long_name=$name"
    grep -q "units=$unit\$" <<< "$info" || fail "$f: no units=$unit"
    grep -q 'Size is 160, 120' <<< "$info" || fail "$f: $(grep Size <<< "$info")"
    [ "$ext" = tif ] && { grep -q 'LAYOUT=COG' <<< "$info" || fail "$f is not a Cloud-Optimized GeoTIFF"; }
    [ "$ext" = nc ] && { grep -q 'NC_GLOBAL#Conventions=CF-1.8' <<< "$info" || fail "$f: not CF-1.8"; }
    # The same values, cell by cell, as the run's grid.
    gdal_translate -q -of AAIGrid "$f" "$tmp/back.asc"
    paste <(tail -n +7 "$refw/$asc" | tr -d '\r') <(tail -n +7 "$tmp/back.asc" | tr -s ' ' '\n' | grep .) |
      awk -v f="$f" '{ d = $1 - $2; if (d > 0.001 || d < -0.001) { print f ": cell " NR " holds " $2 ", the grid " $1; bad = 1; exit } }
        END { if (!bad && NR != 19200) { print f ": " NR " cells"; bad = 1 } exit bad }' || fail "values of $f"
  done
done
ogrinfo -so "$tmp/exports/ADR_SND_points.gpkg" ADR_SND_points | grep -q "Feature Count: $points\$" || fail "GeoPackage layer"
nulls=$(ogrinfo -q -sql 'SELECT COUNT(*) AS n FROM ADR_SND_points WHERE cellVAL IS NULL' "$tmp/exports/ADR_SND_points.gpkg" | awk '/n \(Integer/ { print $NF }')
listed=$(tail -n +2 "$refw/ADR_SND_.txt" | awk -F, '$3 + 0 == -99' | wc -l)
[ "$nulls" = "$listed" ] || fail "GeoPackage: $nulls null values for $listed cells of -99 in the listing"
echo "export_grids: COG, NetCDF and GeoPackage read back with their CRS, nodata, metadata and values"
# A missing grid or a bad listing line: status 1 and one line naming it.
rc=0
"$export" --work "$refw" --project XYZ --param 13 --out "$tmp/none" > /dev/null 2> "$tmp/err" || rc=$?
[ "$rc" -eq 1 ] && grep -q "^export_grids: $refw/XYZ_SND_.asc: " "$tmp/err" || fail "missing grid: status $rc, $(cat "$tmp/err")"
mkdir -p "$tmp/badw"
cp "$refw"/ADR_SND_.asc "$refw"/ADR_SNDu.asc "$refw"/ADR_ITPb.asc "$tmp/badw/"
sed '3s/.*/  40.125,  abc, 45.37, 12.50/' "$refw/ADR_SND_.txt" > "$tmp/badw/ADR_SND_.txt"
rc=0
"$export" --work "$tmp/badw" --project ADR --param 13 --out "$tmp/badx" --formats gpkg > /dev/null 2> "$tmp/err" || rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$tmp/err")" = "export_grids: $tmp/badw/ADR_SND_.txt: line 3, field cellLON: not a number" ] ||
  fail "bad listing line: status $rc, $(cat "$tmp/err")"
echo "export_grids: a missing grid and a bad listing line are named"
