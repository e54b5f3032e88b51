#pragma once

#include <QIcon>
#include <QPixmap>

// The pictures of the window: small SVG drawings (icons/), rasterized at build time at 1x and 2x.

// The image list ImageMsg: 0..4 the event rows' state images (added, deleted, modified, renamed from, renamed
// to), 5 the warning of the watch's own rows (changes missed, watching resumed), 6 save, 7 open, 8 a folder
// polled, 11 clear, 13
// exit, 15 show, 17 the program icon at 16 x 16. Other indexes are empty.
QIcon imageMsg(int index);
// The same as a 16 x 16 pixmap, cached (the event list paints it on every row). Null for an empty index.
const QPixmap& imageMsgPixmap(int index);

inline constexpr int kImageMsgCount = 18;

// The program icon at 16 x 16 and 32 x 32.
QIcon programIcon();
QPixmap programPixmap32();

enum class ButtonPicture { SelectFolder, Help, Update };
QIcon buttonPicture(ButtonPicture which);
