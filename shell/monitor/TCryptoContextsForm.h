#pragma once
// The crypto-context viewer of the system monitor: one row per occupied slot of the cache of
// crypto and authorisation contexts, sorted and searched in the window's own dataset, the
// server list of a slot on double click, and a test text ("syst"/"txt1") sent to the server
// through a chosen slot's context. Diagnostic only: it changes no context.
// User-interface thread only; the cache is read under its own lock.

#include <memory>
#include <string>

#include <QWidget>

#include "platform/dataset/DataSource.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class TClientDataSet;
class TDBGrid;

class TCryptoContextsForm final : public QWidget {
    Q_OBJECT
public:
    explicit TCryptoContextsForm(QWidget* parent = nullptr);
    ~TCryptoContextsForm() override;

    // Builds the dataset afresh from the cache and shows it in the current sort.
    void Refresh();
    // 1 "N", 2 "users_name", 3 "IP", 4 "dat_create", 5 "HOST", 6 "login", 7 "status", 8 "version".
    void SetSort(int choice);
    int Sort() const { return sort_; }
    // The first row whose sort field holds the text becomes current; none: the row stays and
    // the log says so.
    void Search();
    void ShowServerList();
    void Send();

    // The window's dataset; none before the first refresh.
    TClientDataSet* DataSet() const { return dataSet_.get(); }

    QToolButton* bt_Refresh;
    QComboBox* cb_Info;
    QLineEdit* ed_Search;
    QPushButton* bt_Search;
    QComboBox* cb_Text;
    QCheckBox* chk_Crypt;
    QPushButton* bt_Send;
    QPushButton* bt_Exit;
    TDBGrid* DBGrid1;
    QWidget* pn_Right;
    QListWidget* lb_Right1;
    QListWidget* lb_Right2;
    QPushButton* bt_RightExit;
    QLabel* lb_Servers;
    QAction* mi_Sort[8];
    QAction* mi_Load;
    QAction* mi_Bases;
    QMenu* pm_Grid;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FreeDataSet();

    TDataSource source_;
    std::unique_ptr<TClientDataSet> dataSet_;
    int sort_ = 1;
    bool registered_ = false;
};

// Opens the viewer: made at the first opening (and after "В&ыход" released it), refreshed and
// shown.
void ShowCryptoContexts();
// The open viewer; none when it has not been opened or was released.
TCryptoContextsForm* CryptoContextsForm();
