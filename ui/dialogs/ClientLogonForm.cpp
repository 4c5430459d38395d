/*
 * Shows a modal list of profile files and returns the full path of the one picked. Rows are added
 * in the order of files_, so the current row number is also the index into files_. The chooser
 * runs the form, then asks Chosen for the answer.
 */
#include "ui/dialogs/ClientLogonForm.h"

#include <QListWidget>
#include <QVBoxLayout>

#include <filesystem>

TClientLogonForm::TClientLogonForm(const TStrArray& files, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), files_(files) {
    setObjectName("ClientLogonForm");
    setWindowTitle(QStringLiteral("Выбор профиля"));
    lvProfiles = new QListWidget(this);
    for (const std::string& file : files_) {
        const std::string name = std::filesystem::path(file).filename().string();
        lvProfiles->addItem(QString::fromStdString(ClientLogonMiddleName(name)));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvProfiles);
    if (lvProfiles->count() > 0) lvProfiles->setCurrentRow(0);
    lvProfiles->setFocus();
    // Enter and a double-click both activate the row.
    connect(lvProfiles, &QListWidget::itemActivated, this, &TClientLogonForm::ItemActivated);
    connect(lvProfiles, &QListWidget::itemDoubleClicked, this, &TClientLogonForm::ItemActivated);
}

void TClientLogonForm::ItemActivated(QListWidgetItem* item) {
    // Chosen reads the current row, so the activated item has to become current before the dialog
    // is accepted.
    if (item) lvProfiles->setCurrentItem(item);
    accept();
}

std::optional<std::string> TClientLogonForm::Chosen() const {
    const int row = lvProfiles->currentRow();
    // A row is selected from the start, so the dialog result must be checked too; otherwise Esc
    // would return the first profile.
    if (result() != QDialog::Accepted || row < 0 || row >= static_cast<int>(files_.size())) return std::nullopt;
    return files_[static_cast<std::size_t>(row)];
}

std::optional<std::string> TClientLogonFormChooser::Choose(const TStrArray& files) {
    if (files.empty()) return std::nullopt;
    TClientLogonForm form(files);
    form.exec();
    return form.Chosen();
}
