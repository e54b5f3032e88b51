/*
 * Shows a table model as rows of one fixed height, with the vertical scroll bar counting rows
 * instead of pixels: its value is the first visible row, and each row's top is (row - first) *
 * rowHeight_. Every geometry method derives from that arithmetic, so no per-row layout is kept.
 * EventListHeader draws its own sort triangle in place of the style's, and GridDelegate adds grid
 * lines to each cell. Model resets, inserted or removed rows, font changes and header changes all
 * lead to updateGeometries or updateScrollRanges, which place the header above the viewport and
 * size both scroll bars.
 */
#include "ui/event_list_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <algorithm>
#include <limits>

#include "platform/local_time.h"
#include "ui/qt_text.h"

namespace {

// Draws the cell as usual, then its right and bottom grid lines.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // One painter serves every cell of a paintEvent, so save and restore keep the grid pen from
    // reaching the next cell; the lines are drawn after the base paint so that the selection fill
    // does not cover them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(QColor(0xd8, 0xdc, 0xe2));
        const QRect r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

// Half the int range leaves room to add a section position or a row height without overflow: row
// 200,000,000 at 18 pixels would be 3.6e9, which is clamped to 1,073,741,823.
int clampToInt(qint64 v) {
    return static_cast<int>(
        std::clamp<qint64>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

}  // namespace

EventListHeader::EventListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void EventListHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // The style would draw its own mark, in a direction that differs from style to style.
    option->sortIndicator = QStyleOptionHeader::None;
}

// Draws nothing while the indicator is off, as the view's constructor leaves it, or when the
// section is under 16 pixels wide. The triangle is 8 pixels wide and 4 high, centred at right -
// 8.5, so it spans right - 12.5 to right - 4.5; the half-pixel offsets put the antialiased edges
// on pixel centres.
void EventListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (!isSortIndicatorShown() || sortIndicatorSection() != logicalIndex || rect.width() < 16) {
        return;
    }
    // A small triangle right of the text: apex up for ascending, down for descending.
    const bool up = sortIndicatorOrder() == Qt::AscendingOrder;
    const qreal cx = rect.right() - 8.5;
    const qreal cy = rect.center().y() + 0.5;
    QPainterPath mark;
    if (up) {
        mark.moveTo(cx - 4, cy + 2);
        mark.lineTo(cx + 4, cy + 2);
        mark.lineTo(cx, cy - 2);
    } else {
        mark.moveTo(cx - 4, cy - 2);
        mark.lineTo(cx + 4, cy - 2);
        mark.lineTo(cx, cy + 2);
    }
    mark.closeSubpath();
    painter->save();
    // The style leaves its own clip behind.
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(mark, palette().color(QPalette::ButtonText));
    painter->restore();
}

// ScrollPerItem matches the row-counting vertical bar; the header is a child of this view, which
// owns it.
EventListView::EventListView(QWidget* parent)
    : QAbstractItemView(parent), header_(new EventListHeader(this)) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::StyledPanel);
    setIconSize(QSize(16, 16));
    setItemDelegate(new GridDelegate(this));
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(false);
    header_->setStretchLastSection(true);
    header_->setSectionsMovable(false);
    header_->setHighlightSections(false);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Cell x positions come from the header, so a resized or moved section means repainting the
    // whole viewport.
    connect(header_, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
    connect(header_, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
    connect(header_, &QHeaderView::geometriesChanged, this, &EventListView::updateGeometries);

    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, Qt::blue);
    // The selection stays as visible without focus as with it.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    }
    setPalette(pal);
    // Row height is the font height plus 4, never below 18, so the 16-pixel icons fit: a 13-pixel
    // font gives 18.
    rowHeight_ = std::max(18, fontMetrics().height() + 4);
}

int EventListView::timeColumnWidth() const {
    // The time text follows the user's locale: a Chinese one ("2026年12月28日 23时58分58秒") or an English
    // one with AM/PM is far wider than 120 pixels. Measured on a week of late-December days, morning and
    // evening, so that the widest month, day, weekday and hour texts are met.
    int width = 120;
    // Seven days at two hours each give 14 sample texts; each measured width gets 12 pixels of
    // padding.
    for (int day = 22; day <= 28; ++day) {
        for (int hour : {10, 22}) {
            const QString text = fromAnsi(tarvex::dateTimeToStr({2026, 12, day, hour, 58, 58, 0}));
            width = std::max(width, fontMetrics().horizontalAdvance(text) + 12);
        }
    }
    return width;
}

// Columns 4 and 5 keep their default widths; the stretching last section takes what is left.
void EventListView::setColumnWidths() {
    header_->setMinimumSectionSize(18);
    header_->setSectionResizeMode(0, QHeaderView::Fixed);
    header_->resizeSection(0, 18);
    header_->resizeSection(1, timeColumnWidth());
    header_->resizeSection(2, 50);
    header_->resizeSection(3, 70);
}

// The header uses the same model for its section count and captions; rowsRemoved is connected so
// that the scroll range shrinks after rows go.
void EventListView::setModel(QAbstractItemModel* model) {
    QAbstractItemView::setModel(model);
    header_->setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::rowsRemoved, this, &EventListView::updateGeometries);
    }
    updateGeometries();
}

// With no model this is 0, so every method that returns early on zero rows also handles a missing
// model.
int EventListView::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Counts whole rows only: a 100-pixel viewport with 18-pixel rows holds 5.
int EventListView::rowsPerPage() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

int EventListView::firstVisibleRow() const {
    return verticalScrollBar()->value();
}

// Negative for rows above the first visible one: with first 10, row 12 and 18-pixel rows the top
// is 36.
int EventListView::rowTop(int row) const {
    return clampToInt(static_cast<qint64>(row - firstVisibleRow()) * rowHeight_);
}

// Clamps into [0, rows - 1], unlike indexAt: a y below the last row gives the last row, and a
// negative y gives the row above the first visible one.
int EventListView::rowAt(int y) const {
    const int rows = rowCount();
    if (rows == 0) {
        return -1;
    }
    const qint64 row = firstVisibleRow() + (y < 0 ? -1 : y / rowHeight_);
    return static_cast<int>(std::clamp<qint64>(row, 0, rows - 1));
}

void EventListView::reset() {
    QAbstractItemView::reset();
    // A cleared or sorted list: the scroll range follows at once, not from the next turn of the event loop.
    updateScrollRanges();
    viewport()->update();
}

// The x comes from the header's viewport position, so horizontal scrolling is included.
QRect EventListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || header_->isSectionHidden(index.column())) {
        return {};
    }
    return QRect(header_->sectionViewportPosition(index.column()), rowTop(index.row()),
                 header_->sectionSize(index.column()), rowHeight_);
}

// A point below the last row or outside every section gives an invalid index.
QModelIndex EventListView::indexAt(const QPoint& point) const {
    const int rows = rowCount();
    if (point.y() < 0 || rows == 0) {
        return {};
    }
    const qint64 row = firstVisibleRow() + point.y() / rowHeight_;
    const int column = header_->logicalIndexAt(point.x());
    if (row >= rows || column < 0) {
        return {};
    }
    return model()->index(static_cast<int>(row), column, rootIndex());
}

// top may fall outside the bar's range, and setValue clamps it: PositionAtCenter for row 5 with a
// 20-row page gives -5, which becomes 0. EnsureVisible leaves the view where it is when the row is
// already shown.
void EventListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) {
        return;
    }
    const int row = index.row();
    const int first = firstVisibleRow();
    const int page = rowsPerPage();
    int top = first;
    switch (hint) {
        case PositionAtTop:
            top = row;
            break;
        case PositionAtBottom:
            top = row - page + 1;
            break;
        case PositionAtCenter:
            top = row - page / 2;
            break;
        case EnsureVisible:
            if (row < first) {
                top = row;
            } else if (row >= first + page) {
                top = row - page + 1;
            }
            break;
    }
    verticalScrollBar()->setValue(top);
    // Columns: only when the row's cell lies outside the width shown.
    const int x = header_->sectionViewportPosition(index.column());
    const int width = header_->sectionSize(index.column());
    if (x < 0) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x);
    } else if (x + width > viewport()->width() && width <= viewport()->width()) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x + width - viewport()->width());
    }
}

// The column is kept as it is; with no current index, row -1 and column 1 mean that MoveDown and
// MoveUp both land on row 0 of the time column. Left and Right never move the cursor. PageDown
// from row 95 of 100 with a 20-row page reaches 115 and is clamped to 99.
QModelIndex EventListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int rows = rowCount();
    if (rows == 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    qint64 row = current.isValid() ? current.row() : -1;
    const int column = current.isValid() ? current.column() : 1;
    switch (cursorAction) {
        case MoveUp:
        case MovePrevious:
            row = current.isValid() ? row - 1 : 0;
            break;
        case MoveDown:
        case MoveNext:
            row += 1;
            break;
        case MovePageUp:
            row -= rowsPerPage();
            break;
        case MovePageDown:
            row += rowsPerPage();
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        case MoveLeft:
        case MoveRight:
            return current;
    }
    return model()->index(static_cast<int>(std::clamp<qint64>(row, 0, rows - 1)), column, rootIndex());
}

int EventListView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

// The pixel offset is derived from the first row and clamped in the same way as rowTop.
int EventListView::verticalOffset() const {
    return clampToInt(static_cast<qint64>(firstVisibleRow()) * rowHeight_);
}

bool EventListView::isIndexHidden(const QModelIndex& index) const {
    return header_->isSectionHidden(index.column());
}

// Selects whole rows across every column, whatever the rectangle's x extent; because rowAt clamps,
// a drag below the last row selects down to the last row.
void EventListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel() || rowCount() == 0) {
        return;
    }
    const QRect r = rect.normalized();
    const int top = rowAt(r.top());
    const int bottom = rowAt(r.bottom());
    const int lastColumn = model()->columnCount(rootIndex()) - 1;
    const QItemSelection selection(model()->index(top, 0, rootIndex()),
                                   model()->index(bottom, lastColumn, rootIndex()));
    selectionModel()->select(selection, command);
}

// Only visible rows count, plus one for a partly shown row at the bottom, so a selection of a
// million rows yields one small rectangle: with first 500 and a 30-row page, rows 500 to 531 at
// most.
QRegion EventListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int first = firstVisibleRow();
    const int last = first + rowsPerPage() + 1;
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom) {
            continue;
        }
        const int left = header_->sectionViewportPosition(range.left());
        const int right =
            header_->sectionViewportPosition(range.right()) + header_->sectionSize(range.right());
        region += QRect(left, rowTop(top), right - left, (bottom - top + 1) * rowHeight_);
    }
    return region;
}

void EventListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int rows = rowCount();
    if (rows == 0) {
        return;
    }
    const QRect area = event->rect();
    // rowAt gives the row above the first visible one for a negative y, and the max keeps painting
    // from starting there.
    const int first = std::max(firstVisibleRow(), rowAt(area.top()));
    const int last = rowAt(area.bottom());
    const int columns = header_->count();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State baseState = option.state;
    option.showDecorationSelected = true;
    const QItemSelectionModel* selection = selectionModel();
    for (int row = first; row <= last; ++row) {
        // Selection is asked per row, as the view selects whole rows.
        const bool selected = selection && selection->isRowSelected(row, rootIndex());
        const int y = rowTop(row);
        // Columns are walked in visual order and mapped to logical ones, and cells outside the
        // damaged rectangle are skipped.
        for (int visual = 0; visual < columns; ++visual) {
            const int column = header_->logicalIndex(visual);
            if (header_->isSectionHidden(column)) {
                continue;
            }
            const QRect cell(header_->sectionViewportPosition(column), y, header_->sectionSize(column),
                             rowHeight_);
            if (cell.right() < area.left() || cell.left() > area.right()) {
                continue;
            }
            const QModelIndex index = model()->index(row, column, rootIndex());
            option.rect = cell;
            option.state = baseState;
            if (selected) {
                option.state |= QStyle::State_Selected;
            }
            option.viewItemPosition = visual == 0             ? QStyleOptionViewItem::Beginning
                                      : visual == columns - 1 ? QStyleOptionViewItem::End
                                                              : QStyleOptionViewItem::Middle;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

// The vertical amount is ignored: the whole viewport is repainted instead of scrolled, and the
// header's offset follows the horizontal bar.
void EventListView::scrollContentsBy(int dx, int) {
    if (dx != 0) {
        header_->setOffset(horizontalScrollBar()->value());
    }
    viewport()->update();
}

void EventListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The same rule as in the constructor, so the row height follows the new font.
        rowHeight_ = std::max(18, fontMetrics().height() + 4);
        updateGeometries();
    }
    QAbstractItemView::changeEvent(event);
}

void EventListView::updateScrollRanges() {
    const int page = rowsPerPage();
    QScrollBar* v = verticalScrollBar();
    v->setSingleStep(1);
    v->setPageStep(page);
    // The maximum leaves the last page full: 100 rows with a 20-row page give 0 to 80. The
    // horizontal range is in pixels, the header's length less the viewport width.
    v->setRange(0, std::max(0, rowCount() - page));
    QScrollBar* h = horizontalScrollBar();
    h->setSingleStep(20);
    h->setPageStep(viewport()->width());
    h->setRange(0, std::max(0, header_->length() - viewport()->width()));
}

void EventListView::updateGeometries() {
    // Calls that arrive while the layout below is running return at once; the base class is called
    // after the flag is cleared.
    if (updatingGeometries_) {
        return;
    }
    updatingGeometries_ = true;
    int height = 0;
    if (!header_->isHidden()) {
        // The header's size hint, kept within its minimum and maximum heights; a hidden header
        // takes no height.
        height = std::min(std::max(header_->minimumHeight(), header_->sizeHint().height()),
                          header_->maximumHeight());
    }
    setViewportMargins(0, height, 0, 0);
    const QRect vg = viewport()->geometry();
    // The header goes into the top margin, directly above the viewport.
    header_->setGeometry(vg.left(), vg.top() - height, vg.width(), height);
    // A protected slot of the header, reached by name through its meta-object.
    QMetaObject::invokeMethod(header_, "updateGeometries");
    updateScrollRanges();
    updatingGeometries_ = false;
    QAbstractItemView::updateGeometries();
}

void EventListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QScrollBar* v = verticalScrollBar();
    // Follow new rows only when the last row was in view: a user reading further up keeps their place.
    const bool atBottom = v->value() >= v->maximum();
    updateScrollRanges();
    if (atBottom) {
        v->setValue(v->maximum());
    }
    const int lastShown = firstVisibleRow() + rowsPerPage();
    // Rows that start below the last visible row plus one change nothing on screen, so only the
    // scroll bar is updated for them.
    if (start <= lastShown) {
        viewport()->update();
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}
