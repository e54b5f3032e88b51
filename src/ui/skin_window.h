#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QLabel;

// A caption button of the skinned frame, drawing its own glyph.
class CaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Glyph { Close, Maximize, Minimize, RollUp };
    CaptionButton(Glyph glyph, QWidget* parent);
    QSize sizeHint() const override { return {26, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Glyph glyph_;
    bool hover_ = false;
};

// The skinned title bar: icon, caption and the roll-up, minimise, maximise and close buttons on a light-blue
// glassy band. Dragging it moves the window; a double click maximises and restores.
class SkinTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit SkinTitleBar(QWidget* window);
    void setCaption(const QString& text);
    void setIcon(const QPixmap& icon16);

    CaptionButton* closeButton() const { return close_; }
    CaptionButton* maximizeButton() const { return maximize_; }
    CaptionButton* minimizeButton() const { return minimize_; }
    CaptionButton* rollUpButton() const { return rollUp_; }

    static constexpr int kHeight = 26;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLabel* icon_;
    QLabel* caption_;
    CaptionButton* rollUp_;
    CaptionButton* minimize_;
    CaptionButton* maximize_;
    CaptionButton* close_;
    bool dragging_ = false;  // moving by hand where the window system cannot
    QPoint dragOffset_;
};

// A frameless, stay-on-top top-level window with the skinned frame: the title bar above a client area, a
// border that resizes the window, a minimum outer width and the roll-up button that collapses the window to
// its title bar and brings back the earlier height.
class SkinWindow : public QWidget {
    Q_OBJECT
public:
    explicit SkinWindow(QWidget* parent = nullptr);

    QWidget* clientArea() const { return client_; }
    SkinTitleBar* titleBar() const { return titleBar_; }
    // Sizes the window so that its client area measures w x h.
    void setClientSize(int w, int h);

    void toggleRollUp();
    bool rolledUp() const { return rolledUp_; }
    // The height the window comes back to when it is unrolled.
    int heightBeforeRollUp() const { return heightBeforeRollUp_; }
    void toggleMaximized();

    static constexpr int kBorder = 4;
    static constexpr int kMinimumWidth = 592;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& pos) const;

    SkinTitleBar* titleBar_;
    QWidget* client_;
    bool rolledUp_ = false;
    int heightBeforeRollUp_ = 0;
    int minimumHeightBeforeRollUp_ = 0;
    // Resizing by hand where the window system cannot.
    Qt::Edges resizeEdges_;
    QPoint pressGlobal_;
    QRect pressGeometry_;
};
