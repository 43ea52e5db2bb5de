# Shell helpers shared by the scripts: reading a setting from a work area's
# settings file the way the interpolator does, the parameter table, and
# where the other scripts are.

# Installed, these helpers lie in PREFIX/share/thalvora-mv4/tools and the
# scripts in PREFIX/bin under their installed names; in a clone, in tools/
# and scripts/. mv4_installed is 1 for the installed case, else 0.
mv4_installed=0
case "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)" in
  */share/thalvora-mv4/tools) mv4_installed=1 ;;
esac

# mv4_script NAME: the path of the script installed as NAME (mv4-maps,
# mv4-jobs, mv4-demo, mv4-report), for running it with bash.
mv4_script() {
  local tools
  tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if [ "$mv4_installed" = 1 ]; then
    printf '%s\n' "$tools/../../../bin/$1"
    return
  fi
  case "$1" in
    mv4-demo) printf '%s\n' "$tools/../scripts/demo.sh" ;;
    mv4-maps) printf '%s\n' "$tools/../scripts/render_maps.sh" ;;
    mv4-jobs) printf '%s\n' "$tools/../scripts/run_jobs.sh" ;;
    mv4-report) printf '%s\n' "$tools/../scripts/report.sh" ;;
    *) echo "mv4_script: no script is installed as $1" >&2; return 1 ;;
  esac
}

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
