#pragma once

#include <QLabel>
#include <QUrl>
#include <functional>

// A link label: its caption underlined in Verdana, a hand cursor, and a click that opens its target; once the
// target has opened the label takes the visited colour.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& caption, const QUrl& target, std::function<bool(const QUrl&)> opener,
              QWidget* parent);
    const QUrl& target() const { return target_; }
    bool visited() const { return visited_; }

    static const QColor kUnvisited;
    static const QColor kVisited;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setColor(const QColor& c);
    QUrl target_;
    std::function<bool(const QUrl&)> opener_;
    bool visited_ = false;
};
