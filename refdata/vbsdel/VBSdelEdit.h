#pragma once
// The registration window of an off-exchange deal, "Регистрация/редактирование внебиржевой
// сделки": it registers a new deal (mode 'i') or changes one (mode 'e') by the signed server
// procedure "art_sp_vb_sdel", and otherwise shows the deal. Its last deal is kept as a template
// in the section "DATA:" + instance of its settings file. One window at a time. User-interface
// thread only.

#include <memory>
#include <string>

#include "refdata/vbsdel/VBSdelControls.h"
#include "refdata/vbsdel/VBSdelData.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TAction;
class TClientDataSet;
class TmxSpisComboBox;

class TVBSdelEditForm : public TVBSdelCallForm {
    Q_OBJECT

public:
    TVBSdelEditForm() = default;
    ~TVBSdelEditForm() override;

    // The template in the mode.
    void ShowTemplate(char mode);
    // The record in the mode: 'i' registration (with the registration defaults), 'e' editing,
    // anything else viewing.
    void ShowData(const TVBSdelData& data, char mode);
    // The list boxes at their defaults, texts empty, amounts "0", dates none.
    void ClearControls();
    // The deal sum of the quantity and price typed; 0 while either is not a number.
    void CalcSumm();
    // The controls into the working record.
    void ControlsToData();

    void acExecuteExecute();
    void acCreateExecute();
    void acSelectShareExecute();

    const TVBSdelData& Data() const { return data_; }
    const TVBSdelData& Template() const { return template_; }
    char Mode() const { return mode_; }

    QLineEdit* ED_sdel = nullptr;
    QLabel* P_mode = nullptr;
    QLabel* P_status = nullptr;
    TmxSpisComboBox* CB_vdoc = nullptr;
    QLineEdit* ED_sale_name = nullptr;
    QLineEdit* ED_csale_name = nullptr;
    QLineEdit* ED_csale_inn = nullptr;
    QLineEdit* ED_bsale_name = nullptr;
    QLineEdit* ED_bsale_inn = nullptr;
    QLineEdit* ED_share = nullptr;
    QToolButton* BT_SelectShare = nullptr;
    QPlainTextEdit* ED_share_descr = nullptr;
    QLineEdit* ED_kolich = nullptr;
    TmxSpisComboBox* CB_c_unit = nullptr;
    QLineEdit* ED_summ = nullptr;
    TmxSpisComboBox* CB_valut = nullptr;
    QLineEdit* ED_summp = nullptr;
    QLineEdit* ED_c_bazz = nullptr;
    QLineEdit* ED_c_zavz = nullptr;
    QLineEdit* ED_c_gruz = nullptr;
    QLineEdit* ED_summ_zg = nullptr;
    QLineEdit* ED_summ_gb = nullptr;
    QLineEdit* ED_num_dog = nullptr;
    QDateEdit* DP_dat_dog = nullptr;
    QLineEdit* ED_num_dop = nullptr;
    QDateEdit* DP_dat_dop = nullptr;
    QDateEdit* DP_c_dt_pos = nullptr;

    TAction* acCreate = nullptr;
    TAction* acReset = nullptr;
    TAction* acSelectShare = nullptr;

protected:
    void InitFields() override;
    void CreateForm() override;
    void FormCreate() override;
    void FormDestroy() override;

private:
    void CreateControls();
    void CreateActions();
    void ShowMode();
    void ShowShare();
    std::string Section() const { return "DATA:" + InstName; }

    TVBSdelData data_;
    TVBSdelData template_;
    char mode_ = 0;
    std::unique_ptr<TClientDataSet> spis_;
};

// The window (made once, "NORMAL") showing its template in the mode.
void ShowVBSdelEdit(char mode);
// The window showing the deal in the mode.
void ShowVBSdelEditRec(const TVBSdelData& data, char mode);
// The open window; none.
TVBSdelEditForm* VBSdelEditWindow();
