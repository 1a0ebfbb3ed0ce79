#include "RunDetailsModel.h"

#include <QFont>
#include <QLocale>

namespace {

QString statusText(ReadStatus status) {
    switch (status) {
    case ReadStatus::Complete: return RunDetailsModel::tr("read completely");
    case ReadStatus::Partly: return RunDetailsModel::tr("read in part");
    case ReadStatus::NotRead: return RunDetailsModel::tr("not read");
    }
    return {};
}

std::uint64_t countOf(const ReadPlace& place, RunDetailsModel::Column column) {
    switch (column) {
    case RunDetailsModel::Matches: return place.matches;
    case RunDetailsModel::New: return place.newAddresses;
    case RunDetailsModel::Excluded: return place.excluded;
    case RunDetailsModel::NotPlausible: return place.implausible;
    default: return 0;
    }
}

}  // namespace

RunDetailsModel::RunDetailsModel(const std::vector<ReadPlace>& places, bool plausible, QObject* parent)
    : QAbstractTableModel(parent), FPlaces(places), FPlausible(plausible) {
    for (const ReadPlace& place : places) {
        FTotals.matches += place.matches;
        FTotals.newAddresses += place.newAddresses;
        FTotals.excluded += place.excluded;
        FTotals.implausible += place.implausible;
    }
}

int RunDetailsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FPlaces.size()) + 1;
}

int RunDetailsModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return FPlausible ? 6 : 5;
}

RunDetailsModel::Column RunDetailsModel::columnOf(int section) const {
    if (!FPlausible && section >= NotPlausible) return static_cast<Column>(section + 1);
    return static_cast<Column>(section);
}

QVariant RunDetailsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const bool totals = isTotals(index.row());
    const ReadPlace& place = totals ? FTotals : FPlaces[static_cast<std::size_t>(index.row())];
    const Column column = columnOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (column == Name) return totals ? tr("Total") : QString::fromLocal8Bit(place.name);
        if (column == Status) return totals ? QVariant() : QVariant(statusText(place.status));
        return role == Qt::DisplayRole ? QVariant(QLocale().toString(qulonglong{countOf(place, column)})) : QVariant();
    case kSortRole:
        if (column == Name) return QString::fromLocal8Bit(place.name);
        if (column == Status) return static_cast<int>(place.status);
        return qulonglong{countOf(place, column)};
    case Qt::TextAlignmentRole:
        if (column == Name || column == Status) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
        if (totals) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

QVariant RunDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    switch (columnOf(section)) {
    case Name: return tr("File");
    case Matches: return tr("Matches");
    case New: return tr("New");
    case Excluded: return tr("Excluded");
    case NotPlausible: return tr("Not plausible");
    case Status: return tr("Status");
    }
    return {};
}

QString RunDetailsModel::caption() const {
    const std::size_t count = FPlaces.size();
    if (count == 1) return tr("1 file or member read");
    return tr("%1 files and members read").arg(QLocale().toString(qulonglong{count}));
}

bool RunDetailsSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* details = static_cast<const RunDetailsModel*>(sourceModel());
    // Descending order reverses what this says; the totals row is last in both.
    const bool descending = sortOrder() == Qt::DescendingOrder;
    if (details->isTotals(left.row())) return descending;
    if (details->isTotals(right.row())) return !descending;
    const QVariant a = left.data(RunDetailsModel::kSortRole);
    const QVariant b = right.data(RunDetailsModel::kSortRole);
    if (a.typeId() == QMetaType::QString) return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
    if (a.typeId() == QMetaType::Int) return a.toInt() < b.toInt();
    return a.toULongLong() < b.toULongLong();
}
