#pragma once
// The editor of the settings of saving chosen local tables (TClient_save_TClientDataSet.h):
// the two switches, the folder, the period and the list of tables as service "." table. It
// writes "d_cl.INI" and loads the settings again; one window, not modal, opened from the system
// monitor. User-interface thread only.

#include <QWidget>

#include "platform/MessageLoop.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TTuz_edit_number;

class Tfor_param_sp : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    explicit Tfor_param_sp(QWidget* parent = nullptr);
    ~Tfor_param_sp() override;

    // "Добавть", "Удалить", "Сохранить".
    void AddExecute();
    void DeleteExecute();
    void SaveExecute();

    bool Registered() const { return registered_; }

    QPushButton* bt_exit;
    QPushButton* bt_save;
    QCheckBox* ch_client_work;
    QCheckBox* ch_client_vdat;
    QLineEdit* ed_client_path;
    TTuz_edit_number* ed_client_time;
    QListWidget* client_list;
    QLineEdit* ed_client_table;
    QPushButton* bt_add;
    QPushButton* bt_delete;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }

private:
    bool registered_ = false;
};

// Makes the editor once and shows it (not modal); answers it.
Tfor_param_sp* ShowParamSp();
