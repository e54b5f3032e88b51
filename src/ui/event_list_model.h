#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "records/row_filter.h"
#include "records/row_store.h"

// The event list's rows: a RowStore behind a table model. Rows are appended to the store at once; the view
// learns of them in batches: the first row after a quiet spell at the next turn of the event loop, and while
// rows pour in, at most one insertion per kFlushInterval, so a storm of changes never costs per-row view
// work. Columns: 0 the state image (no caption), 1 "时间", 2 "类型", 3 "动作", 4 "名称", 5 "修改者" (the
// process and user behind the change, shown when the user asks for it; never saved with the rows).
// A filter shows only the rows it matches: it looks through the rows in slices of a few milliseconds between
// turns of the event loop, so neither the window nor the recording of new rows ever waits for it. A pause
// holds the view where it is while rows go on being recorded.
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

    // Every row, also those not yet announced to the view and those the filter hides.
    std::size_t rows() const { return store_.size(); }
    // The store's row shown in the view's `row`.
    std::size_t storeIndex(int row) const { return storeRow(row); }
    // Rows the view shows.
    int shownRows() const { return shown_; }

    // Shows only the rows that `filter` matches (all rows for an empty one). A filter that narrows the
    // present one looks only among the rows that one matched.
    void setFilter(tarvex::RowFilter filter);
    bool filtered() const { return filtered_; }
    // The filter has not yet looked at every row it will show.
    bool filtering() const;

    // While paused the view takes no new rows; they are recorded all the same and shown on resuming.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // Rows recorded since the pause began.
    std::size_t heldRows() const { return paused_ ? store_.size() - pauseMark_ : 0; }
    const tarvex::RowStore& store() const { return store_; }
    // Removes every row in one reset (the view redraws once) and forgets the last sorted column.
    void clear();
    // Announces the rows appended since the last announcement (runs by itself from the event loop).
    void flushPending();

    // A click on a column header: ascending unless this column was the last sorted ascending, in which case
    // descending, and the column is then forgotten. Returns the order applied.
    Qt::SortOrder headerClicked(int column);
    int lastAscendingColumn() const { return lastAscending_; }

    // The makers of rows: a row's key stays its own while rows are sorted (the store moves row records, not
    // their texts), and is unique until the list is cleared.
    std::uint64_t lastRowKey() const;
    // The row of `key` was made by `maker` ("program (pid), user"): shown in column 5 if the row is still
    // there.
    void setMaker(std::uint64_t key, const QString& maker);

    static constexpr int kColumns = 6;
    static constexpr int kMakerColumn = 5;
    static constexpr int kFlushInterval = 200;  // ms between two announcements while rows pour in
    static constexpr int kFilterSlice = 20;     // ms of filtering between two turns of the event loop

signals:
    // What the view shows, or what it holds back, has changed.
    void countsChanged();
    // A clear or a sort ended a pause.
    void pauseEnded();

private:
    std::size_t storeRow(int row) const { return filtered_ ? matches_[static_cast<std::size_t>(row)] : row; }
    std::size_t viewLimit() const { return paused_ ? pauseMark_ : store_.size(); }
    void filterSlice();
    void restartFilter();
    void endPause();

    std::uint64_t rowKey(std::size_t storeRow) const;

    tarvex::RowStore store_;
    std::unordered_map<std::uint64_t, QString> makers_;  // by row key
    bool makersChanged_ = false;                         // announced with the next flush
    int shown_ = 0;                                      // rows the view knows of
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;
    int lastAscending_ = -1;

    tarvex::RowFilter filter_;
    bool filtered_ = false;
    // Store rows the filter matched, in store order, and rows a wider filter matched that are still to be
    // looked at. Millions of them: kept in blocks, so growing never copies them all at once.
    std::deque<std::uint32_t> matches_;
    std::deque<std::uint32_t> candidates_;
    std::vector<std::uint32_t> batchIn_;  // one step's candidates, and its matches
    std::vector<std::uint32_t> batchOut_;
    std::size_t candidatesDone_ = 0;
    std::size_t scanned_ = 0;  // store rows [0, scanned_) are done, apart from the candidates
    QTimer filterTimer_;
    bool paused_ = false;
    std::size_t pauseMark_ = 0;  // rows in the store when the pause began
};
