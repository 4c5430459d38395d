#pragma once
// The request viewer of the system monitor: the server procedures the local store describes and
// its pending requests; it calls a procedure by hand, waiting for the answer or not, takes the
// answer of a pending request, and shows an answer's rows with its "error" text. An answer taken
// from the store belongs to the viewer until the viewer closes it. One window, made at its first
// use and reused. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "session/store/d_server.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TDBGrid;
class TDBMemo;

class Tfor_DB_zapros_view final : public QWidget {
    Q_OBJECT
public:
    // FormCreate: no parameters, waiting time "0", no answer.
    explicit Tfor_DB_zapros_view(QWidget* parent = nullptr);
    ~Tfor_DB_zapros_view() override;

    // The handlers, as the controls run them.
    void FormShow();
    void bt_RefreshClick();
    void lb_ProcsClick();
    void lb_ZaprosClick();
    void bt_ShowClick();
    void bt_ZaprosClick();
    void cb_ParamsExit();
    void bt_CloseClick();
    void bt_ExitClick();

    // The answer shown; none.
    TClientDataSet* Answer() const { return answer_.get(); }

    QListWidget* lb_Procs;
    QListWidget* lb_Zapros;
    QToolButton* bt_Refresh;
    QPushButton* bt_Show;
    QComboBox* cb_Params;
    QLineEdit* ed_Wait;
    QCheckBox* ch_Sync;
    QPushButton* bt_Zapros;
    QLabel* lb_Result;
    QPushButton* bt_Exit;
    QListWidget* lb_Detail;
    QLabel* lb_Answer;
    QPushButton* bt_Close;
    TDBGrid* DBGrid1;
    TDBMemo* DBMemo1;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Unbinds the grid and the memo and frees the answer.
    void CloseAnswer();
    // Takes an answer over and binds the grid, and the memo to its "error" field when it has one.
    void ShowAnswer(std::unique_ptr<TClientDataSet> answer, const std::string& label);
    // The number of the selected pending request: the text before the first ";"; none: false.
    bool SelectedZapros(std::int32_t& nomer) const;
    void FreeItems();

    std::vector<TTableListItem> procs_;  // the line of each item of lb_Procs, by row
    std::unique_ptr<TClientDataSet> answer_;
    TDataSource source_;
    // A request's wait pumps the message loop: a second request meanwhile is refused.
    bool asking_ = false;
};

// Makes the request viewer at the first call, shows it and brings it forward.
void ShowDBZaprosView();
