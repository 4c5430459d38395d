#pragma once
// The quote-view control window of the system monitor: the instruments of one trading system
// (a clone cursor of its instrument table), the choice of a quote book's dataset and the
// status of every registered quote window; it opens a diagnostic quote window for the chosen
// instrument. One window for the program, made on first use.
// User-interface thread only.

#include <memory>
#include <string>

#include <QWidget>

#include "platform/dataset/DataSource.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TApserv_internal_data_item;
class TClientDataSet;
class TDBGrid;
class Tfor_cotir_show;
class Td_table_description;

class TFor_cotir_params final : public QWidget {
    Q_OBJECT
public:
    explicit TFor_cotir_params(QWidget* parent = nullptr);
    ~TFor_cotir_params() override;

    // Stores the trading system (by its code) and shows the window.
    void Open(TApserv_internal_data_item* torg);
    // Fills the instruments on the first successful showing (logged as an error otherwise).
    void LoadAll();
    // Checked: the status of every registered quote window appended and shown; else the
    // instruments again.
    void ShowStatuses(bool on);
    // A quote window of the chosen type for the current row's instrument; none when nothing
    // could be shown (logged).
    Tfor_cotir_show* ShowQuotes();

    // The stored trading system as the session has it now; none without one.
    TApserv_internal_data_item* Torg() const;
    TClientDataSet* Instruments() const { return shares_.get(); }
    TClientDataSet* Statuses() const { return statuses_.get(); }
    // The dataset the grid shows now.
    TClientDataSet* Shown() const { return source_.DataSet(); }

    QLabel* lb_Title;
    TDBGrid* DBGrid1;
    QGroupBox* rg_Type;
    QButtonGroup* rg_TypeButtons;
    QPushButton* bt_Show;
    QCheckBox* cb_Statuses;
    QPushButton* bt_Close;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FreeShares();

    TDataSource source_;
    std::string torgCode_;  // empty: none
    std::unique_ptr<TClientDataSet> shares_;
    std::shared_ptr<Td_table_description> sharesTable_;  // the table the clone is registered with
    std::unique_ptr<TClientDataSet> statuses_;
};

// The program's window; made on first use.
TFor_cotir_params* For_cotir_params();
// Opens it for a trading system.
void ShowCotirParams(TApserv_internal_data_item* torg);
