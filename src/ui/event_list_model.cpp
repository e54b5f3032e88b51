#include "ui/event_list_model.h"

#include <algorithm>
#include <limits>

#include "ui/pictures.h"
#include "ui/qt_text.h"

EventListModel::EventListModel(QObject* parent) : QAbstractTableModel(parent) {
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &EventListModel::flushPending);
    filterTimer_.setSingleShot(true);
    connect(&filterTimer_, &QTimer::timeout, this, &EventListModel::flushPending);
}

void EventListModel::appendRow(int stateIndex, std::string_view time, std::string_view kind,
                               std::string_view action, std::string_view name) {
    store_.appendRow(stateIndex, time, kind, action, name);
    if (!flushTimer_.isActive()) {
        const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : kFlushInterval;
        flushTimer_.start(static_cast<int>(std::max<qint64>(0, kFlushInterval - since)));
    }
}

void EventListModel::flushPending() {
    flushTimer_.stop();
    sinceFlush_.start();
    // A view addresses rows with int: beyond that the store keeps them (saved and sorted) without showing
    // them.
    const auto limit = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (filtered_) {
        filterSlice();
    }
    const int total = static_cast<int>(std::min(filtered_ ? matches_.size() : viewLimit(), limit));
    if (total > shown_) {
        beginInsertRows({}, shown_, total - 1);
        shown_ = total;
        endInsertRows();
    }
    if (makersChanged_ && shown_ > 0) {
        // Where a maker's row now is, is not looked for: the view repaints only what it shows.
        emit dataChanged(index(0, kMakerColumn), index(shown_ - 1, kMakerColumn), {Qt::DisplayRole});
    }
    makersChanged_ = false;
    emit countsChanged();
}

void EventListModel::filterSlice() {
    QElapsedTimer slice;
    slice.start();
    constexpr std::size_t kStep = 2048;  // rows between two looks at the clock
    const std::size_t limit = viewLimit();
    for (;;) {
        batchOut_.clear();
        if (candidatesDone_ < candidates_.size()) {
            const std::size_t n = std::min(kStep, candidates_.size() - candidatesDone_);
            const auto from = candidates_.begin() + static_cast<std::ptrdiff_t>(candidatesDone_);
            batchIn_.assign(from, from + static_cast<std::ptrdiff_t>(n));
            filter_.collectAmong(store_, batchIn_.data(), n, batchOut_);
            candidatesDone_ += n;
            if (candidatesDone_ == candidates_.size()) {
                candidates_ = {};
                candidatesDone_ = 0;
            }
        } else if (scanned_ < limit) {
            const std::size_t n = std::min(kStep, limit - scanned_);
            filter_.collect(store_, scanned_, scanned_ + n, batchOut_);
            scanned_ += n;
        } else {
            return;
        }
        matches_.insert(matches_.end(), batchOut_.begin(), batchOut_.end());
        if (slice.elapsed() >= kFilterSlice) {
            // The rest after the event loop has had its turn.
            filterTimer_.start(0);
            return;
        }
    }
}

bool EventListModel::filtering() const {
    return filtered_ && (candidatesDone_ < candidates_.size() || scanned_ < viewLimit());
}

void EventListModel::setFilter(tarvex::RowFilter filter) {
    const bool narrows = filtered_ && filter.narrows(filter_);
    beginResetModel();
    filtered_ = !filter.empty();
    if (narrows && filtered_) {
        // What the present filter matched, and what it has still to look at, holds all the new one can match.
        matches_.insert(matches_.end(), candidates_.begin() + static_cast<std::ptrdiff_t>(candidatesDone_),
                        candidates_.end());
        candidates_ = std::move(matches_);
        candidatesDone_ = 0;
        matches_ = {};
    } else {
        matches_ = {};
        candidates_ = {};
        candidatesDone_ = 0;
        scanned_ = 0;
    }
    filter_ = std::move(filter);
    shown_ = filtered_ ? 0
                       : static_cast<int>(std::min(
                             viewLimit(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
    endResetModel();
    flushPending();
}

void EventListModel::restartFilter() {
    matches_ = {};
    candidates_ = {};
    candidatesDone_ = 0;
    scanned_ = 0;
    if (filtered_) {
        shown_ = 0;
    }
}

void EventListModel::setPaused(bool paused) {
    if (paused == paused_) {
        return;
    }
    if (paused) {
        flushPending();  // what has been recorded so far shows; then the list holds still
        pauseMark_ = store_.size();
        paused_ = true;
        emit countsChanged();
    } else {
        paused_ = false;
        flushPending();
    }
}

void EventListModel::endPause() {
    if (paused_) {
        paused_ = false;
        emit pauseEnded();
    }
}

int EventListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int EventListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant EventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) {
        return {};
    }
    const std::size_t row = storeRow(index.row());
    if (index.column() == 0) {
        if (role == Qt::DecorationRole) {
            const QPixmap& pm = imageMsgPixmap(store_.stateIndex(row));
            return pm.isNull() ? QVariant() : QVariant(pm);
        }
        return {};
    }
    if (index.column() == kMakerColumn) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            const auto it = makers_.find(rowKey(row));
            return it != makers_.end() ? QVariant(it->second) : QVariant();
        }
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return fromAnsi(store_.text(row, index.column() - 1));
    }
    return {};
}

std::uint64_t EventListModel::rowKey(std::size_t storeRow) const {
    const std::uint32_t* lengths = nullptr;
    return reinterpret_cast<std::uintptr_t>(store_.texts(storeRow, lengths));
}

std::uint64_t EventListModel::lastRowKey() const {
    return store_.empty() ? 0 : rowKey(store_.size() - 1);
}

void EventListModel::setMaker(std::uint64_t key, const QString& maker) {
    makers_[key] = maker;
    makersChanged_ = true;
    if (!flushTimer_.isActive()) {
        const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : kFlushInterval;
        flushTimer_.start(static_cast<int>(std::max<qint64>(0, kFlushInterval - since)));
    }
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case 1:
            return tr("时间");
        case 2:
            return tr("类型");
        case 3:
            return tr("动作");
        case 4:
            return tr("名称");
        case kMakerColumn:
            return tr("修改者");
        default:
            return QString();
    }
}

void EventListModel::clear() {
    beginResetModel();
    store_.clear();
    makers_.clear();
    shown_ = 0;
    restartFilter();
    endPause();
    // The header shows no sort mark once the list is empty: the next click on it sorts ascending.
    lastAscending_ = -1;
    endResetModel();
    emit countsChanged();
}

Qt::SortOrder EventListModel::headerClicked(int column) {
    const bool ascending = column != lastAscending_;
    lastAscending_ = ascending ? column : -1;
    // Every row takes a new place, those held back by a pause too: the sorted list shows them all.
    endPause();
    flushPending();
    // Every row moves: a reset is cheaper for a million rows than remapping persistent indexes.
    beginResetModel();
    // The picture column sorts by the rows' state pictures, the others by their texts.
    if (column == 0) {
        store_.sortByState(ascending);
    } else {
        store_.sortByText(column - 1, ascending);
    }
    restartFilter();  // the matches are looked for again, in the new order
    endResetModel();
    flushPending();
    return ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
}
