# Shell helpers shared by the scripts: reading a setting from a work area's
# settings file the way the interpolator does, and the parameter table.

# mv4_setting FILE KEY WIDTH: the value set by the last line holding "=KEY"
# among the first 100 lines before "=EndSetup", comment lines (a leading
# apostrophe) left out: the line's first WIDTH characters up to the first
# "=", blanks trimmed.
mv4_setting() {
  local file=$1 key=$2 width=$3 v
  v=$(awk -v key="=$key" -v w="$width" '
    NR > 100 { exit }
    { sub(/\r$/, "") }
    substr($0, 1, 1) == "\047" { next }
    index($0, key) { v = substr($0, 1, w); sub(/=.*/, "", v); gsub(/^[ \t]+|[ \t]+$/, "", v); found = 1; next }
    index($0, "=EndSetup") { exit }
    END { if (found) print v; else exit 1 }' "$file") || {
    echo "$file: no line sets $key" >&2
    return 1
  }
  printf '%s\n' "$v"
}

# mv4_param_info N: "SUFFIX|Name|unit" of parameter number N (the names of
# the interpolator's parameter list); fails for a number without a suffix.
mv4_param_info() {
  case "$1" in
    12) echo "GVL|Gravel|%" ;;
    13) echo "SND|Sand|%" ;;
    14) echo "MUD|Mud|%" ;;
    15) echo "CLY|Clay|%" ;;
    16) echo "GRZ|Grainsize|phi" ;;
    17) echo "SRT|Sorting|phi" ;;
    19) echo "CLM|ClsMshp|" ;;
    21) echo "RCK|RockMshp|" ;;
    22) echo "VEG|WeedMshp|" ;;
    23) echo "CRB|Carbonate|%" ;;
    25) echo "OCB|OrgCarbon|%" ;;
    26) echo "SHS|LgShearStr|" ;;
    27) echo "POR|Porosity|%" ;;
    28) echo "PWV|PWaveVel|m/s" ;;
    30) echo "CSS|LgCritShrStrs|" ;;
    *) return 1 ;;
  esac
}

# mv4_write_prj GRID.asc: the WGS 84 geographic coordinate system beside an
# ESRI ASCII grid, as GRID.prj, so that a GIS places the grid without asking.
mv4_write_prj() {
  local prj=${1%.*}.prj
  printf '%s' 'GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]]' > "$prj"
}
