#!/usr/bin/env bash
# Compiles the help pages (docs/help) into TarvexHelp.chm for the Windows program, with chmcmd (Debian's
# fp-utils). The Chinese page goes in as GBK, the code page of a Chinese Windows, whose help viewer reads a
# compiled help file's pages and contents in the system code page; the English page is plain ASCII.
# usage: tools/build-help-chm.sh <output .chm>
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
command -v chmcmd >/dev/null || tools/deps.sh qtwin
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

sed 's/<meta charset="utf-8">/<meta http-equiv="Content-Type" content="text\/html; charset=gbk">/' docs/help/index.html |
    iconv -f UTF-8 -t GBK >"$stage/index.html"
cp docs/help/en.html "$stage/en.html"
iconv -f UTF-8 -t GBK >"$stage/toc.hhc" <<'EOF'
<HTML><HEAD><meta http-equiv="Content-Type" content="text/html; charset=gbk"></HEAD><BODY>
<UL>
<LI><OBJECT type="text/sitemap"><param name="Name" value="QimTarvex 帮助"><param name="Local" value="index.html"></OBJECT>
<UL>
<LI><OBJECT type="text/sitemap"><param name="Name" value="选择目录和要监视的变化"><param name="Local" value="index.html#start"></OBJECT>
<LI><OBJECT type="text/sitemap"><param name="Name" value="开始和停止"><param name="Local" value="index.html#run"></OBJECT>
<LI><OBJECT type="text/sitemap"><param name="Name" value="遗漏变化、恢复监视和定期比较"><param name="Local" value="index.html#loss"></OBJECT>
<LI><OBJECT type="text/sitemap"><param name="Name" value="每日日志和 Tarvex.ini 在哪里"><param name="Local" value="index.html#files"></OBJECT>
<LI><OBJECT type="text/sitemap"><param name="Name" value="保存和打开"><param name="Local" value="index.html#save"></OBJECT>
</UL>
<LI><OBJECT type="text/sitemap"><param name="Name" value="QimTarvex Help (English)"><param name="Local" value="en.html"></OBJECT>
</UL>
</BODY></HTML>
EOF
sed 's/$/\r/' >"$stage/TarvexHelp.hhp" <<'EOF'
[OPTIONS]
Compatibility=1.1 or later
Compiled file=TarvexHelp.chm
Contents file=toc.hhc
Default topic=index.html
Display compile progress=No
Language=0x804 Chinese (PRC)
Title=QimTarvex

[FILES]
index.html
en.html
EOF
(cd "$stage" && chmcmd TarvexHelp.hhp >chmcmd.log 2>&1) || { cat "$stage/chmcmd.log"; exit 1; }
[ -s "$stage/TarvexHelp.chm" ] || { cat "$stage/chmcmd.log"; echo "no TarvexHelp.chm made"; exit 1; }
mkdir -p "$(dirname "$out")"
cp "$stage/TarvexHelp.chm" "$out"
echo "$out"
