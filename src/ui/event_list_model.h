#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>

#include "records/row_store.h"

// The event list's rows: a RowStore behind a table model. Rows are appended to the store at once; the view
// learns of them in batches: the first row after a quiet spell at the next turn of the event loop, and while
// rows pour in, at most one insertion per kFlushInterval, so a storm of changes never costs per-row view
// work. Columns: 0 the state image (no caption), 1 "时间", 2 "类型", 3 "动作", 4 "名称".
class EventListModel : public QAbstractTableModel, public tarvex::RowSink {
    Q_OBJECT
public:
    explicit EventListModel(QObject* parent = nullptr);

    // RowSink: the row is in the store at once and shows with the next announcement.
    void appendRow(int stateIndex, std::string_view time, std::string_view kind, std::string_view action,
                   std::string_view name) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Every row, also those not yet announced to the view.
    std::size_t rows() const { return store_.size(); }
    const tarvex::RowStore& store() const { return store_; }
    // Removes every row in one reset (the view redraws once) and forgets the last sorted column.
    void clear();
    // Announces the rows appended since the last announcement (runs by itself from the event loop).
    void flushPending();

    // A click on a column header: ascending unless this column was the last sorted ascending, in which case
    // descending, and the column is then forgotten. Returns the order applied.
    Qt::SortOrder headerClicked(int column);
    int lastAscendingColumn() const { return lastAscending_; }

    static constexpr int kColumns = 5;
    static constexpr int kFlushInterval = 200;  // ms between two announcements while rows pour in

private:
    tarvex::RowStore store_;
    int shown_ = 0;  // rows the view knows of
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;
    int lastAscending_ = -1;
};
