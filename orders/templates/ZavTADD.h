#pragma once
// ZavTADD: the dialog "Добавление шаблона заявки" that asks the name and the order count of a
// template stored from the order form. User-interface thread only.

#include <QDialog>

#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;

class TZavTADDForm : public QDialog {
    Q_OBJECT
public:
    explicit TZavTADDForm(QWidget* parent = nullptr);

    QLineEdit* edIdent = nullptr;   // "Имя шаблона заявки"
    QLineEdit* edZCount = nullptr;  // "Количество заявок": digits only
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The name box as wide as a whole name at its font, again at every change of the font.
    void FitNameBox();
};

// Shows the dialog over name and count; on OK both take the trimmed entries (the count 0 when
// its text is not a number) and the answer is true.
bool ZavTAddDialog(std::string& name, std::int32_t& count);
