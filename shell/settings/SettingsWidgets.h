#pragma once
// The settings dialogs' small widget makers: each control made named (objectName) as the dialogs
// name it, so that their construction reads like the window. User-interface thread only.

#include <QString>

#include "ui/controls/Tu_ed1.h"

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QTabWidget;
class QWidget;

QLineEdit* NewNamedEdit(QWidget* parent, const QString& name);
QCheckBox* NewNamedCheck(QWidget* parent, const QString& name, const QString& caption);
// A number edit of the kind, width and decimals.
TTuz_edit_number* NewNumberEdit(QWidget* parent, const QString& name, TTuz_edit_number::TTuz_edit_number_tip tip,
                                int len, int dec);
// A page of pages, named and captioned, added last.
QWidget* NewNamedPage(QTabWidget* pages, const QString& name, const QString& caption);
// A group box, named and captioned.
QGroupBox* NewNamedGroup(QWidget* parent, const QString& name, const QString& caption);
// A form whose fields take the width they are given, laid on widget (none: a free one to nest).
QFormLayout* NewWideForm(QWidget* widget = nullptr);
// A page's wide form standing at its top, the room below it left empty.
QFormLayout* NewTopForm(QWidget* page);
