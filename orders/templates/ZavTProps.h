#pragma once
// The parameters dialog of the template window "Параметры": the pause between the orders of a
// placement, the pause between removals and the wait before a group operation starts, each in
// milliseconds with the unit word agreeing with the value. OK hands the three values to the
// template data, which clamps them and writes "ZavT.ini". User-interface thread only.

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QSpinBox;
class TZavTMainForm;

// "миллисекунд" with the ending for value: "а" for 1, "ы" for 2 to 4, none otherwise.
std::string ZavTMillisecondsWord(int value);

class TZavTPropsForm : public QDialog {
    Q_OBJECT
public:
    // The edits start from the data's settings.
    explicit TZavTPropsForm(TZavTMainForm& data, QWidget* parent = nullptr);

    QSpinBox* edWriteTimeout = nullptr;       // 0..500
    QSpinBox* edDeleteTimeout = nullptr;      // 0..5000
    QSpinBox* edGroupStartTimeout = nullptr;  // 0..5000
    QLabel* lbWriteTimeoutUnit = nullptr;
    QLabel* lbDeleteTimeoutUnit = nullptr;
    QLabel* lbGroupStartTimeoutUnit = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    TZavTMainForm& data_;
};
