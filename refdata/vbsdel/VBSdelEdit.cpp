/*
 * Moves one deal between a record, the controls and the server. ShowData copies the given record
 * into data_ and fills the controls from it; ControlsToData reads them back before the template is
 * saved or the deal is sent. Between those two points data_ can lag behind what is typed, so code
 * that needs the typed values must call ControlsToData first. mode_ decides whether the deal may
 * be recorded: acExecuteExecute checks the fields, sends a cleaned copy and, on success, leaves
 * the window viewing. The show functions reuse one window and fill it before raising it.
 */
#include "refdata/vbsdel/VBSdelEdit.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/CurrencyText.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxDates.h"
#include "platform/dataset/ClientDataSet.h"
#include "refdata/share/BaseShareList.h"
#include "refdata/vbsdel/VBSdelControls.h"
#include "ui/controls/mxSpisComboBox.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"

namespace {

constexpr char kCaption[] = "Регистрация/редактирование внебиржевой сделки";
constexpr char kCheckCaption[] = "Регистрация/Редактирование сделки";
// This text and the next are looked up in the list boxes to find the default unit and currency, so
// they must follow the wording of those lists.
constexpr char kUnitTonne[] = "т / Тонна";
constexpr char kRouble[] = "Российский рубль";
constexpr char kLineBreak[] = "\r\n";

// The window while it lives.
QPointer<TVBSdelEditForm> gEdit;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }

// An amount typed: -1 when the text is not a number.
Currency Amount(const QLineEdit* edit) { return StrToCurrDefault(S(edit), Currency::FromInt(-1)); }

// round(quantity x price), both in ten-thousandths.
Currency DealSum(Currency quantity, Currency price) {
    // The product of two scaled amounts carries the scale twice and can outgrow 64 bits: 1,000,000
    // at 100,000 is 1e10 x 1e9 = 1e19 raw. One division by the scale brings it back to
    // ten-thousandths.
    const __int128 product = static_cast<__int128>(quantity.raw) * price.raw;
    // Half the scale turns the truncating division into rounding for non-negative amounts: raw 1 x
    // 5000 gives 5000, plus 5000 is 10000, so the result is raw 1 and not 0.
    const __int128 half = Currency::kScale / 2;
    return Currency::FromRaw(static_cast<std::int64_t>((product + half) / Currency::kScale));
}

}  // namespace

// Defined here because the header only forward-declares TClientDataSet, and the unique_ptr to it
// needs the complete type to delete it.
TVBSdelEditForm::~TVBSdelEditForm() = default;

// Both records start initialised, so the template can be shown before any was loaded. Mode 0 is
// neither 'i' nor 'e' and therefore counts as viewing.
void TVBSdelEditForm::InitFields() {
    TVBSdelCallForm::InitFields();
    VBSdelDataInit(data_);
    VBSdelDataInit(template_);
    mode_ = 0;
}

void TVBSdelEditForm::CreateForm() {
    TVBSdelCallForm::CreateForm();
    setWindowTitle(Q(kCaption));
    // Actions come before controls: the share button takes acSelectShare as its default action
    // while the controls are being made.
    CreateActions();
    CreateControls();
    connect(acLoadCFG, &QAction::triggered, this, [this] { ReadVBSdelTemplate(*CfgIni, Section(), template_); });
    // Saving takes the controls as they stand, whatever the mode and without the checks made
    // before sending, so a half-filled deal can serve as the template.
    connect(acSaveCFG, &QAction::triggered, this, [this] {
        ControlsToData();
        template_ = data_;
        WriteVBSdelTemplate(*CfgIni, Section(), template_);
        CfgIni->UpdateFile();
    });
}

void TVBSdelEditForm::CreateActions() {
    // The deal can be recorded only while registering or editing. ShowMode has this condition
    // evaluated again, so a change of mode_ must be followed by a call to it.
    CreateExecute("Записать сделку", [this] { return mode_ == 'i' || mode_ == 'e'; });
    acCreate = MakeAction(this, "acCreate", "Новая", "Новая сделка");
    acReset = MakeAction(this, "acReset", "Сброс", "Очистить поля");
    acSelectShare = MakeAction(this, "acSelectShare", "", "Выбрать биржевой товар");
    acSelectShare->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(acExecute, &QAction::triggered, this, [this] { acExecuteExecute(); });
    connect(acCreate, &QAction::triggered, this, [this] { acCreateExecute(); });
    connect(acReset, &QAction::triggered, this, [this] { ClearControls(); });
    connect(acSelectShare, &QAction::triggered, this, [this] { acSelectShareExecute(); });
    for (QAction* a : {acCreate, acReset}) TB_Actions->addAction(a);
}

void TVBSdelEditForm::CreateControls() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("P_Body"));
    auto* grid = new QGridLayout(body);
    int row = 0;
    auto line = [&](const char* name, bool readOnly = false) {
        auto* edit = new QLineEdit(body);
        edit->setObjectName(QString::fromUtf8(name));
        edit->setReadOnly(readOnly);
        return edit;
    };
    auto combo = [&](const char* name, const char* spis, const char* hint) {
        auto* box = new TmxSpisComboBox(body);
        box->setObjectName(QString::fromUtf8(name));
        box->SetSpis(spis);
        box->setToolTip(QString::fromUtf8(hint));
        return box;
    };
    // A caption over the whole width, then the controls of its row.
    auto add = [&](const char* caption, std::initializer_list<QWidget*> controls) {
        // The caption takes column 0 and the controls start at column 1. A lone control spans
        // three columns; the number row has three controls, which take one column each and so end
        // at the same edge.
        grid->addWidget(new QLabel(QString::fromUtf8(caption), body), row, 0);
        int column = 1;
        for (QWidget* c : controls) grid->addWidget(c, row, column++, 1, controls.size() == 1 ? 3 : 1);
        ++row;
    };

    ED_sdel = line("ED_sdel", true);
    FitVBNumber(ED_sdel);
    P_mode = new QLabel(body);
    P_mode->setObjectName(QStringLiteral("P_mode"));
    P_status = new QLabel(body);
    P_status->setObjectName(QStringLiteral("P_status"));
    P_status->setToolTip(QStringLiteral("Статус сделки"));
    add("Номер", {ED_sdel, P_mode, P_status});
    CB_vdoc = combo("CB_vdoc", "VDOC", "Вид документа");
    add("Вид регистрируемого документа", {CB_vdoc});
    ED_sale_name = line("ED_sale_name");
    add("Наименование лица, заключившего сделку", {ED_sale_name});
    ED_csale_name = line("ED_csale_name");
    add("Наименование лица, отчуждающего товар", {ED_csale_name});
    ED_csale_inn = line("ED_csale_inn");
    add("ИНН лица, отчуждающего товар", {ED_csale_inn});
    ED_bsale_name = line("ED_bsale_name");
    add("Наименование посредника (брокера)", {ED_bsale_name});
    ED_bsale_inn = line("ED_bsale_inn");
    add("ИНН посредника (брокера)", {ED_bsale_inn});
    ED_share = line("ED_share", true);
    BT_SelectShare = new QToolButton(body);
    BT_SelectShare->setObjectName(QStringLiteral("BT_SelectShare"));
    BT_SelectShare->setDefaultAction(acSelectShare);
    add("Биржевой товар", {ED_share, BT_SelectShare});
    ED_share_descr = new QPlainTextEdit(body);
    ED_share_descr->setObjectName(QStringLiteral("ED_share_descr"));
    ED_share_descr->setReadOnly(true);
    ED_share_descr->setFixedHeight(ED_share_descr->fontMetrics().lineSpacing() * 3 + 10);
    // The good's description reads as part of the window, not as an edit.
    ED_share_descr->setBackgroundRole(QPalette::Window);
    // Placed past the add helper because it has no caption; row must still advance here, or the
    // quantity row would land on top of it.
    grid->addWidget(ED_share_descr, row++, 1, 1, 3);
    ED_kolich = line("ED_kolich");
    CB_c_unit = combo("CB_c_unit", "CUNT", "Единицы измерения");
    add("Количество товара", {ED_kolich, CB_c_unit});
    ED_summ = line("ED_summ");
    CB_valut = combo("CB_valut", "VALT", "Валюта");
    add("Цена товара", {ED_summ, CB_valut});
    ED_summp = line("ED_summp", true);
    add("Сумма сделки", {ED_summp});
    ED_c_bazz = line("ED_c_bazz");
    add("Базис поставки", {ED_c_bazz});
    ED_c_zavz = line("ED_c_zavz");
    add("Место производства товара", {ED_c_zavz});
    ED_c_gruz = line("ED_c_gruz");
    add("Место отгрузки товара", {ED_c_gruz});
    ED_summ_zg = line("ED_summ_zg");
    add("Стоимость транспортировки от места производства до места отгрузки", {ED_summ_zg});
    ED_summ_gb = line("ED_summ_gb");
    add("Стоимость транспортировки от места отгрузки до базиса поставки", {ED_summ_gb});
    ED_num_dog = line("ED_num_dog");
    add("Номер договора о совершении внебиржевой сделки", {ED_num_dog});
    DP_dat_dog = MakeVBDatePicker(body, "DP_dat_dog");
    add("Дата заключения договора о совершении внебиржевой сделки", {DP_dat_dog});
    ED_num_dop = line("ED_num_dop");
    add("Номер дополнительного соглашения, приложения", {ED_num_dop});
    DP_dat_dop = MakeVBDatePicker(body, "DP_dat_dop");
    add("Дата заключения дополнительного соглашения, приложения", {DP_dat_dop});
    DP_c_dt_pos = MakeVBDatePicker(body, "DP_c_dt_pos");
    add("Дата исполнения (поставки) по сделке", {DP_c_dt_pos});
    grid->setColumnStretch(1, 1);
    // By now row is one past the last line used. The stretch there takes up spare height, so the
    // rows above stay together instead of spreading apart.
    grid->setRowStretch(row, 1);
    layout()->addWidget(body);

    SetKeyPressHandler(ED_kolich, [](QChar& key) { KeyPressDigitsOnly(key); });
    for (QLineEdit* edit : {ED_summ, ED_summ_zg, ED_summ_gb})
        SetKeyPressHandler(edit, [](QChar& key) { KeyPressFloatOnly(key); });
    // textChanged also fires when code sets the text, so filling or clearing these fields
    // recomputes the sum just as typing does.
    for (QLineEdit* edit : {ED_kolich, ED_summ}) connect(edit, &QLineEdit::textChanged, this, [this] { CalcSumm(); });
    resize(fontMetrics().averageCharWidth() * 120, fontMetrics().height() * 34);
}

// The three list boxes share one cursor owned by the form, and each starts with an empty value.
void TVBSdelEditForm::FormCreate() {
    spis_ = OpenVBSpisCursor();
    for (TmxSpisComboBox* box : {CB_vdoc, CB_c_unit, CB_valut}) {
        box->SetSpisDataSet(spis_.get());
        box->SetValue({});
    }
    TVBSdelCallForm::FormCreate();
}

void TVBSdelEditForm::FormDestroy() {
    // The boxes let go of the cursor before it is freed; the other order would leave them pointing
    // at a deleted dataset.
    for (TmxSpisComboBox* box : {CB_vdoc, CB_c_unit, CB_valut}) box->SetSpisDataSet(nullptr);
    spis_.reset();
    TVBSdelCallForm::FormDestroy();
}

void TVBSdelEditForm::ShowTemplate(char mode) { ShowData(template_, mode); }

void TVBSdelEditForm::ShowMode() {
    P_mode->setText(mode_ == 'e'   ? QStringLiteral("Редактирование")
                    : mode_ == 'i' ? QStringLiteral("Регистрация")
                                   : QStringLiteral("Просмотр"));
    acExecute->Update();
}

// Works from data_.share and not from the field, so data_ must be current. With no share the text
// stays empty, which wipes the description of the deal shown before.
void TVBSdelEditForm::ShowShare() {
    std::string text;
    if (!data_.share.empty()) BaseShareNameDescr(data_.share, text, kLineBreak);
    ED_share_descr->setPlainText(Q(text));
    ED_share_descr->setToolTip(Q(text));
}

// The record is copied, so the caller's record, or the template, stays as it was while the user
// edits.
void TVBSdelEditForm::ShowData(const TVBSdelData& data, char mode) {
    data_ = data;
    mode_ = mode;
    // Registration replaces the number, document type, unit and currency whatever the record
    // holds. Parties, good, amounts and dates are kept, which lets an existing deal serve as the
    // pattern for a new one.
    if (mode_ == 'i') {
        data_.sdel = kNewVBSdelNumber;
        data_.vdoc = CB_vdoc->GetValueByIndex(0);
        data_.c_unit = CB_c_unit->FindValueByText(kUnitTonne);
        data_.valut = CB_valut->FindValueByText(kRouble);
    }
    ShowMode();
    ED_sdel->setText(Q(data_.sdel));
    ShowVBStatus(P_status, data_.status);
    CB_vdoc->SetValue(data_.vdoc);
    CB_c_unit->SetValue(data_.c_unit);
    CB_valut->SetValue(data_.valut);
    ED_sale_name->setText(Q(data_.sale_name));
    ED_csale_name->setText(Q(data_.csale_name));
    ED_csale_inn->setText(Q(data_.csale_inn));
    ED_bsale_name->setText(Q(data_.bsale_name));
    ED_bsale_inn->setText(Q(data_.bsale_inn));
    ED_share->setText(Q(data_.share));
    ShowShare();
    ED_kolich->setText(Q(CurrToStrNoSymbol(data_.kolich)));
    ED_summ->setText(Q(CurrToStrNoSymbol(data_.summ)));
    // Setting the quantity above has already run CalcSumm, but against the price of the previous
    // deal. Writing the sum from the record, after both fields are set, leaves the right value.
    ED_summp->setText(Q(CurrToStrNoSymbol(DealSum(data_.kolich, data_.summ))));
    ED_c_bazz->setText(Q(data_.c_bazz));
    ED_c_zavz->setText(Q(data_.c_zavz));
    ED_c_gruz->setText(Q(data_.c_gruz));
    ED_summ_zg->setText(Q(CurrToStrNoSymbol(data_.summ_zg)));
    ED_summ_gb->setText(Q(CurrToStrNoSymbol(data_.summ_gb)));
    ED_num_dog->setText(Q(data_.num_dog));
    SetVBPickerDate(DP_dat_dog, data_.dat_dog);
    ED_num_dop->setText(Q(data_.num_dop));
    SetVBPickerDate(DP_dat_dop, data_.dat_dop);
    SetVBPickerDate(DP_c_dt_pos, data_.c_dt_pos);
}

// Touches the controls only: data_ keeps its old values until ControlsToData runs, and the mode
// does not change.
void TVBSdelEditForm::ClearControls() {
    CB_vdoc->SetValueByIndex(0);
    CB_c_unit->SetValueByText(kUnitTonne);
    CB_valut->SetValueByText(kRouble);
    // ED_sdel is left out on purpose of identity: a deal being edited keeps its number after a
    // reset and would still be sent under it.
    for (QLineEdit* edit : {ED_sale_name, ED_csale_name, ED_csale_inn, ED_bsale_name, ED_bsale_inn, ED_share, ED_c_bazz,
                            ED_c_zavz, ED_c_gruz, ED_num_dog, ED_num_dop})
        edit->clear();
    ED_share_descr->clear();
    ED_share_descr->setToolTip({});
    for (QLineEdit* edit : {ED_kolich, ED_summ, ED_summp, ED_summ_zg, ED_summ_gb}) edit->setText(QStringLiteral("0"));
    for (QDateEdit* picker : {DP_dat_dog, DP_dat_dop, DP_c_dt_pos}) SetVBPickerDate(picker, 0);
}

// A quantity of 20 at 1500.5 is raw 200000 x 15005000, which DealSum brings to raw 300100000, or
// 30010. Text that is not a number arrives as -1 and is caught by the sign test.
void TVBSdelEditForm::CalcSumm() {
    const Currency quantity = Amount(ED_kolich);
    const Currency price = Amount(ED_summ);
    const Currency sum = quantity.raw >= 0 && price.raw >= 0 ? DealSum(quantity, price) : Currency();
    ED_summp->setText(Q(CurrToStrNoSymbol(sum)));
}

// The status is not read back, and neither is the deal sum, which is derived from quantity and
// price each time it is shown.
void TVBSdelEditForm::ControlsToData() {
    data_.sdel = S(ED_sdel);
    data_.vdoc = CB_vdoc->Value();
    data_.c_unit = CB_c_unit->Value();
    data_.valut = CB_valut->Value();
    data_.sale_name = S(ED_sale_name);
    data_.csale_name = S(ED_csale_name);
    data_.csale_inn = S(ED_csale_inn);
    data_.bsale_name = S(ED_bsale_name);
    data_.bsale_inn = S(ED_bsale_inn);
    data_.share = S(ED_share);
    // A quantity that is not a number becomes -1 here, as does such a price below; the check
    // before sending refuses both along with zero.
    data_.kolich = Amount(ED_kolich);
    data_.summ = Amount(ED_summ);
    data_.c_bazz = S(ED_c_bazz);
    data_.c_zavz = S(ED_c_zavz);
    data_.c_gruz = S(ED_c_gruz);
    data_.summ_zg = Amount(ED_summ_zg);
    data_.summ_gb = Amount(ED_summ_gb);
    data_.num_dog = S(ED_num_dog);
    data_.num_dop = S(ED_num_dop);
    data_.dat_dog = VBPickerDate(DP_dat_dog);
    // Each date is held twice, as a number and as ISO text. The pair is set together so that the
    // two forms cannot disagree.
    data_.s_dat_dog = DateTimeToISO(data_.dat_dog);
    data_.dat_dop = VBPickerDate(DP_dat_dop);
    data_.s_dat_dop = DateTimeToISO(data_.dat_dop);
    data_.c_dt_pos = VBPickerDate(DP_c_dt_pos);
    data_.s_c_dt_pos = DateTimeToISO(data_.c_dt_pos);
}

void TVBSdelEditForm::acExecuteExecute() {
    // Filled by the check and read by the sending step, so the check has to run first.
    TVBSdelData sent;
    const auto check = [&]() -> std::string {
        ControlsToData();
        // The first empty field in this order gives the refusal: with neither document type nor
        // quantity set, only the document type is reported. A null means all the required fields
        // are filled.
        const char* refusal = data_.vdoc.empty() ? "Не задан тип регистрируемого документа"
                              : data_.sale_name.empty() ? "Не задано лицо, заключившее сделку"
                              : data_.csale_name.empty() ? "Не задано лицо, отчуждающее товар"
                              : data_.share.empty()      ? "Не задан товар"
                              : data_.kolich.raw <= 0    ? "Не задано количество"
                              : data_.summ.raw <= 0      ? "Не задана цена"
                                                         : nullptr;
        if (refusal) return refusal;
        // Cleaning works on the copy, so data_ and the controls keep the text as typed. Whatever
        // it reports as unfit becomes the refusal; an empty text lets the deal go.
        sent = data_;
        std::string unfit;
        CleanVBSdelTexts(sent, kVBSdelRegisterTexts, unfit);
        return unfit;
    };
    RunExecute(kCheckCaption, check, [&] {
        // A failed call returns before the mode changes, so the window stays in registration or
        // editing and the user can try again.
        if (!ExecVBSdelCall("art_sp_vb_sdel", VBSdelArgs(sent), data_)) return false;
        ED_sdel->setText(Q(data_.sdel));
        ShowVBStatus(P_status, data_.status);
        // Viewing switches the record action off, so the same deal is not sent twice by a second
        // click.
        mode_ = 'v';
        ShowMode();
        return true;
    });
}

// Unlike ShowData in mode 'i', this leaves the typed fields and list boxes alone: only number,
// status and mode change, so the deal on screen becomes the draft of a new one.
void TVBSdelEditForm::acCreateExecute() {
    mode_ = 'i';
    data_.sdel = kNewVBSdelNumber;
    data_.status.clear();
    ED_sdel->setText(Q(data_.sdel));
    P_status->clear();
    ShowMode();
}

void TVBSdelEditForm::acSelectShareExecute() {
    std::string share = S(ED_share);
    std::string text;
    // A refused choice leaves both the record and the fields untouched.
    if (!SelectBaseShare(share, text, kLineBreak)) return;
    data_.share = share;
    ED_share->setText(Q(share));
    ED_share_descr->setPlainText(Q(text));
    ED_share_descr->setToolTip(Q(text));
}

TVBSdelEditForm* VBSdelEditWindow() { return gEdit; }

namespace {

TVBSdelEditForm* EditWindow() {
    // gEdit turns null by itself when the form is destroyed, so the next request makes a new
    // window; a living one is reused.
    if (!gEdit) gEdit = TTCBaseForm::Create<TVBSdelEditForm>(nullptr, "", "NORMAL");
    return gEdit;
}

// Showing alone would leave a window that is already open behind the others, hence the raise and
// the activation.
void Bring(TVBSdelEditForm* form) {
    form->show();
    form->raise();
    form->activateWindow();
}

}  // namespace

void ShowVBSdelEdit(char mode) {
    TVBSdelEditForm* form = EditWindow();
    form->ShowTemplate(mode);
    Bring(form);
}

// Input not yet sent in an open window is replaced by this deal without a question.
void ShowVBSdelEditRec(const TVBSdelData& data, char mode) {
    TVBSdelEditForm* form = EditWindow();
    form->ShowData(data, mode);
    Bring(form);
}
