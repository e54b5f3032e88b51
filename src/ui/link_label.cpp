/*
 * Styles the label as a link and, on a left-button release inside it, passes the target to the
 * opener; only a true answer switches it to the visited colour, and once set, visited stays set.
 */
#include "ui/link_label.h"

#include <QMouseEvent>

const QColor LinkLabel::kUnvisited(60, 60, 120);
const QColor LinkLabel::kVisited(130, 95, 70);

LinkLabel::LinkLabel(const QString& caption, const QUrl& target, std::function<bool(const QUrl&)> opener,
                     QWidget* parent)
    : QLabel(caption, parent), target_(target), opener_(std::move(opener)) {
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setColor(kUnvisited);
}

void LinkLabel::setColor(const QColor& c) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the label, another button, an empty opener or a false answer all leave the
    // label unvisited; the release is still passed to QLabel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && opener_ &&
        opener_(target_)) {
        visited_ = true;
        setColor(kVisited);
    }
    QLabel::mouseReleaseEvent(event);
}
