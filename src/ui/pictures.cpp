/*
 * Loads the window's pictures from the Qt resources under :/icons/ and serves them either as icons
 * that carry both renditions or as cached pixmaps for the event list. imageFile maps an image-list
 * index to a file base name, and an index it does not know gives a null pixmap or an empty icon.
 * imageMsgPixmap fills its cache once, on the first call, using the screen ratio in effect at that
 * moment.
 */
#include "ui/pictures.h"

#include <QGuiApplication>
#include <QString>
#include <array>

namespace {

// The pictures are PNGs rasterized from the SVG drawings at build time, each at 1x and 2x (name.png,
// name@2x.png). `devicePixelRatio` above 1 takes the 2x rendition, marked so that it covers the same
// device-independent size.
QPixmap picture(const char* name, qreal devicePixelRatio = 1.0) {
    // Any ratio above 1, such as 1.25 or 1.5, takes the @2x file; a ratio of exactly 1 takes the
    // plain name.png.
    const bool twice = devicePixelRatio > 1.0;
    QPixmap pm(QStringLiteral(":/icons/") + QLatin1String(name) +
               (twice ? QStringLiteral("@2x.png") : QStringLiteral(".png")));
    if (twice) {
        // A ratio of 2 makes layouts measure the pixmap at half its pixel size, so it covers the
        // same area as the 1x rendition.
        pm.setDevicePixelRatio(2.0);
    }
    return pm;
}

const char* imageFile(int index) {
    switch (index) {
        case 0:
            return "msg00_added";
        case 1:
            return "msg01_deleted";
        case 2:
            return "msg02_modified";
        case 3:
            return "msg03_rename_old";
        case 4:
            return "msg04_renamed";
        case 5:
            return "msg05_warning";
        case 6:
            return "msg06_save";
        case 7:
            return "msg07_open";
        case 8:
            return "msg08_polled";
        case 11:
            return "msg11_clear";
        case 13:
            return "msg13_exit";
        case 15:
            return "msg15_show";
        case 17:
            return "tarvex16";
        default:
            return nullptr;
    }
}

qreal screenPixelRatio() {
    // Without a QGuiApplication the 1x files are used.
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

// A picture with its 2x rendition for high-density screens.
QIcon icon16(const char* name) {
    QIcon icon;
    icon.addPixmap(picture(name));
    icon.addPixmap(picture(name, 2.0));
    return icon;
}

}  // namespace

const QPixmap& imageMsgPixmap(int index) {
    // The static initializer runs once, so a later change of screen density does not reload the
    // cache.
    static const std::array<QPixmap, kImageMsgCount> pixmaps = [] {
        std::array<QPixmap, kImageMsgCount> all;
        for (int i = 0; i < kImageMsgCount; ++i) {
            if (const char* f = imageFile(i)) {
                all[static_cast<std::size_t>(i)] = picture(f, screenPixelRatio());
            }
        }
        return all;
    }();
    static const QPixmap none;
    // An out-of-range index returns a static null pixmap, so the caller always gets a valid
    // reference.
    if (index < 0 || index >= kImageMsgCount) {
        return none;
    }
    return pixmaps[static_cast<std::size_t>(index)];
}

QIcon imageMsg(int index) {
    // Index 17 returns the full program icon with its larger sizes, instead of the 16 x 16 file
    // alone.
    if (index == 17) {
        return programIcon();
    }
    const char* file = imageFile(index);
    return file != nullptr ? icon16(file) : QIcon();
}

QPixmap programPixmap32() {
    static const QPixmap pm = picture("tarvex32");
    return pm;
}

QIcon programIcon() {
    QIcon icon;
    icon.addPixmap(picture("tarvex16"));
    icon.addPixmap(programPixmap32());
    // 48 x 48 (large icon views) and 64 x 64 from the 2x drawing.
    QPixmap large = picture("tarvex32", 2.0);
    // Resetting the ratio to 1 makes the 2x drawing count at its real pixel size; the 48 x 48
    // entry is scaled from it.
    large.setDevicePixelRatio(1.0);
    icon.addPixmap(large.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    icon.addPixmap(large);
    return icon;
}

QIcon buttonPicture(ButtonPicture which) {
    switch (which) {
        case ButtonPicture::SelectFolder:
            return icon16("msg07_open");
        case ButtonPicture::Help:
            return icon16("btn_help");
        case ButtonPicture::Update:
            return icon16("btn_update");
    }
    // Reached only for values outside the three listed enumerators, and gives an empty icon.
    return {};
}
