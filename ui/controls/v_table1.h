#pragma once
// The plain read-only viewer of one stored table: its rows in a grid, the index to order them
// by, the record count, and a bottom panel with the common name, note and change-date fields (or
// the table's memo field). From its menu the user asks the store to read the table again. While
// open it is registered with the event store as the table's window, so its grid is refreshed
// when the table changes. User-interface thread only.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSplitter;
class TCDSTable;
class TDBEdit;
class TDBGrid;
class TDBMemo;
class TmxDBNavigator;
class Td_table_description;

class Tfor_v_table1 : public QWidget {
    Q_OBJECT

public:
    // FormCreate.
    explicit Tfor_v_table1(std::shared_ptr<Td_table_description> table);
    // FormDestroy.
    ~Tfor_v_table1() override;

    TClientDataSet& Cl1() { return cl1_; }
    TClientDataSet* ShownDataSet();

    void BT_ExitClick();
    void ch_buttom_visibleClick();
    void GB_kolDblClick();
    void l_indexChange();
    // mode 0 "Перечитать полностью", 1 "Последние изменения".
    void N_read_vdatClick(int mode);
    void acRecInfoExecute();

    // The opening steps after the window exists; false when the table cannot be shown.
    bool Start();

protected:
    // FormClose.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BindBottomPanel();
    void FillIndexes();
    void DBGrid1DrawColumnCell(const QRect& rect, int dataCol, class TColumn* column, int state);
    void Release();

    std::shared_ptr<Td_table_description> table_;
    std::vector<std::string> indexCodes_;
    std::unique_ptr<TCDSTable> fileTable_;
    TClientDataSet cl1_;
    TDataSource source_;
    bool cloneHeld_ = false;
    bool released_ = false;

    TmxDBNavigator* navigator_ = nullptr;
    QGroupBox* GB_kol = nullptr;
    QLabel* rec_count = nullptr;
    QComboBox* l_index = nullptr;
    QCheckBox* ch_buttom_visible = nullptr;
    QPushButton* BT_Exit = nullptr;
    QSplitter* Splitter1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QWidget* Panel_buttom = nullptr;
    QWidget* editsBox_ = nullptr;
    TDBEdit* ed_name = nullptr;
    TDBEdit* ed_prim = nullptr;
    TDBEdit* ed_vdat = nullptr;
    TDBMemo* Memo1 = nullptr;
    QAction* N_read_vdat = nullptr;
    QAction* N_read_all = nullptr;
    QAction* acRecInfo = nullptr;
};

// Opens the viewer of a table that has data; none (logged) otherwise.
Tfor_v_table1* v_table1_start_new(const std::shared_ptr<Td_table_description>& table);
