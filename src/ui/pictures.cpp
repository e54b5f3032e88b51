#include "ui/pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>
#include <array>

static void initPictureResources() {
    // The pictures live in a static library: their resource must be registered by hand.
    Q_INIT_RESOURCE(pictures);
}

namespace {

// `size` in device-independent pixels; on a high-density screen the picture gets as many device pixels as it
// covers there, so it stays crisp.
QPixmap render(const char* file, int size, qreal devicePixelRatio = 1.0) {
    static const bool registered = (initPictureResources(), true);
    (void)registered;
    QSvgRenderer svg(QString::fromLatin1(":/icons/") + QLatin1String(file));
    const int pixels = qCeil(size * devicePixelRatio);
    QPixmap pm(pixels, pixels);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, size, size));
    return pm;
}

const char* imageFile(int index) {
    switch (index) {
        case 0:
            return "msg00_added.svg";
        case 1:
            return "msg01_deleted.svg";
        case 2:
            return "msg02_modified.svg";
        case 3:
            return "msg03_rename_old.svg";
        case 4:
            return "msg04_renamed.svg";
        case 5:
            return "msg05_warning.svg";
        case 6:
            return "msg06_save.svg";
        case 7:
            return "msg07_open.svg";
        case 11:
            return "msg11_clear.svg";
        case 13:
            return "msg13_exit.svg";
        case 15:
            return "msg15_show.svg";
        case 17:
            return "tarvex16.svg";
        default:
            return nullptr;
    }
}

qreal screenPixelRatio() {
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

// A picture of 16 x 16 with a 32 x 32 rendition for high-density screens.
QIcon icon16(const char* file) {
    QIcon icon;
    icon.addPixmap(render(file, 16));
    icon.addPixmap(render(file, 32));
    return icon;
}

}  // namespace

const QPixmap& imageMsgPixmap(int index) {
    static const std::array<QPixmap, kImageMsgCount> pixmaps = [] {
        std::array<QPixmap, kImageMsgCount> all;
        for (int i = 0; i < kImageMsgCount; ++i) {
            if (const char* f = imageFile(i)) {
                all[static_cast<std::size_t>(i)] = render(f, 16, screenPixelRatio());
            }
        }
        return all;
    }();
    static const QPixmap none;
    if (index < 0 || index >= kImageMsgCount) {
        return none;
    }
    return pixmaps[static_cast<std::size_t>(index)];
}

QIcon imageMsg(int index) {
    if (index == 17) {
        return programIcon();
    }
    const char* file = imageFile(index);
    return file != nullptr ? icon16(file) : QIcon();
}

QPixmap programPixmap32() {
    static const QPixmap pm = render("tarvex32.svg", 32);
    return pm;
}

QIcon programIcon() {
    QIcon icon;
    icon.addPixmap(render("tarvex16.svg", 16));
    icon.addPixmap(programPixmap32());
    icon.addPixmap(render("tarvex32.svg", 48));
    return icon;
}

QIcon buttonPicture(ButtonPicture which) {
    switch (which) {
        case ButtonPicture::SelectFolder:
            return icon16("msg07_open.svg");
        case ButtonPicture::Help:
            return icon16("btn_help.svg");
        case ButtonPicture::Update:
            return icon16("btn_update.svg");
    }
    return {};
}
