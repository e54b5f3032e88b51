#pragma once

#include <QAbstractItemView>
#include <QHeaderView>

// The event list's column header: its sort mark points up for ascending order and down for descending, drawn
// by the header itself so that no style can turn it round.
class EventListHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit EventListHeader(QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// The event list's view: report style with grid lines, whole rows selected (several with Shift and Ctrl) and
// kept visible when the list loses focus, blue text, state image in the first column. Every row has the same
// height and the view keeps nothing per row: adding rows, scrolling and painting cost the same for ten rows
// as for ten million. It scrolls by whole rows and follows new rows only while it shows the last one.
class EventListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit EventListView(QWidget* parent = nullptr);

    QHeaderView* header() const { return header_; }
    // 18, 120, 50, 70; the name column takes the rest.
    // The design widths, the time column widened to the user's time text (font metrics at start-up).
    void setColumnWidths();
    int timeColumnWidth() const;
    int rowHeight() const { return rowHeight_; }
    // The first row shown at the top of the list.
    int firstVisibleRow() const;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;
    // The list's incremental search matches rows by their caption, which is always empty: typing finds
    // nothing (and never walks millions of rows).
    void keyboardSearch(const QString&) override {}

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    int rowCount() const;
    int rowsPerPage() const;  // rows that fit wholly in the viewport, at least one
    int rowAt(int y) const;   // the row under a viewport y, clamped to the rows there are; -1 without rows
    int rowTop(int row) const;
    void updateScrollRanges();

    EventListHeader* header_;
    int rowHeight_ = 18;
    bool updatingGeometries_ = false;
};
