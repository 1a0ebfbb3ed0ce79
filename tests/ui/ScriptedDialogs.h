#pragma once

#include "DialogService.h"
#include "RunDetailsModel.h"

#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// One message box as the window asked for it.
struct ShownBox {
    enum Kind { Info, Error, Question };
    Kind kind;
    QString caption;
    QString text;
    bool ownerVisible;  // whether the window was still on screen

    bool operator==(const ShownBox&) const = default;
};

// Answers the window's dialogs from a script and records every request, so a
// test can drive the window without a modal loop. A dialog shown with no
// answer scripted is cancelled, and still recorded.
class ScriptedDialogs : public DialogService {
public:
    std::deque<std::optional<QStringList>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    // The summary box's button and the answers to questions; OK and No when
    // none is scripted.
    std::deque<SummaryAction> summaryAnswers;
    std::deque<bool> questionAnswers;

    std::vector<OpenFilesDialog> openRequests;
    std::vector<SaveFileDialog> saveRequests;
    std::vector<ShownBox> boxes;
    std::vector<QString> openedAddresses;
    // The Details shown, each its table as text: the header, then each row,
    // cells joined by " | "; for each showing, whether the user presses its
    // save button (once) before closing it; none scripted: not.
    std::vector<QString> detailsTexts;
    // Each Details' model and how many rows it had.
    std::vector<int> detailsRowCounts;
    std::deque<bool> saveFromDetails;
    std::vector<QString> openedFiles;
    std::vector<QString> shownInFolder;
    // Called with each box as it is shown, while the window's state is as
    // the box finds it.
    std::function<void(const ShownBox&)> onBox;
    // Called while a file dialog is open, before it is answered.
    std::function<void()> whileDialogOpen;

    std::optional<QStringList> openFiles(QWidget*, const OpenFilesDialog& dialog) override {
        openRequests.push_back(dialog);
        if (whileDialogOpen) whileDialogOpen();
        return next(openAnswers);
    }
    std::optional<QString> saveFile(QWidget*, const SaveFileDialog& dialog) override {
        saveRequests.push_back(dialog);
        if (whileDialogOpen) whileDialogOpen();
        return next(saveAnswers);
    }
    void showInfo(QWidget* parent, const QString& caption, const QString& text) override {
        show({ShownBox::Info, caption, text, parent && parent->isVisible()});
    }
    void showError(QWidget* parent, const QString& caption, const QString& text) override {
        show({ShownBox::Error, caption, text, parent && parent->isVisible()});
    }
    void showRunDetails(QWidget*, RunDetailsModel& model, const std::function<void()>& saveReport) override {
        detailsRowCounts.push_back(model.rowCount());
        if (model.rowCount() <= 100) detailsTexts.push_back(tableText(model));
        const bool save = !saveFromDetails.empty() && saveFromDetails.front();
        if (!saveFromDetails.empty()) saveFromDetails.pop_front();
        if (save) saveReport();
    }
    SummaryAction showSummary(QWidget* parent, const QString& caption, const QString& text,
                              bool offerResult) override {
        show({ShownBox::Info, caption, text, parent && parent->isVisible()});
        offeredResult.push_back(offerResult);
        SummaryAction action = SummaryAction::Close;
        if (!summaryAnswers.empty()) {
            action = summaryAnswers.front();
            summaryAnswers.pop_front();
        }
        return action;
    }
    bool askYesNo(QWidget* parent, const QString& caption, const QString& text) override {
        show({ShownBox::Question, caption, text, parent && parent->isVisible()});
        bool yes = false;
        if (!questionAnswers.empty()) {
            yes = questionAnswers.front();
            questionAnswers.pop_front();
        }
        return yes;
    }
    void openUrl(const QString& address) override { openedAddresses.push_back(address); }
    // Whether an application opens a file and a file manager shows one.
    bool openerAvailable = true;
    bool openFile(const QString& path) override {
        openedFiles.push_back(path);
        return openerAvailable;
    }
    bool showInFolder(const QString& path) override {
        shownInFolder.push_back(path);
        return openerAvailable;
    }

    static QString tableText(const QAbstractItemModel& model) {
        QStringList lines;
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column) {
            cells << model.headerData(column, Qt::Horizontal).toString();
        }
        lines << cells.join(QStringLiteral(" | "));
        for (int row = 0; row < model.rowCount(); ++row) {
            cells.clear();
            for (int column = 0; column < model.columnCount(); ++column) {
                cells << model.index(row, column).data().toString();
            }
            lines << cells.join(QStringLiteral(" | "));
        }
        return lines.join(u'\n');
    }

    // For each summary box, whether it offered the result's buttons.
    std::vector<bool> offeredResult;

private:
    void show(const ShownBox& box) {
        boxes.push_back(box);
        if (onBox) onBox(box);
    }

    template <class Answer>
    static std::optional<Answer> next(std::deque<std::optional<Answer>>& answers) {
        std::optional<Answer> answer;
        if (!answers.empty()) {
            answer.swap(answers.front());
            answers.pop_front();
        }
        return answer;
    }
};
