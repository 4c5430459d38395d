#pragma once
// The instruments filter dialog "Отбор товаров": whether the filter is on, all instruments or the
// own list, the allowed session letters, and per mode the goods code, region, basis, plant,
// packing, section and group, chosen from the reference lists of sys_tab_spis30. OK and Apply
// hand the edited filter to the caller's callbacks; the caller's record is never changed by the
// dialog itself. User-interface thread only.

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

#include "platform/MessageLoop.h"
#include "refdata/share/ShareSelectData.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TClientDataSet;
class TmxSpisComboBox;
class TTradeTableClone;

using TShareSelectCallback = std::function<void(const TShareSelectData& data)>;

// A message target, so that the layout store can register it and keep its layout.
class TShareSelectForm : public QDialog, public MessageTarget {
    Q_OBJECT

public:
    explicit TShareSelectForm(QWidget* parent = nullptr);
    ~TShareSelectForm() override;

    void DataToControls();
    void ControlsToData();
    void acOKExecute();
    void acApplyExecute();
    void acAllSelectShareExecute();

    TShareSelectData Data;
    TShareSelectCallback OnOK, OnApply;

    QCheckBox* CB_Active = nullptr;
    QCheckBox* CB_Session = nullptr;
    QLineEdit* ED_Session = nullptr;
    QGroupBox* GB_All = nullptr;
    QGroupBox* GB_Own = nullptr;
    QRadioButton* RB_All = nullptr;
    QRadioButton* RB_Own = nullptr;
    QCheckBox* CB_AllShare = nullptr;
    QLineEdit* ED_AllShare = nullptr;
    QPushButton* BT_AllSelectShare = nullptr;
    // Region, basis, plant, packing, section and group of each box (the goods code's place empty).
    std::array<QCheckBox*, scCount> CB_All{}, CB_Own{};
    std::array<TmxSpisComboBox*, scCount> SCB_All{}, SCB_Own{};
    QAction* acAllSelectShare = nullptr;
    QAction* acApply = nullptr;
    QAction* acOK = nullptr;
    QAction* acCancel = nullptr;

    // Ends the dialog with its layout saved (OK, Cancel or the window closed).
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The layout store's messages need no answer of the dialog's own.
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }

private:
    void BuildBox(QGroupBox* box, QRadioButton* radio, bool own);
    void ReloadGroups(bool own);
    void RadioClicked(QRadioButton* radio);

    std::unique_ptr<TTradeTableClone> spis_;
    bool filling_ = false;
    std::array<bool, 2> reloading_{};
    // The group each box's user chose last: kept while a section hides it, chosen again once offered.
    std::array<std::string, 2> chosenGroup_;
    bool radioBusy_ = false;
};

// Runs the dialog on a copy of data; true when it closed with OK.
bool ShowShareSelect(const TShareSelectData& data, TShareSelectCallback onOK, TShareSelectCallback onApply,
                     QWidget* parent = nullptr);
