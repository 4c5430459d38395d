#pragma once
// TWebNewsPropsForm, "Отбор": the news window's selection edited: a period or a date-and-time
// range (with the days the news table holds), the source, and a text the annotation contains
// with its history. "Применить" takes the selection at once, "OK" takes it and closes, "По
// умолчанию" keeps it as the window's default selection only. User-interface thread only.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QToolButton;
class TWebNewsForm;
struct TWebNewsFilter;

class TWebNewsPropsForm final : public QDialog {
    Q_OBJECT
public:
    explicit TWebNewsPropsForm(TWebNewsForm* news);

    // The selection the controls show.
    TWebNewsFilter ReadControls() const;
    // Takes the selection: into the window's current one, the text to the top of the history,
    // the window read again.
    void Apply();
    // Keeps the selection as the window's default.
    void SaveAsDefault();
    // "Отбор - N запись/записи/записей" of the window's record count.
    void UpdateCaption();

    QRadioButton *rbPeriod = nullptr, *rbRange = nullptr;
    QComboBox* cbPeriod = nullptr;
    QDateEdit *dtStartDate = nullptr, *dtEndDate = nullptr;
    QTimeEdit *dtStartTime = nullptr, *dtEndTime = nullptr;
    QComboBox *cbStartDays = nullptr, *cbEndDays = nullptr;
    QComboBox* cbIstoch = nullptr;
    QCheckBox* chLikeName = nullptr;
    QComboBox* cbLikeName = nullptr;
    QToolButton* btnClearNames = nullptr;
    QPushButton *btnApply = nullptr, *btnOK = nullptr, *btnDefault = nullptr;

private:
    void EnableRange();
    void Changed();

    TWebNewsForm* news_;
};
