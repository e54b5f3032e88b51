/*
 * Draws a frameless, always-on-top window with its own glass-style title bar, border and caption
 * buttons, and moves, resizes, maximizes and rolls it up itself. SkinWindow places the title bar
 * above a client widget inside a kBorder margin and connects the four caption buttons to close,
 * minimize, maximize and roll-up. changeEvent copies the window's title and icon to the title bar.
 * Moving and resizing first ask the window system to do it (startSystemMove, startSystemResize)
 * and track the mouse by hand only when that request fails. Rolling up hides the client and fixes
 * the height to the title bar, and toggleMaximized unrolls the window before it maximizes.
 */
#include "ui/skin_window.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const QColor kFrameOuter(0x4a, 0x78, 0xab);
const QColor kFrameInner(0xa6, 0xc6, 0xe6);
const QColor kFrameFill(0xc4, 0xdb, 0xf3);
const QColor kClientGrey(0xee, 0xef, 0xf2);
const QColor kCaptionText(0x15, 0x32, 0x5a);

}  // namespace

CaptionButton::CaptionButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
    setFocusPolicy(Qt::NoFocus);
    // The size is fixed to the size hint so the layout never stretches the buttons; the close
    // button's width is widened afterwards by the title bar.
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
}

void CaptionButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CaptionButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CaptionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel antialiased outline on pixel centres instead of
    // smearing it across two pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    if (glyph_ == Close) {
        // The close button turns a deeper red while hovered or pressed.
        const bool hot = hover_ || isDown();
        g.setColorAt(0, hot ? QColor(0xf0, 0x8a, 0x7e) : QColor(0xe8, 0x9a, 0x8f));
        g.setColorAt(0.5, hot ? QColor(0xd8, 0x3b, 0x2c) : QColor(0xc8, 0x5a, 0x4c));
        g.setColorAt(1, hot ? QColor(0xe8, 0x6a, 0x50) : QColor(0xd2, 0x7b, 0x6c));
    } else {
        // Hovering adds 18, pressing subtracts 24, and both together give −6. For example,
        // lighter(118) brightens a stop, while lighter(76) darkens it because the factor is below
        // 100. The top stop changes by only a quarter of the lift.
        const int lift = (hover_ ? 18 : 0) - (isDown() ? 24 : 0);
        g.setColorAt(0, QColor(0xf4, 0xf9, 0xff).lighter(100 + lift / 4));
        g.setColorAt(0.5, QColor(0xc9, 0xdf, 0xf5).lighter(100 + lift));
        // The stops at 0.5 and 0.51 lie almost together, which makes the hard edge between the two
        // halves of the glass.
        g.setColorAt(0.51, QColor(0xaf, 0xcf, 0xef).lighter(100 + lift));
        g.setColorAt(1, QColor(0xc6, 0xe0, 0xf8).lighter(100 + lift));
    }
    p.setPen(QPen(glyph_ == Close ? QColor(0x8c, 0x2a, 0x20) : QColor(0x5b, 0x84, 0xb2), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);

    const QPointF c = QRectF(rect()).center();
    QPen pen(glyph_ == Close ? QColor(Qt::white) : kCaptionText, glyph_ == Close ? 1.8 : 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph_) {
        case Close:
            p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
            p.drawLine(c + QPointF(3.5, -3.5), c + QPointF(-3.5, 3.5));
            break;
        case Maximize:
            // The maximize glyph is a rectangle with a second line just under its top edge,
            // drawing a thicker title strip.
            p.drawRect(QRectF(c.x() - 4.5, c.y() - 3.5, 9, 7));
            p.drawLine(c + QPointF(-4.5, -2.5), c + QPointF(4.5, -2.5));
            break;
        case Minimize:
            p.drawLine(c + QPointF(-4, 3), c + QPointF(4, 3));
            break;
        case RollUp: {
            QPainterPath chevron;
            chevron.moveTo(c + QPointF(-4, 2.5));
            chevron.lineTo(c + QPointF(0, -1.5));
            chevron.lineTo(c + QPointF(4, 2.5));
            p.drawPath(chevron);
            p.drawLine(c + QPointF(-4, -3.5), c + QPointF(4, -3.5));
            break;
        }
    }
}

SkinTitleBar::SkinTitleBar(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("TitleBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 4, 2);
    row->setSpacing(2);
    icon_ = new QLabel(this);
    icon_->setFixedSize(16, 16);
    caption_ = new QLabel(this);
    QFont f = caption_->font();
    f.setBold(true);
    f.setPixelSize(12);
    caption_->setFont(f);
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, kCaptionText);
    caption_->setPalette(pal);
    rollUp_ = new CaptionButton(CaptionButton::RollUp, this);
    minimize_ = new CaptionButton(CaptionButton::Minimize, this);
    maximize_ = new CaptionButton(CaptionButton::Maximize, this);
    close_ = new CaptionButton(CaptionButton::Close, this);
    rollUp_->setObjectName(QStringLiteral("RollUpButton"));
    minimize_->setObjectName(QStringLiteral("MinimizeButton"));
    maximize_->setObjectName(QStringLiteral("MaximizeButton"));
    close_->setObjectName(QStringLiteral("CloseButton"));
    // The close button is widened to 40 pixels after its constructor fixed it to the size hint.
    close_->setFixedWidth(40);
    row->addWidget(icon_);
    row->addSpacing(4);
    // The caption takes stretch factor 1, which pushes the caption buttons to the right end of the
    // row.
    row->addWidget(caption_, 1);
    row->addWidget(rollUp_);
    row->addWidget(minimize_);
    row->addWidget(maximize_);
    row->addSpacing(2);
    row->addWidget(close_);
}

void SkinTitleBar::setCaption(const QString& text) {
    caption_->setText(text);
}

void SkinTitleBar::setIcon(const QPixmap& icon16) {
    icon_->setPixmap(icon16);
}

void SkinTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // Glass: a pale upper half over a deeper lower half, with a bright line on top.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0xea, 0xf4, 0xfd));
    g.setColorAt(0.48, QColor(0xd2, 0xe6, 0xf8));
    g.setColorAt(0.52, QColor(0xb3, 0xd3, 0xf1));
    g.setColorAt(1, QColor(0xc4, 0xdd, 0xf5));
    p.fillRect(r, g);
    p.setPen(QColor(0x8e, 0xb3, 0xda));
    p.drawLine(r.bottomLeft(), r.bottomRight());
}

void SkinTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    QWidget* w = window();
    // A maximized window is not dragged.
    if (w->isMaximized()) {
        return;
    }
    // When the window system accepts the move it performs the drag itself; the manual drag state
    // is set up only when the request fails.
    if (QWindow* handle = w->windowHandle(); handle && handle->startSystemMove()) {
        return;
    }
    dragging_ = true;
    // The offset keeps the cursor at the same spot on the frame. For example, with the cursor at
    // (500,300) and the frame at (400,280), the offset is (100,20); moving the cursor to (600,350)
    // places the frame at (500,330).
    dragOffset_ = event->globalPosition().toPoint() - w->frameGeometry().topLeft();
}

void SkinTitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        window()->move(event->globalPosition().toPoint() - dragOffset_);
    }
}

void SkinTitleBar::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

void SkinTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A double click goes through the maximize button, so it takes the same path as a click,
        // including unrolling first.
        maximize_->click();
    }
}

SkinWindow::SkinWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Mouse tracking delivers moves without a pressed button, which mouseMoveEvent needs to switch
    // the resize cursor near the border.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    column->setSpacing(0);
    titleBar_ = new SkinTitleBar(this);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->setAutoFillBackground(true);
    QPalette pal = client_->palette();
    pal.setColor(QPalette::Window, kClientGrey);
    client_->setPalette(pal);
    column->addWidget(titleBar_);
    column->addWidget(client_, 1);
    setMinimumWidth(kMinimumWidth);

    connect(titleBar_->closeButton(), &QAbstractButton::clicked, this, &QWidget::close);
    connect(titleBar_->minimizeButton(), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(titleBar_->maximizeButton(), &QAbstractButton::clicked, this, &SkinWindow::toggleMaximized);
    connect(titleBar_->rollUpButton(), &QAbstractButton::clicked, this, &SkinWindow::toggleRollUp);
}

void SkinWindow::setClientSize(int w, int h) {
    // The whole window is the client size plus one border on each side and the title bar's height.
    resize(w + 2 * kBorder, h + SkinTitleBar::kHeight + 2 * kBorder);
}

void SkinWindow::toggleRollUp() {
    if (!rolledUp_) {
        heightBeforeRollUp_ = height();
        // The height and minimum height are saved because setFixedHeight below overwrites both
        // limits.
        minimumHeightBeforeRollUp_ = minimumHeight();
        rolledUp_ = true;
        client_->hide();
        // Fixing the height to the title bar plus two borders keeps the border from dragging the
        // rolled-up window open.
        setFixedHeight(SkinTitleBar::kHeight + 2 * kBorder);
    } else {
        rolledUp_ = false;
        // The same limits as before: the list and the status bar never get cut off by dragging the border.
        setMinimumHeight(minimumHeightBeforeRollUp_);
        // setFixedHeight had also capped the maximum height, so that cap is lifted here.
        setMaximumHeight(QWIDGETSIZE_MAX);
        client_->show();
        // The height is restored after the client is shown so the layout gets back its full space.
        resize(width(), heightBeforeRollUp_);
    }
}

void SkinWindow::toggleMaximized() {
    if (rolledUp_) {
        // The window is unrolled first, otherwise its fixed height would keep the maximized window
        // at title-bar height with the client hidden.
        toggleRollUp();
    }
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

void SkinWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange) {
        titleBar_->setCaption(windowTitle());
    } else if (event->type() == QEvent::WindowIconChange) {
        // The title bar shows a 16 x 16 pixmap taken from the window icon.
        titleBar_->setIcon(windowIcon().pixmap(16, 16));
    }
    QWidget::changeEvent(event);
}

void SkinWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, kFrameFill);
    p.setPen(kFrameOuter);
    // The rectangle is shrunk by one on the right and bottom because a 1-pixel pen draws one pixel
    // beyond the rectangle's extent there.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(kFrameInner);
    p.drawRect(r.adjusted(1, 1, -2, -2));
    p.setPen(QColor(0x8e, 0xb3, 0xda));
    // The third line outlines the inner area holding the title bar and client, just inside the
    // border.
    p.drawRect(r.adjusted(kBorder - 1, kBorder - 1, -kBorder, -kBorder));
}

Qt::Edges SkinWindow::edgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    // A maximized window reports no edges, so it shows no resize cursor and starts no resize.
    if (isMaximized()) {
        return edges;
    }
    // The grip reaches two pixels past the border on the left, right and bottom, while the top
    // uses only kBorder so presses on the title bar stay drags.
    const int grip = kBorder + 2;
    if (pos.x() < grip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - grip)
        edges |= Qt::RightEdge;
    // A rolled-up window has a fixed height, so top and bottom edges are not offered.
    if (!rolledUp_) {
        if (pos.y() < kBorder)
            edges |= Qt::TopEdge;
        if (pos.y() >= height() - grip)
            edges |= Qt::BottomEdge;
    }
    return edges;
}

void SkinWindow::mousePressEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    // Presses with another button, or away from the edges, go to QWidget unchanged.
    if (event->button() != Qt::LeftButton || !edges) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (QWindow* handle = windowHandle(); handle && handle->startSystemResize(edges)) {
        return;
    }
    // For the manual fallback, the edges, the press point and the starting geometry are kept, and
    // each move is computed from them rather than from the previous move.
    resizeEdges_ = edges;
    pressGlobal_ = event->globalPosition().toPoint();
    pressGeometry_ = geometry();
}

void SkinWindow::mouseMoveEvent(QMouseEvent* event) {
    if (resizeEdges_) {
        const QPoint d = event->globalPosition().toPoint() - pressGlobal_;
        QRect g = pressGeometry_;
        if (resizeEdges_ & Qt::LeftEdge)
            g.setLeft(std::min(g.left() + d.x(), g.right() - minimumWidth()));
        if (resizeEdges_ & Qt::RightEdge)
            g.setRight(std::max(g.right() + d.x(), g.left() + minimumWidth()));
        if (resizeEdges_ & Qt::TopEdge)
            g.setTop(std::min(g.top() + d.y(), g.bottom() - minimumHeight()));
        if (resizeEdges_ & Qt::BottomEdge)
            g.setBottom(std::max(g.bottom() + d.y(), g.top() + minimumHeight()));
        setGeometry(g);
        return;
    }
    // Outside a resize, the cursor follows the edges under the mouse: diagonal cursors at corners,
    // horizontal or vertical cursors on the sides, and the default elsewhere.
    const Qt::Edges e = edgesAt(event->position().toPoint());
    if (e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if (e == (Qt::RightEdge | Qt::TopEdge) || e == (Qt::LeftEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeBDiagCursor);
    } else if (e & (Qt::LeftEdge | Qt::RightEdge)) {
        setCursor(Qt::SizeHorCursor);
    } else if (e & (Qt::TopEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
}

void SkinWindow::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button ends any manual resize, so later moves go back to updating the cursor.
    resizeEdges_ = {};
    QWidget::mouseReleaseEvent(event);
}
