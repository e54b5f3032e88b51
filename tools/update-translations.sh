#!/usr/bin/env bash
# Brings the translations in src/ui/translations up to date with the texts in the code (Qt's lupdate): new texts
# arrive unfinished, texts gone from the code are dropped. Translate the new ones (Qt Linguist, or by hand in the
# .ts), then the suite's translation check is green again.
# usage: tools/update-translations.sh
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
for ts in src/ui/translations/*.ts; do
    lang=$(basename "$ts" .ts)
    lang=${lang#qimtarvex_}
    "$lupdate" -silent -no-obsolete -locations none -I src -source-language zh_CN -target-language "$lang" \
        src/ui src/app -ts "$ts"
done
