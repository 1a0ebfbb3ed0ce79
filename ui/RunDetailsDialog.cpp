#include "RunDetailsDialog.h"

#include "RunDetailsModel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

RunDetailsDialog::RunDetailsDialog(RunDetailsModel& model, std::function<void()> saveReport, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Details"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(model.caption(), this);
    layout->addWidget(caption);

    auto* sorted = new RunDetailsSortModel(this);
    sorted->setSourceModel(&model);
    auto* view = new QTableView(this);
    view->setObjectName(QStringLiteral("details"));
    view->setModel(sorted);
    view->setWordWrap(false);
    // A long name gives up its middle, keeping where it starts and the
    // member's own name; its tooltip holds it whole.
    view->setTextElideMode(Qt::ElideMiddle);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    // Every row as tall as the font asks, at any scale: no line is cut.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 2 * view->fontMetrics().descent());
    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // No sort until the user asks: the rows stay in the order read, and
    // opening costs nothing however many there are.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    for (int section = 1; section < model.columnCount(); ++section) view->resizeColumnToContents(section);
    view->setColumnWidth(0, 3 * view->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 12);
    layout->addWidget(view);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* save = buttons->addButton(tr("&Save report…"), QDialogButtonBox::ActionRole);
    connect(save, &QPushButton::clicked, this, [saveReport = std::move(saveReport)] { saveReport(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 420);
}
