#!/usr/bin/env bash
# Every text of the window has its translation: the texts are gathered from the code afresh (lupdate, into a
# copy of each .ts) and lrelease must report no unfinished text. A text added to the code without a translation
# fails here; tools/update-translations.sh brings the .ts up to date.
# usage: translations_complete.sh <source dir> <work dir>
set -euo pipefail
src=$1
work=$2
bin=/usr/lib/qt6/bin
lupdate=$(command -v lupdate || echo $bin/lupdate)
lrelease=$(command -v lrelease || echo $bin/lrelease)
rm -rf "$work" && mkdir -p "$work"
status=0
for ts in "$src"/src/ui/translations/*.ts; do
    copy=$work/$(basename "$ts")
    cp "$ts" "$copy"
    "$lupdate" -silent -no-obsolete -locations none -I "$src/src" "$src/src/ui" "$src/src/app" -ts "$copy"
    report=$("$lrelease" "$copy" -qm "$work/$(basename "$ts" .ts).qm" 2>&1)
    echo "$(basename "$ts"): $report"
    if ! grep -q "(\([0-9]*\) finished and 0 unfinished)" <<<"$report" || grep -q "untranslated" <<<"$report"; then
        echo "$(basename "$ts"): texts without a translation:" >&2
        python3 - "$copy" >&2 <<'PY'
import sys, xml.etree.ElementTree as ET
for ctx in ET.parse(sys.argv[1]).iter("context"):
    for m in ctx.iter("message"):
        t = m.find("translation")
        if t.get("type") == "unfinished" or not (t.text or "").strip():
            print(f"  {ctx.find('name').text}: {m.find('source').text!r}")
PY
        status=1
    fi
done
exit $status
