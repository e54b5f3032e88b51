#include "ui/event_list_model.h"

#include <algorithm>
#include <limits>

#include "ui/pictures.h"
#include "ui/qt_text.h"

EventListModel::EventListModel(QObject* parent) : QAbstractTableModel(parent) {
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &EventListModel::flushPending);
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
    const int total = static_cast<int>(std::min(store_.size(), limit));
    if (total <= shown_) {
        return;
    }
    beginInsertRows({}, shown_, total - 1);
    shown_ = total;
    endInsertRows();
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
    const auto row = static_cast<std::size_t>(index.row());
    if (index.column() == 0) {
        if (role == Qt::DecorationRole) {
            const QPixmap& pm = imageMsgPixmap(store_.stateIndex(row));
            return pm.isNull() ? QVariant() : QVariant(pm);
        }
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return fromAnsi(store_.text(row, index.column() - 1));
    }
    return {};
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
        default:
            return QString();
    }
}

void EventListModel::clear() {
    beginResetModel();
    store_.clear();
    shown_ = 0;
    // The header shows no sort mark once the list is empty: the next click on it sorts ascending.
    lastAscending_ = -1;
    endResetModel();
}

Qt::SortOrder EventListModel::headerClicked(int column) {
    const bool ascending = column != lastAscending_;
    lastAscending_ = ascending ? column : -1;
    flushPending();
    // Every row moves: a reset is cheaper for a million rows than remapping persistent indexes.
    beginResetModel();
    // The picture column sorts by the rows' state pictures, the others by their texts.
    if (column == 0) {
        store_.sortByState(ascending);
    } else {
        store_.sortByText(column - 1, ascending);
    }
    endResetModel();
    return ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
}
