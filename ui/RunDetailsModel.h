#pragma once

#include "collect/ReadPlaces.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <vector>

// The last run's files and members as a table: name, matches, new
// addresses, excluded, not plausible (only when the run had the real-domain
// filter on) and status, one row per place in the order read, and a totals
// row last. The model reads the places where they lie; nothing is formatted
// before a row is shown, so a run of any size opens at once.
class RunDetailsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Matches, New, Excluded, NotPlausible, Status };
    // The role that sorts: numbers as numbers, names and status as text.
    static constexpr int kSortRole = Qt::UserRole;

    // `places` must outlive the model.
    RunDetailsModel(const std::vector<ReadPlace>& places, bool plausible, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    bool isTotals(int row) const { return row == static_cast<int>(FPlaces.size()); }
    // Which column of the places a section shows (NotPlausible is left out
    // unless the run had the filter on).
    Column columnOf(int section) const;
    // "1 file or member read", "2 files and members read", grouped as the locale does.
    QString caption() const;

private:
    const std::vector<ReadPlace>& FPlaces;
    bool FPlausible;
    ReadPlace FTotals;
};

// Sorts the details by any column, the totals row staying last either way.
class RunDetailsSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
