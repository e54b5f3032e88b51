#!/usr/bin/env bash
# The README's picture of the filter bar: the program on a virtual display, watching a folder with the filter
# ".docx" and the usual names left out, while a few files are made there.
# usage: tools/screenshot-filter.sh <QimTarvex executable> <png>
set -euo pipefail
exe=$1
png=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/app" "$out/project/docs" "$out/project/.git" "$out/project/node_modules/left-pad"
cp "$exe" "$out/app/QimTarvex"
printf '[Tarvex]\r\nDir=%s\r\n[Event]\r\nSJ3=1\r\nSJ9=1\r\n[Set]\r\nremeberset=1\r\n[Filter]\r\nText=.docx\r\nExclude=.git;node_modules;~$*;*.tmp\r\n' \
    "$out/project" >"$out/app/Tarvex.ini"
LANG=zh_CN.UTF-8 TARVEX_DIALOGS=stderr xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    out=$1
    "$out/app/QimTarvex" 2>"$out/program.err" &
    pid=$!
    win=$(timeout 15 xdotool search --sync --onlyvisible --name "QimTarvex V2.3" | head -n 1)
    sleep 0.5
    xdotool mousemove --window "$win" $((4 + 416 + 37)) $((4 + 26 + 173 + 10)) click 1
    sleep 0.7
    cd "$out/project"
    echo x >"docs/需求说明.docx"; echo x >"docs/需求说明.txt"; echo x >"~\$需求说明.docx"
    echo x >"会议纪要.DOCX"; echo x >"notes.txt"; echo x >".git/index"; echo x >"node_modules/left-pad/a.docx"
    mv "会议纪要.DOCX" "会议纪要-终稿.docx"; echo y >>"docs/需求说明.docx"; rm "docs/需求说明.txt"
    sleep 1.5
    import -window root "$out/shot.png"
    kill -TERM $pid
    wait $pid || true
' _ "$out"
convert "$out/shot.png" -trim +repage "$png"
echo "$png"
