#pragma once

#include <QDialog>

#include <functional>

class RunDetailsModel;

// The Details of the last run's summary: a sortable table over
// RunDetailsModel, with a button that saves the same as the file report.
class RunDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // `model` outlives the dialog. `saveReport` runs when the user asks to
    // save; the dialog stays open.
    RunDetailsDialog(RunDetailsModel& model, std::function<void()> saveReport, QWidget* parent = nullptr);
};
