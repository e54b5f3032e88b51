// The window's remembered place, size and column widths, and the settings page laid out from its texts.
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>

#include "ui/event_list_model.h"
#include "ui/tform_tarvex.h"

namespace {

// The columns whose widths are remembered: time, type and action. The picture column is fixed and the name
// column takes the rest of the list's width.
constexpr int kFirstRememberedColumn = 1;
constexpr int kRememberedColumns = 3;

}  // namespace

void TFormTarvex::applyWindowPlace() {
    const tarvex::Settings::WindowPlace& place = FSettings.FWindow;
    for (int i = 0; i < kRememberedColumns && i < static_cast<int>(place.columns.size()); ++i) {
        RzLWMsg->header()->resizeSection(kFirstRememberedColumn + i, std::max(place.columns[i], 18));
    }
    if (!place.known()) {
        return;
    }
    QRect frame(place.left, place.top, std::max(place.width, minimumWidth()), place.height);
    // A place on a screen that is gone (a second monitor unplugged, another resolution) would put the window
    // out of reach: on the nearest screen instead, whole where it fits.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        const QRect room = screen->availableGeometry();
        frame.setWidth(std::min(frame.width(), std::max(room.width(), minimumWidth())));
        frame.setHeight(std::min(frame.height(), room.height()));
        frame.moveLeft(
            std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width() + 1)));
        frame.moveTop(
            std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height() + 1)));
    }
    resize(frame.size());
    move(frame.topLeft());
}

void TFormTarvex::saveWindowPlace() {
    tarvex::Settings::WindowPlace& place = FSettings.FWindow;
    const QRect frame = isMaximized() || isMinimized() ? normalGeometry() : frameGeometry();
    place.left = frame.left();
    place.top = frame.top();
    place.width = frame.width();
    // Rolled up, the window is its title bar: the height it comes back to is the one to keep.
    place.height = rolledUp() ? heightBeforeRollUp() : frame.height();
    place.columns.clear();
    for (int i = 0; i < kRememberedColumns; ++i) {
        place.columns.push_back(RzLWMsg->header()->sectionSize(kFirstRememberedColumn + i));
    }
    if (FSettings.FRememberSet) {
        tarvex::SaveWindowPlace(iniPath(), FSettings);
    }
}

void TFormTarvex::layoutSettingsPage() {
    // Each box at least as wide as its text needs; the second column right of the first one's texts. The
    // designed boxes are wider than their texts and may lie under the next column: only the texts count.
    const auto fit = [](QCheckBox* box) {
        box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
        return box->x() + box->sizeHint().width();
    };
    int leftRight = 0;
    for (QCheckBox* box : {ckSetAutoSave, ckSetAutoClear, ckSetShowTray, ckSetRember}) {
        leftRight = std::max(leftRight, fit(box));
    }
    const int middleX = std::max(190, leftRight + 12);
    int middleRight = 0;
    for (QCheckBox* box : {ckSetJsonLines, ckSetWho}) {
        box->move(middleX, box->y());
        middleRight = std::max(middleRight, fit(box));
    }

    // The about block: the captions right-aligned before the addresses, which start at 389 unless the
    // captions or the second column need more room; never past the page's right edge while it fits.
    const int captionWidth = std::max({Label5->sizeHint().width(), Label6->sizeHint().width(), 0});
    const int linksWidth = std::max(RzURLLabel4->width(), RzURLLabel1->width());
    const int pageWidth = spSkinPageControl1->width() - 8;
    int linkX = std::max(389, middleRight + 8 + captionWidth + 4);
    linkX = std::min(linkX, std::max(389, pageWidth - linksWidth));
    const int shift = linkX - 389;
    RzURLLabel4->move(linkX, RzURLLabel4->y());
    RzURLLabel1->move(linkX, RzURLLabel1->y());
    // Label6 keeps its designed box where its text fits in it; Label5 is as wide as its text.
    Label6->resize(std::max(59, Label6->sizeHint().width()), Label6->height());
    Label6->move(linkX - 3 - Label6->width(), Label6->y());
    Label5->adjustSize();
    Label5->move(linkX - 3 - Label5->width(), Label5->y());
    Image1->move(416 + shift, Image1->y());
    Label1->move(393 + shift, Label1->y());
    Label2->move(std::max(476 + shift, Label1->geometry().right() + 6), Label2->y());
}
