/*
 * Shows a linked field's display text in a one-line edit and a memo, refilled whenever the link
 * reports a change.
 */
#include "ui/controls/DBEdits.h"

namespace {
// A closed dataset or an unset field name clears the control.
QString FieldText(const TFieldDataLink& link) {
    const TField* field = link.Field();
    return field ? QString::fromStdString(field->DisplayText()) : QString();
}
}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    link_.SetReadOnly(true);
    link_.OnDataChange = [this] { setText(FieldText(link_)); };
}

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    link_.SetReadOnly(true);
    link_.OnDataChange = [this] { setPlainText(FieldText(link_)); };
}
