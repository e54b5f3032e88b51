#!/usr/bin/env bash
# The README's picture of the filter bar: the program on a virtual display, watching a folder with the filter
# ".docx" and the usual names left out, while a few files are made there.
# usage: tools/screenshot-filter.sh <QimTarvex executable> <png>
set -euo pipefail
# shellcheck source=SCRIPTDIR/../tests/support/program_run.sh
. "$(dirname "$0")/../tests/support/program_run.sh"
exe=$1
png=$2
temp_run
mkdir -p "$work/project/docs" "$work/project/.git" "$work/project/node_modules/left-pad"
place_program "$exe" "$work" '[Tarvex]' "Dir=$work/project" '[Event]' SJ3=1 SJ9=1 '[Set]' remeberset=1 \
    '[Filter]' 'Text=.docx' 'Exclude=.git;node_modules;~$*;*.tmp'
LANG=zh_CN.UTF-8 TARVEX_DIALOGS=stderr on_virtual_display '
    out=$1
    start_program "$out" 2>"$out/program.err"
    win=$(main_window)
    press_start "$win"
    sleep 0.7
    cd "$out/project"
    echo x >"docs/需求说明.docx"; echo x >"docs/需求说明.txt"; echo x >"~\$需求说明.docx"
    echo x >"会议纪要.DOCX"; echo x >"notes.txt"; echo x >".git/index"; echo x >"node_modules/left-pad/a.docx"
    mv "会议纪要.DOCX" "会议纪要-终稿.docx"; echo y >>"docs/需求说明.docx"; rm "docs/需求说明.txt"
    sleep 1.5
    import -window root "$out/shot.png"
    stop_program
' "$work"
convert "$work/shot.png" -trim +repage "$png"
echo "$png"
