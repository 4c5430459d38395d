#pragma once
// The trading-system viewer of the system monitor: the session's trading systems, the values
// one of them keeps, its soft restart and the quote-view control window for it. One window for
// the program, made on first use.
// User-interface thread only.

#include <string>
#include <vector>

#include <QWidget>

class QListWidget;
class QPushButton;
class TApserv_internal_data_item;

class Tfor_ApServ_view_cl final : public QWidget {
    Q_OBJECT
public:
    explicit Tfor_ApServ_view_cl(QWidget* parent = nullptr);

    // Both lists emptied, the trading systems listed again.
    void FillList();
    // The trading system of the selected line; none when no line is selected or the session
    // no longer has it.
    TApserv_internal_data_item* Selected() const;
    void ShowDetails();
    void SoftRestart();
    void ShowQuotes();

    QListWidget* lb_Torg;
    QListWidget* lb_Detail;
    QPushButton* bt_SoftRestart;
    QPushButton* bt_Cotir;
    QPushButton* bt_Exit;

protected:
    void showEvent(QShowEvent* event) override;
};

// The lines the viewer writes for a trading system, in order.
std::vector<std::string> ApServViewLines(TApserv_internal_data_item& item);

// The program's viewer; made on first use.
Tfor_ApServ_view_cl* For_ApServ_view_cl();
// Opens the viewer.
void ShowApServView();
