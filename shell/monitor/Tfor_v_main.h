#pragma once
// The local-table viewer "Основное окно просмотра у клиента": the ordinary tables of the local
// store, listed once the store is ready and rebuilt when the server's list of tables changes,
// whose table windows it opens through the window registry. Its timer also runs the registry's
// deferred openings, and keeps running after the window closes until the monitor's exit stops it.
// One window, made at its first use and reused. User-interface thread only.

#include <vector>

#include <QWidget>

#include "session/store/d_server.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

class Tfor_v_main final : public QWidget {
    Q_OBJECT
public:
    explicit Tfor_v_main(QWidget* parent = nullptr);
    ~Tfor_v_main() override;

    // The handlers, as the controls run them.
    void lb_TablesClick();
    void bt_ViewClick();
    void Timer1Timer();

    QTabWidget* PageControl1;
    QListWidget* lb_Tables;
    QPushButton* bt_View;
    QPushButton* bt_Reset;
    QPushButton* bt_Exit;
    QStatusBar* StatusBar1;
    QLabel* StatusPanels[2];
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FreeItems();

    std::vector<TTableListItem> items_;  // the line of each item of lb_Tables, by row
    bool registered_ = false;
    bool ticking_ = false;  // a tick runs: the registry's openings may pump and fire the timer again
};

// Makes the local-table viewer at the first call, shows it and brings it forward.
void ShowVMain();
// The monitor's exit: stops the viewer's timer and closes it, when it exists.
void StopVMain();
