/*
 * Builds Qt controls with parent and object name set in one call, so that the parent frees them
 * and findChild can reach them by name. The form makers build on each other: NewTopForm nests a
 * free form from NewWideForm in a column.
 */
#include "shell/settings/SettingsWidgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

QLineEdit* NewNamedEdit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QCheckBox* NewNamedCheck(QWidget* parent, const QString& name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

TTuz_edit_number* NewNumberEdit(QWidget* parent, const QString& name, TTuz_edit_number::TTuz_edit_number_tip tip,
                                int len, int dec) {
    auto* edit = new TTuz_edit_number(parent);
    edit->setObjectName(name);
    edit->SetFormat(tip, len, dec);
    return edit;
}

QWidget* NewNamedPage(QTabWidget* pages, const QString& name, const QString& caption) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    pages->addTab(page, caption);
    return page;
}

QGroupBox* NewNamedGroup(QWidget* parent, const QString& name, const QString& caption) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QFormLayout* NewWideForm(QWidget* widget) {
    auto* form = new QFormLayout(widget);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

QFormLayout* NewTopForm(QWidget* page) {
    // Made without a widget, since a widget holds one layout only and the page's is the column
    // below.
    QFormLayout* form = NewWideForm();
    auto* column = new QVBoxLayout(page);
    column->addLayout(form);
    // The stretch takes the spare height, which would otherwise spread the rows.
    column->addStretch(1);
    return form;
}
