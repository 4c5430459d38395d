/*
 * Edits the list's session and mnemonic filters beside the shared options frame. Each showing
 * copies the filters from the list into the two boxes and applying copies them back trimmed, so
 * edits that were not applied are gone at the next showing.
 */
#include "refdata/share/ShareListOptions.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "refdata/share/ShareList.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "ui/properties/ListOptionsFrame.h"

Tfor_ShareListOptions::Tfor_ShareListOptions(Tfor_ShareList& list)
    : TListOptionsDialog(list, *list.frame_List_1_1, "for_ShareListOptions", "Управление списком товаров"),
      list_(list) {
    auto* fields = new QFormLayout;
    edSession = new QLineEdit(this);
    edSession->setObjectName(QStringLiteral("edSession"));
    edMnem = new QLineEdit(this);
    edMnem->setObjectName(QStringLiteral("edMnem"));
    fields->addRow(QStringLiteral("Сессия-код"), edSession);
    fields->addRow(QStringLiteral("Мнемон."), edMnem);
    // The cast relies on the base dialog's layout being a QVBoxLayout; index 0 puts the fields
    // above what it already holds.
    static_cast<QVBoxLayout*>(layout())->insertLayout(0, fields);
}

void Tfor_ShareListOptions::showEvent(QShowEvent* event) {
    edSession->setText(QString::fromStdString(list_.FilterSession));
    edMnem->setText(QString::fromStdString(list_.FilterMnem));
    TListOptionsDialog::showEvent(event);
}

void Tfor_ShareListOptions::Clear() {
    frameListOptions1->ClearExecute();
    edSession->clear();
    edMnem->clear();
}

void Tfor_ShareListOptions::Do_It() {
    TakeSelection();
    list_.FilterSession = edSession->text().trimmed().toStdString();
    list_.FilterMnem = edMnem->text().trimmed().toStdString();
    // Both filters are stored first, so the save and the frame's apply run with the new values.
    SaveActiveFormLayout(&list_);
    frameListOptions1->Do_ItExecute();
}
