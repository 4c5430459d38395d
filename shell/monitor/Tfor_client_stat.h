#pragma once
// The traffic statistics window: the session's counters of one list (records in, records out
// or table data) as a table with the sums of the byte counters above it, refreshed every five
// seconds while it is open.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;
class QToolButton;
class Tuser_cl_stat_all;

class Tfor_client_stat final : public QWidget {
    Q_OBJECT
public:
    // source answers the statistics; nullptr while there are none.
    explicit Tfor_client_stat(std::function<Tuser_cl_stat_all*()> source, QWidget* parent = nullptr);
    ~Tfor_client_stat() override;

    // Shows the window, refreshes it and starts its timer.
    void Open();
    void Refresh();

    QToolButton* bt_Refresh;
    QRadioButton* rb_Input;
    QRadioButton* rb_Output;
    QRadioButton* rb_Table;
    QPushButton* bt_Exit;
    QLabel* lb_Total;
    QLabel* lb_Data;
    QLabel* lb_WireTotal;
    QLabel* lb_WireData;
    QTableWidget* Grid;
    QTimer* Timer;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<Tuser_cl_stat_all*()> source_;
    bool registered_ = false;
};

// A number as the window shows it: whole, with the program's thousands separator.
std::string StatNumberText(std::int64_t value);
