#!/usr/bin/env bash
# Writes the report of one interpolator run: a single HTML page, its images
# embedded, that any browser opens offline. It shows the run's time and
# status, the counts and warnings of its run summary, its settings echo (the
# audit report), the value, uncertainty and terrain maps, and, for a run with
# calibration hold-backs, the validation figures, a scatter of estimate
# against observed and a map of the residuals at the held-back samples.
#
#   bash scripts/report.sh --work DIR --project CODE --param N [--out FILE]
#
#   --work DIR      the folder holding the run's files (the working folder,
#                   DRIVE/Thalvora/_mv4/_Interp, or a results folder)
#   --project CODE  the work-area code of the run
#   --param N       the parameter number of the run (12 to 30)
#   --out FILE      the page to write (default: DIR/_CODE_SUFr.html)
#   -h, --help      this text
# Reads only files the run wrote; prints the page's path. Needs jq to read
# the run summary and GMT (with Ghostscript) for the maps and plots; without
# them the page says what it leaves out.
set -euo pipefail
export LC_ALL=C

self=$0
die() { echo "report: $*" >&2; exit 1; }
# The comment block above, as the help text.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$self"; exit "${1:-2}"; }
# Installed as PREFIX/bin/mv4-report, the project's files lie in PREFIX/share/thalvora-mv4.
here=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
if [ -d "$here/share/thalvora-mv4" ]; then here=$here/share/thalvora-mv4; fi
. "$here/tools/mv4_settings.sh"

work="" project="" param="" out=""
# value OPTION VALUE: the option's value, or the usage when it has none.
value() { [ -n "${2:-}" ] || { echo "report: $1 needs a value" >&2; usage; }; }
while [ $# -gt 0 ]; do
  case "$1" in
    --work) value "$@"; work=$2; shift 2 ;;
    --project) value "$@"; project=$2; shift 2 ;;
    --param) value "$@"; param=$2; shift 2 ;;
    --out) value "$@"; out=$2; shift 2 ;;
    -h|--help) usage 0 ;;
    *) echo "report: unknown argument $1" >&2; usage ;;
  esac
done
[ -n "$work" ] && [ -n "$project" ] && [ -n "$param" ] || usage
[ -d "$work" ] || die "$work: no such folder"
case "$project" in */*|*\\*|*[[:cntrl:]]*) die "work-area code '$project' may not hold / or \\" ;; esac
info=$(mv4_param_info "$param") || die "parameter $param has no name or suffix (12-17, 19, 21-23, 25-28, 30)"
IFS='|' read -r suffix pname unit <<< "$info"
out=${out:-$work/_${project}_${suffix}r.html}

valueGrid="$work/${project}_${suffix}_.asc"
uncGrid="$work/${project}_${suffix}u.asc"
audit="$work/_${project}_${suffix}a.txt"
summary="$work/_${project}_${suffix}s.json"
table="$work/_${project}_${suffix}v.csv"
[ -f "$valueGrid" ] || die "$valueGrid: no such grid; has the run for $project, parameter $param, been made in $work?"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Text for the page: & < > " escaped.
esc() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
page="$tmp/page.html"
emit() { printf '%s\n' "$@" >> "$page"; }
notice() { emit "<p class=\"notice\">$(printf '%s' "$1" | esc)</p>"; echo "report: $1" >&2; }
# figure PNG CAPTION ALT: the picture embedded as a data: URI, with its caption.
figure() {
  emit "<figure><img alt=\"$(printf '%s' "$3" | esc)\" src=\"data:image/png;base64,$(base64 -w0 "$1")\">" \
       "<figcaption>$(printf '%s' "$2" | esc)</figcaption></figure>"
}

have_summary=0 summary_note=""
if [ ! -f "$summary" ]; then
  summary_note="No run summary $summary: the run's status, counts and warnings are not shown (the summary is written by every run of an interpolator that has it)."
elif ! command -v jq >/dev/null; then
  summary_note="jq is not installed, so the run summary $summary is not read: the run's status, counts and warnings are not shown (sudo apt-get install jq)."
elif ! jq -e 'type == "object"' "$summary" >/dev/null 2>&1; then
  die "$summary: not a JSON object"
else
  have_summary=1
fi
have_gmt=0
if command -v "${MV4_GMT:-gmt}" >/dev/null && command -v gs >/dev/null; then have_gmt=1; fi
gmt() { command "${MV4_GMT:-gmt}" "$@"; }

title="$project: $pname (parameter $param) - run report"
cat > "$page" <<EOF
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>$(printf '%s' "$title" | esc)</title>
<style>
body { font-family: sans-serif; margin: 2em auto; max-width: 70em; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; border-bottom: 1px solid #ccc; margin-top: 2em; }
table { border-collapse: collapse; margin: 0.5em 0; } td, th { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
pre { background: #f6f6f6; padding: 0.6em; overflow-x: auto; font-size: 0.85em; }
.row { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
figure { flex: 1 1 20em; margin: 0.5em 0; } figure img { width: 100%; display: block; }
figcaption { font-size: 0.9em; color: #555; }
.notice { background: #fff4d6; border-left: 4px solid #e0a800; padding: 0.4em 0.8em; }
</style>
</head>
<body>
<h1>$(printf '%s' "$title" | esc)</h1>
EOF

# 1. Time and status.
emit "<h2>Run</h2>"
if [ "$have_summary" = 1 ]; then
  jq -r '
    def row(k; v): "<tr><th>\(k | @html)</th><td>\(v | tostring | @html)</td></tr>";
    def said: if . == 0 then "0 (normal end)" elif . == 1 then "1 (stopped on a condition the program checks)"
              elif . == 2 then "2 (file or record error)" else tostring end;
    "<table>",
    row("program"; "\(.program // "?") \(.version // "")"),
    row("status"; (.status | said)),
    row("elapsed"; "\(.elapsed_s // "?") s"),
    row("parameter"; "\(.param // "?") \(.param_name // "")"),
    "</table>"' "$summary" >> "$page"
else
  notice "$summary_note"
fi
if [ -f "$audit" ]; then
  emit "<table>"
  { grep -a 'Time (HH MM)' "$audit" || true; } | tr -d '\r' | sed 's/^ *//' | esc | sed 's|.*|<tr><td>&</td></tr>|' >> "$page"
  emit "</table>"
fi

# 2. Counts and warnings.
if [ "$have_summary" = 1 ]; then
  emit "<h2>Points and cells</h2>"
  jq -r '
    def cell(v): "<td class=\"n\">\(v | tostring | @html)</td>";
    def rows(o): o | to_entries[] | "<tr><th>\(.key | @html)</th>\(cell(.value))</tr>";
    "<table><tr><th colspan=\"2\">points</th></tr>",
    rows(.points // {} | del(.rejected)),
    ((.points.rejected // {}) | to_entries[] | "<tr><th>rejected: \(.key | @html)</th>\(cell(.value))</tr>"),
    "</table><table><tr><th colspan=\"2\">cells</th></tr>", rows(.cells // {}), "</table>",
    "<table><tr><th></th><th>min</th><th>max</th><th>mean</th></tr>",
    (["value", "uncertainty"][] as $k | "<tr><th>\($k)</th>\(cell(.[$k].min))\(cell(.[$k].max))\(cell(.[$k].mean))</tr>"),
    "</table>"' "$summary" >> "$page"
  emit "<h2>Warnings</h2>"
  if [ "$(jq '.warnings // [] | length' "$summary")" -gt 0 ]; then
    emit "<ul>"
    jq -r '.warnings[] | "<li>\(tostring | @html)</li>"' "$summary" >> "$page"
    emit "</ul>"
  else
    emit "<p>None.</p>"
  fi
fi

# 3. Maps of the three grids.
emit "<h2>Maps</h2>"
if [ "$have_gmt" = 1 ]; then
  bash "$(mv4_script mv4-maps)" --work "$work" --project "$project" --param "$param" --out "$tmp/maps" \
    > "$tmp/maps.log" 2>&1 || die "rendering the maps failed: $(tail -1 "$tmp/maps.log")"
  emit "<div class=\"row\">"
  for m in "${project}_${suffix}_value:Estimated value" "${project}_${suffix}u_uncertainty:Total uncertainty" \
           "${project}_ITPb_terrain:Terrain depth of the cells"; do
    [ -f "$tmp/maps/${m%%:*}.png" ] || continue
    figure "$tmp/maps/${m%%:*}.png" "${m#*:}" "Map: ${m#*:}"
  done
  emit "</div>"
else
  notice "GMT (with Ghostscript) is not installed: no maps (sudo apt-get install gmt gmt-gshhg ghostscript)."
fi

# 4. Validation from the hold-backs.
emit "<h2>Validation at the held-back samples</h2>"
fig="$tmp/figures"
: > "$fig"
if [ "$have_summary" = 1 ]; then
  # The summary has a validation object exactly when the run held samples back.
  jq -r 'if (.validation | type) == "object" then .validation
         | [.held_back, .covered, .bias, .mae, .rmse, .r2, .within_1u, .within_2u]
         | map(if type == "number" then tostring else "-" end) | join(" ") else empty end' "$summary" > "$fig"
  source_text="the run summary"
elif [ -f "$table" ]; then
  # The same figures from the validation table, in double precision.
  awk -F, 'NR > 1 { n++; if ($8 == "yes") { c++; r = $6; s += r; a += (r < 0 ? -r : r); q += r * r; o[c] = $4; so += $4
                    if ((r < 0 ? -r : r) <= $7) w1++; if ((r < 0 ? -r : r) <= 2 * $7) w2++ } }
           END { if (c == 0) { print n, 0, "- - - - - -"; exit }
                 m = so / c; for (k = 1; k <= c; k++) t += (o[k] - m) * (o[k] - m)
                 r2 = (c >= 2 && t > 0) ? sprintf("%.17g", 1 - q / t) : "-"
                 printf "%d %d %.17g %.17g %.17g %s %.17g %.17g\n", n, c, s / c, a / c, sqrt(q / c), r2, w1 / c, w2 / c }' \
    <(tr -d '\r' < "$table") > "$fig"
  source_text="the validation table $table"
fi
if [ -s "$fig" ]; then
  read -r nheld ncov bias mae rmse r2 w1 w2 < "$fig"
  [[ $nheld =~ ^[0-9]+$ && $ncov =~ ^[0-9]+$ ]] || die "$summary: the validation's held_back and covered are no counts"
  # Figures shown to six significant digits; "-" where a figure has no value.
  six() { if [ "$1" = - ]; then echo "-"; else printf '%.6g' "$1"; fi; }
  pct() { if [ "$1" = - ]; then echo "-"; else awk -v x="$1" 'BEGIN { printf "%.1f %%", 100 * x }'; fi; }
  {
    echo "<p>Each held-back sample compared with the cell of the value grid that holds it (from $(printf '%s' "$source_text" | esc)). Residual = estimate - observed, in the parameter's units${unit:+ ($unit)}.</p>"
    echo "<table id=\"validation\"><tr><th>figure</th><th>value</th></tr>"
    echo "<tr><th>held-back samples</th><td class=\"n\">$nheld</td></tr>"
    echo "<tr><th>covered (with an estimate)</th><td class=\"n\">$ncov</td></tr>"
    echo "<tr><th>bias</th><td class=\"n\">$(six "$bias")</td></tr>"
    echo "<tr><th>mean absolute error</th><td class=\"n\">$(six "$mae")</td></tr>"
    echo "<tr><th>RMSE</th><td class=\"n\">$(six "$rmse")</td></tr>"
    echo "<tr><th>r2</th><td class=\"n\">$(six "$r2")</td></tr>"
    echo "<tr><th>within 1 uncertainty</th><td class=\"n\">$(six "$w1") ($(pct "$w1"))</td></tr>"
    echo "<tr><th>within 2 uncertainties</th><td class=\"n\">$(six "$w2") ($(pct "$w2"))</td></tr>"
    echo "</table>"
  } >> "$page"
  if [ ! -f "$table" ]; then
    notice "No validation table $table: the scatter and the residual map are not drawn."
  elif [ "$have_gmt" = 1 ] && [ "$ncov" -gt 0 ]; then
    tr -d '\r' < "$table" | awk -F, -v dir="$tmp" 'NR > 1 {
        if ($8 == "yes") { print $4, $5 > (dir "/scatter.xy"); print $3, $2, $6 > (dir "/resid.xyz") }
        else print $3, $2 > (dir "/uncovered.xy") }'
    touch "$tmp/uncovered.xy"
    export GMT_SESSION_NAME=report$$ GMT_TMPDIR=$tmp
    read -r lo hi < <(awk 'NR == 1 { lo = $1; hi = $1 } { for (i = 1; i <= 2; i++) { if ($i < lo) lo = $i; if ($i > hi) hi = $i } }
                           END { p = (hi - lo) * 0.05; if (p == 0) p = 1; print lo - p, hi + p }' "$tmp/scatter.xy")
    gmt begin "$tmp/scatter" png E150 >/dev/null 2>"$tmp/gmt.err" || die "GMT failed: $(head -1 "$tmp/gmt.err")"
      gmt basemap -R"$lo/$hi/$lo/$hi" -JX12c -Bafg -Bx+l"observed${unit:+ ($unit)}" -By+l"estimate${unit:+ ($unit)}" \
        -BWSne+t"$project: $pname, estimate against observed"
      printf '%s %s\n%s %s\n' "$lo" "$lo" "$hi" "$hi" | gmt plot -W1p,red,-
      gmt plot "$tmp/scatter.xy" -Sc0.16c -Gsteelblue -W0.25p,black
    gmt end
    # Residual map over the value grid's area.
    read -r west south east north < <(tr -d '\r' < "$valueGrid" | awk 'NR <= 6 { v[tolower($1)] = $2 }
        END { print v["xllcorner"], v["yllcorner"], v["xllcorner"] + v["ncols"] * v["cellsize"], v["yllcorner"] + v["nrows"] * v["cellsize"] }')
    # Colours span the 95th percentile of |residual|; larger ones take the end colours.
    m=$(awk '{ print ($3 < 0 ? -$3 : $3) }' "$tmp/resid.xyz" | sort -g |
        awk '{ a[NR] = $1 } END { k = int(0.95 * NR); if (k < 1) k = 1; print (a[k] > 0 ? a[k] : 1) }')
    gmt makecpt -Cpolar -T-"$m"/"$m" > "$tmp/resid.cpt"
    gmt begin "$tmp/resid" png E150 >/dev/null 2>"$tmp/gmt.err" || die "GMT failed: $(head -1 "$tmp/gmt.err")"
      gmt coast -R"$west/$east/$south/$north" -JM16c -Gwheat -Sazure -W0.3p -Da -Baf \
        -BWSne+t"$project: $pname, residual at the held-back samples"
      [ -s "$tmp/uncovered.xy" ] && gmt plot "$tmp/uncovered.xy" -Sx0.18c -W0.6p,gray40
      gmt plot "$tmp/resid.xyz" -Sc0.24c -C"$tmp/resid.cpt" -W0.2p,black
      gmt colorbar -DJBC+o0/0.9c+w12c/0.35c+h+e -C"$tmp/resid.cpt" -Baf -Bx+l"residual, estimate - observed${unit:+ ($unit)}"
    gmt end
    emit "<div class=\"row\">"
    figure "$tmp/scatter.png" "Estimate against observed at the covered samples; dashed: the 1:1 line." \
      "Scatter of estimate against observed at the held-back samples, with the 1:1 line"
    figure "$tmp/resid.png" "Residuals at the held-back samples: circles coloured by residual; crosses: samples without an estimate." \
      "Map of the residuals at the held-back samples"
    emit "</div>"
  elif [ "$ncov" -eq 0 ]; then
    emit "<p>No held-back sample has an estimate: there is nothing to plot.</p>"
  elif [ "$have_gmt" = 0 ]; then
    notice "GMT (with Ghostscript) is not installed: the scatter and the residual map are not drawn (sudo apt-get install gmt gmt-gshhg ghostscript)."
  fi
else
  emit "<p>This run held no samples back, so there is nothing to validate against. With <code>y=calibrateS</code> in the settings file the preparation sets every tenth data line aside for this.</p>"
fi

# 5. The settings echo and the rest of the audit report.
emit "<h2>Settings and audit report</h2>"
if [ -f "$audit" ]; then
  emit "<pre>"
  tr -d '\r' < "$audit" | esc >> "$page"
  emit "</pre>"
else
  notice "No audit report $audit."
fi

emit "<h2>Files</h2>" "<ul>"
for f in "$valueGrid" "$uncGrid" "$work/${project}_ITPb.asc" "$audit" "$summary" "$table"; do
  [ -f "$f" ] && emit "<li>$(printf '%s' "$f" | esc)</li>"
done
emit "</ul>" "</body>" "</html>"

mkdir -p "$(dirname "$out")"
cp "$page" "$out.part.$$"
mv "$out.part.$$" "$out"
echo "$out"
