#pragma once
// Small form classes for the tests of the window walks.

#include <QWidget>

#include <string>

#include "ui/controls/ScreenForms.h"

class TTestBaseForm : public QWidget {
    Q_OBJECT
public:
    explicit TTestBaseForm(const std::string& instance) {
        setProperty(kInstanceNameProperty, QString::fromStdString(instance));
        setObjectName(QString::fromStdString(instance));
        RegisterScreenForm(this);
    }
    // The form's window goes while the object stays.
    void DropWindow() { destroy(); }
};

class TTestDerivedForm : public TTestBaseForm {
    Q_OBJECT
public:
    using TTestBaseForm::TTestBaseForm;
};

class TTestOtherForm : public QWidget {
    Q_OBJECT
public:
    explicit TTestOtherForm(const std::string& instance) {
        setProperty(kInstanceNameProperty, QString::fromStdString(instance));
        RegisterScreenForm(this);
    }
};
