#include "ui/pictures.h"

#include <QPainter>
#include <QSvgRenderer>
#include <array>

static void initPictureResources() {
    // The pictures live in a static library: their resource must be registered by hand.
    Q_INIT_RESOURCE(pictures);
}

namespace {

QPixmap render(const char* file, int size) {
    static const bool registered = (initPictureResources(), true);
    (void)registered;
    QSvgRenderer svg(QString::fromLatin1(":/icons/") + QLatin1String(file));
    QPixmap pm(size, size);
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

}  // namespace

const QPixmap& imageMsgPixmap(int index) {
    static const std::array<QPixmap, kImageMsgCount> pixmaps = [] {
        std::array<QPixmap, kImageMsgCount> all;
        for (int i = 0; i < kImageMsgCount; ++i) {
            if (const char* f = imageFile(i)) {
                all[static_cast<std::size_t>(i)] = render(f, 16);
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
    const QPixmap& pm = imageMsgPixmap(index);
    QIcon icon;
    if (!pm.isNull()) {
        icon.addPixmap(pm);
    }
    return icon;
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
    QIcon icon;
    switch (which) {
        case ButtonPicture::SelectFolder:
            icon.addPixmap(render("msg07_open.svg", 16));
            break;
        case ButtonPicture::Help:
            icon.addPixmap(render("btn_help.svg", 16));
            break;
        case ButtonPicture::Update:
            icon.addPixmap(render("btn_update.svg", 16));
            break;
    }
    return icon;
}
