#!/usr/bin/env bash
# Makes a work area's coastal proximity grid from the GSHHG shorelines that
# come with GMT: for every map cell the distance from its centre to the
# nearest coastline, in degrees at 109.92 km per degree, and 0 on land and on
# every cell the coastline crosses. The grid is an ESRI ASCII grid whose cells
# are the map's cells: ncols/nrows, xllcorner/yllcorner and cellsize are the
# settings' nCOLS/nROWS, lonMN/latMN and dgCELLsz.
#
#   make_proximity_grid.sh --settings _ADR_ZUV.SET --out ADR_prx.asc
#   make_proximity_grid.sh --lonmn 12 --latmn 40 --cols 160 --rows 120 --cell 0.05 --out ADR_prx.asc
#
# Options: --resolution f|h|i|l|c   GSHHG resolution (default h; f is the
#          slowest and finest).  --keep-lakes  count lakes as water (default:
#          lakes, like land, are 0, so that only the sea is mapped).
set -euo pipefail

usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
die() { echo "make_proximity_grid: $*" >&2; exit 1; }

settings="" lonmn="" latmn="" cols="" rows="" cell="" out="" res=h lakes=0
while [ $# -gt 0 ]; do
  case "$1" in
    --settings) settings=${2:?}; shift 2 ;;
    --lonmn) lonmn=${2:?}; shift 2 ;;
    --latmn) latmn=${2:?}; shift 2 ;;
    --cols) cols=${2:?}; shift 2 ;;
    --rows) rows=${2:?}; shift 2 ;;
    --cell) cell=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --resolution) res=${2:?}; shift 2 ;;
    --keep-lakes) lakes=1; shift ;;
    -h|--help) usage 0 ;;
    *) echo "make_proximity_grid: unknown argument $1" >&2; usage ;;
  esac
done
[ -n "$out" ] || { echo "make_proximity_grid: --out is needed" >&2; usage; }
case "$res" in f|h|i|l|c) ;; *) die "--resolution must be one of f h i l c, not '$res'" ;; esac
command -v gmt >/dev/null || die "GMT is not installed (Debian: apt-get install gmt gmt-gshhg)"

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
# Installed as PREFIX/bin/mv4-proximity-grid, the helpers lie in PREFIX/share/thalvora-mv4/tools.
if [ ! -f "$here/mv4_settings.sh" ]; then here=$here/../share/thalvora-mv4/tools; fi
if [ -n "$settings" ]; then
  [ -r "$settings" ] || die "$settings: cannot be read"
  # shellcheck source=tools/mv4_settings.sh
  . "$here/mv4_settings.sh"
  lonmn=$(mv4_setting "$settings" lonMN 10) || exit 1
  latmn=$(mv4_setting "$settings" latMN 10) || exit 1
  cols=$(mv4_setting "$settings" nCOLS 4) || exit 1
  rows=$(mv4_setting "$settings" nROWS 4) || exit 1
  cell=$(mv4_setting "$settings" dgCELLsz 8) || exit 1
fi
num='^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)$'
for v in lonmn latmn cell; do
  [[ ${!v} =~ $num ]] || die "--$v must be a number, not '${!v}'"
done
[[ $cols =~ ^[0-9]+(\.0*)?$ && $rows =~ ^[0-9]+(\.0*)?$ ]] || die "--cols and --rows must be whole numbers, not '$cols' and '$rows'"
cols=${cols%%.*} rows=${rows%%.*}
[ "$cols" -gt 0 ] && [ "$rows" -gt 0 ] || die "the grid needs at least one column and one row"
awk -v c="$cell" 'BEGIN { exit !(c > 0) }' || die "--cell must be above 0, not '$cell'"

read -r lonmx latmx < <(awk -v x="$lonmn" -v y="$latmn" -v c="$cell" -v nc="$cols" -v nr="$rows" \
  'BEGIN { printf "%.10g %.10g\n", x + nc * c, y + nr * c }')
region="$lonmn/$lonmx/$latmn/$latmx"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GMT_SESSION_NAME=prx$$
export GMT_TMPDIR=$tmp
# Distances from the cell centres (pixel registration) to the shoreline, km.
gmt grdmath -R"$region" -I"$cell" -r -D"$res" LDISTG = "$tmp/dist.nc"
# Sea 1; land, lakes (unless kept), islands in lakes 0; cells crossed by the coastline 0.
if [ "$lakes" = 1 ]; then masks=1/0/1/0/1; else masks=1/0/0/0/0; fi
gmt grdlandmask -R"$region" -I"$cell" -r -D"$res" -N"$masks" -E0 -G"$tmp/mask.nc"
gmt grdmath "$tmp/dist.nc" 109.92 DIV "$tmp/mask.nc" MUL = "$tmp/prx.nc"
# Values north to south, west to east; a blank after every value.
gmt grd2xyz "$tmp/prx.nc" -ZTLa > "$tmp/values.txt"
n=$(wc -l < "$tmp/values.txt")
[ "$n" -eq $((cols * rows)) ] || die "GMT gave $n values for a grid of $cols x $rows cells"
mkdir -p "$(dirname "$out")"
{
  printf 'ncols         %s\r\n' "$cols"
  printf 'nrows         %s\r\n' "$rows"
  printf 'xllcorner     %s\r\n' "$lonmn"
  printf 'yllcorner     %s\r\n' "$latmn"
  printf 'cellsize      %s\r\n' "$cell"
  printf 'NODATA_value  -9999\r\n'
  awk -v nc="$cols" '{
      v = ($1 == "NaN" || $1 == "nan") ? "-9999" : sprintf("%.4f", $1)
      if (v == "-0.0000") v = "0.0000"
      printf "%s ", v
      if (NR % nc == 0) printf "\r\n"
    }' "$tmp/values.txt"
} > "$out.part"
mv "$out.part" "$out"
awk 'NR > 6 { sub(/\r$/, ""); for (i = 1; i <= NF; i++) { n++; if ($i + 0 > 0) s++ } } END {
  printf "make_proximity_grid: %s: %d cells, %d at sea, %d land or coast\n", FILENAME, n, s, n - s }' "$out"
