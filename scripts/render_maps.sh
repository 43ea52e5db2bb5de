#!/usr/bin/env bash
# Renders the three output grids of one interpolator run as PNG maps with GMT:
# the estimated value, its uncertainty and the terrain depth, each with a
# colour scale, a title naming the work area (and the parameter on the value
# and uncertainty maps) and the coastline drawn. Cells are drawn as cells,
# without smoothing; land (proximity 0) is grey, apart from the sea cells
# without an estimate, which stay white; the accepted samples (black dots,
# from the data holding file) and the hold-backs (red triangles, from the
# hold-back file) are drawn over the value map.
#
#   bash scripts/render_maps.sh --work DIR --project ADR --param 13 [--out DIR]
#
#   --work DIR     the folder holding the grids (the interpolator's working
#                  folder, DRIVE/Thalvora/_mv4/_Interp, or a results folder)
#   --project ABC  the three-letter work-area code
#   --param N      the parameter number of the run (12 to 30)
#   --out DIR      where the maps go (default: DIR/maps)
#   --coast f|h|i|l|c|a   GSHHG resolution of the coastline (default a: by map size)
#   --no-samples   leave the samples off the value map
# Land comes from the proximity grid ABC_prx.asc in DIR, or else from the
# point listing ABC_SUF_.txt (cells at 0 km from the coast).
# Writes ABC_SUF_value.png, ABC_SUFu_uncertainty.png and ABC_ITPb_terrain.png.
set -euo pipefail

die() { echo "render_maps: $*" >&2; exit 1; }
usage() { sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
# Installed as PREFIX/bin/mv4-*, the project's files lie in PREFIX/share/thalvora-mv4.
here=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
if [ -d "$here/share/thalvora-mv4" ]; then here=$here/share/thalvora-mv4; fi
. "$here/tools/mv4_settings.sh"

work="" project="" param="" out="" coast=a samples=1
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work=${2:?}; shift 2 ;;
    --project) project=${2:?}; shift 2 ;;
    --param) param=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --coast) coast=${2:?}; shift 2 ;;
    --no-samples) samples=0; shift ;;
    -h|--help) usage 0 ;;
    *) echo "render_maps: unknown argument $1" >&2; usage ;;
  esac
done
[ -n "$work" ] && [ -n "$project" ] && [ -n "$param" ] || usage
[ -d "$work" ] || die "$work: no such folder"
info=$(mv4_param_info "$param") || die "parameter $param has no name or suffix to map"
IFS='|' read -r suffix pname unit <<< "$info"
out=${out:-$work/maps}
# MV4_GMT names the GMT command where it is not "gmt" on the PATH.
gmt() { command "${MV4_GMT:-gmt}" "$@"; }
if ! command -v "${MV4_GMT:-gmt}" >/dev/null; then
  die "GMT is not installed; on Debian or Ubuntu: sudo apt-get install gmt gmt-gshhg ghostscript"
fi
mkdir -p "$out"

# Drawn beside the maps and moved into place, so that runs drawing the same
# terrain map at once never leave it half written.
tmp=$(mktemp -d "$out/.maps.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export GMT_SESSION_NAME=maps$$ GMT_TMPDIR=$tmp
unitText=${unit:+ ($unit)}

# land GRID: $tmp/land.nc holding 1 on land and coast cells, NaN elsewhere,
# on the cells of GRID (already in $tmp/g.nc); false when nothing says
# where land is.
land() {
  local prx="$work/${project}_prx.asc" listing="$work/${project}_${suffix}_.txt"
  if [ -f "$prx" ]; then
    gmt grdconvert "$prx"=ei -G"$tmp/prx.nc" -fg 2>/dev/null || return 1
    gmt grdmath "$tmp/prx.nc" 0 EQ 0 NAN = "$tmp/land.nc" 2>/dev/null
  elif [ -f "$listing" ]; then
    # cellLAT,cellLON,cellVAL,cellPRX: the cell centres at 0 km from the coast.
    awk -F, 'NR > 1 && $4 + 0 == 0 { print $2, $1, 1 }' "$listing" > "$tmp/land.xyz"
    [ -s "$tmp/land.xyz" ] || return 1
    gmt xyz2grd "$tmp/land.xyz" -R"$tmp/g.nc" -G"$tmp/land.nc" 2>/dev/null
  else
    return 1
  fi
}

# render GRID PNGNAME TITLE LABEL CPT-STYLE
render() {
  local grid=$1 name=$2 title=$3 label=$4 style=$5 shade=0
  [ -f "$grid" ] || die "$grid: no such grid"
  # ESRI ASCII grid with its NODATA cells as NaN, in degrees.
  gmt grdconvert "$grid"=ei -G"$tmp/g.nc" -fg 2>"$tmp/err" || die "$grid: GMT cannot read it: $(head -1 "$tmp/err")"
  if [ "$style" != terrain ] && land; then
    printf '0 gray75 2 gray75\n' > "$tmp/land.cpt"
    shade=1
  fi
  local zmin zmax
  read -r zmin zmax < <(gmt grdinfo "$tmp/g.nc" -C | awk '{ print $6, $7 }')
  if [ "$zmin" = "NaN" ] || [ -z "$zmin" ]; then
    echo "render_maps: $grid holds only null cells; the map is left empty" >&2
    zmin=0 zmax=1
  fi
  if awk -v a="$zmin" -v b="$zmax" 'BEGIN { exit !(a == b) }'; then zmax=$(awk -v a="$zmin" 'BEGIN { print a + 1 }'); fi
  case "$style" in
    value)
      if [ "$unit" = "%" ]; then gmt makecpt -Cbatlow -T0/100 > "$tmp/c.cpt"
      else gmt makecpt -Cbatlow -T"$zmin"/"$zmax" > "$tmp/c.cpt"; fi ;;
    uncertainty) gmt makecpt -Cviridis -T0/"$zmax" > "$tmp/c.cpt" ;;
    terrain)
      if awk -v a="$zmin" -v b="$zmax" 'BEGIN { exit !(a < 0 && b > 0) }'; then
        gmt makecpt -Cgeo -T"$zmin"/"$zmax" > "$tmp/c.cpt"
      else
        gmt makecpt -Cgeo -T"$zmin"/"$zmax" -Ww > "$tmp/c.cpt" 2>/dev/null || gmt makecpt -Cgeo -T"$zmin"/"$zmax" > "$tmp/c.cpt"
      fi ;;
  esac
  gmt begin "$tmp/$name" png E150
    gmt set MAP_TITLE_OFFSET 6p FONT_TITLE 14p
    # Nearest cell, no antialiasing: every cell keeps its own colour, and a
    # step between two cells (11 to 50 in the uncertainty) stays a step.
    if [ "$shade" = 1 ]; then
      gmt grdimage "$tmp/land.nc" -R"$tmp/g.nc" -JM16c -C"$tmp/land.cpt" -Q -nn+a -Baf -BWSne+t"$title"
      gmt grdimage "$tmp/g.nc" -C"$tmp/c.cpt" -Q -nn+a
    else
      gmt grdimage "$tmp/g.nc" -JM16c -C"$tmp/c.cpt" -Q -nn+a -Baf -BWSne+t"$title"
    fi
    if [ "$style" = value ] && [ "$samples" = 1 ]; then
      # Latitude and longitude are the first two columns after the header line.
      local held="$work/${project}_${suffix}c.TXT" used="$work/${project}_${suffix}d.TXT"
      if [ -f "$used" ]; then awk -F, 'NR > 1 { print $2, $1 }' "$used" | gmt plot -Sc0.07c -Gblack; fi
      if [ -f "$held" ]; then awk -F, 'NR > 1 { print $2, $1 }' "$held" | gmt plot -St0.16c -Gwhite -W0.6p,red; fi
    fi
    gmt coast -W0.4p,black -D"$coast"
    gmt colorbar -DJBC+o0/0.9c+w12c/0.35c+h -C"$tmp/c.cpt" -Baf -Bx+l"$label"
  gmt end
  mv "$tmp/$name.png" "$out/$name.png"
  echo "$out/$name.png: $title"
}

render "$work/${project}_${suffix}_.asc" "${project}_${suffix}_value" \
  "$project: $pname (parameter $param) - estimated value" "$pname$unitText" value
render "$work/${project}_${suffix}u.asc" "${project}_${suffix}u_uncertainty" \
  "$project: $pname (parameter $param) - total uncertainty" "uncertainty of $pname$unitText" uncertainty
render "$work/${project}_ITPb.asc" "${project}_ITPb_terrain" \
  "$project: terrain depth of the cells" "elevation (m)" terrain
