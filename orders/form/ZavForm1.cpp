/*
 * Runs the order window: it loads a stored order or presets into one TWOXZav, shows it in the
 * edits, reads the edits back and sends it. ZavFormTakeShare must fill ShareData before LoadZav,
 * because units, labels and auction locks derive from the instrument. While Loading is set the
 * change handlers stay quiet. Leaving an amount edit posts a message that ends in RecalcTotal, and
 * WriteZav validates, sends and shows the stored order again through ZavFormShow. EditMode is 'i'
 * for a new order, 'b' for a stored one as it stands and 'e' for one being changed; Write is
 * disabled in 'b'.
 */
#include "orders/form/ZavForm1.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/FormatSettings.h"
#include "foundation/MessageBoxes.h"
#include "orders/OrderSlots.h"
#include "orders/launcher/TablePickers.h"
#include "orders/launcher/TradeTableStart.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/AppMessages.h"
#include "platform/TextCodec.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/FilterExpr.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TShareData.h"
#include "ui/controls/BeepThrottle.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/PriceDigits.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/ShowTextForm.h"
#include "ui/controls/SignKeyCheck.h"
#include "ui/controls/TextRoutines.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/WholeNumbers.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/controls/mxSpisComboBox.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"

namespace {

constexpr const char* kCaption = "Заявка";
constexpr const char* kWarnCaption = "Добавление/Редактирование заявки";
constexpr const char* kStepCaption = "Заявка по товару";
constexpr const char* kNotChosen = "Не выбран";
constexpr const char* kStepMessage = "Цена не отвечает установленному шагу цены для товара.";

// Which edit the posted exit message names.
enum TZavEditExit : WParam { exitAmount = 1, exitSecondCurrency = 2 };

// Null when no module is registered or it is of another type, so callers test the result before
// they use its lists or names.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

void Warn(const std::string& text, const std::string& caption = kWarnCaption) {
    ShowWarningAndLog(text, caption, true);
}

// A field of the instrument page: read-only, its whole text as hint with control characters
// shown as blanks.
QLineEdit* ShareField(const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

void SetShareField(QLineEdit* field, const std::string& text) {
    QString t = Q(text);
    for (QChar& c : t)
        if (c.unicode() < 0x20) c = QChar(' ');
    field->setText(t);
    field->setToolTip(t);
    // setText leaves the cursor at the end; moving it to 0 shows the beginning of a text that is
    // longer than the field.
    field->setCursorPosition(0);
}

QLabel* Label(const char* text, const char* name = "") {
    auto* l = new QLabel(QString::fromUtf8(text));
    if (*name) l->setObjectName(name);
    return l;
}

TTuz_edit_number* NumberEdit(const char* name, TTuz_edit_number_tip tip, int len, int dec) {
    auto* e = new TTuz_edit_number;
    e->setObjectName(name);
    e->SetFormat(tip, len, dec);
    return e;
}

// "%.2f" of a bound divided by the multiplier (times the lot per lot), "X" when not positive.
std::string BoundText(Currency value, const TZavUnits& u) {
    if (value.raw <= 0) return "X";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", ZavShownSumm(u, value));
    return text;
}

// States in which an order is closed to editing. UpdateControls, SetNodrobBox, ParamChange and
// ZavFormUpdateControls all decide by this test, so a state added here locks the form in each of
// them.
bool FinalState(char state) { return state == 'y' || state == 'n' || state == 'c'; }

// The order terms of presets: region, delivery and payment terms and periods, extra terms and
// indivisibility.
void TakeTerms(TWOXZav& zav, const TZavPresets& p) {
    // Price, quantity, direction and order type are left alone. A caller that also wants some of
    // those copies them itself, as LoadZav does with tip_dop and lots.
    zav.c_reg = p.c_reg;
    zav.c_st_pos = p.c_st_pos;
    zav.c_st_opl = p.c_st_opl;
    zav.c_sr_pos = p.c_sr_pos;
    zav.c_sr_opl = p.c_sr_opl;
    zav.c_dop = p.c_dop;
    zav.nodrob_zav = p.nodrob_zav;
}

// The default colours ($BBGGRR): red for a sale, green for a purchase, blue, purple, blue.
void DefaultZavColors(TFormColors& colors) {
    colors[Tfor_ZavForm1::clSale] = 0x0000FF;
    colors[Tfor_ZavForm1::clBuy] = 0x008000;
    colors[Tfor_ZavForm1::clColor3] = 0xFF0000;
    colors[Tfor_ZavForm1::clColor4] = 0x800080;
    colors[Tfor_ZavForm1::clColor5] = 0xFF0000;
}

}  // namespace

TZavUpDown::TZavUpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Up = new QToolButton;
    Up->setArrowType(Qt::UpArrow);
    Down = new QToolButton;
    Down->setArrowType(Qt::DownArrow);
    // The buttons take no focus, so a press leaves the cursor in the edit being changed.
    // Auto-repeat emits clicked again while a button is held, so one long press makes several
    // steps.
    for (QToolButton* b : {Up, Down}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        layout->addWidget(b);
    }
    connect(Up, &QToolButton::clicked, this, [this] { emit Click(true); });
    connect(Down, &QToolButton::clicked, this, [this] { emit Click(false); });
}

Tfor_ZavForm1::Tfor_ZavForm1() = default;
Tfor_ZavForm1::~Tfor_ZavForm1() = default;

// ---------------------------------------------------------------------------------------------
// Creation

void Tfor_ZavForm1::CreateActions() {
    // The action is added to the window itself, so its shortcut works even when no button shows
    // it; the window context keeps the key from acting in other windows. An empty key sequence
    // leaves the action without a shortcut.
    const auto act = [this](const char* name, const char* caption, QKeySequence key, const char* hint = "") {
        TAction* a = MakeAction(this, name, caption, hint);
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    ZavWrite = act("ZavWrite", "Запись", QKeySequence(Qt::CTRL | Qt::Key_W));
    ZavAdd = act("ZavAdd", "Новая", QKeySequence(Qt::CTRL | Qt::Key_A));
    ZavCopy = act("ZavCopy", "Копия", QKeySequence(Qt::CTRL | Qt::Key_C), "Скопировать в форму последнюю заявку");
    ZavExit = act("ZavExit", "Выход", QKeySequence(Qt::ALT | Qt::Key_F4));
    // The keypad modifier sets these keys apart from the same characters on the main keyboard,
    // which the note and the extra terms must still accept.
    SetShare = act("SetShare", "", QKeySequence(QKeyCombination(Qt::KeypadModifier, Qt::Key_Slash)));
    SetTipop = act("SetTipop", "", QKeySequence(QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk)));
    IncKolich = act("IncKolich", "", QKeySequence(QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)));
    DecKolich = act("DecKolich", "", QKeySequence(QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus)));
    IncSumm = act("IncSumm", "", QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)));
    DecSumm =
        act("DecSumm", "", QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)));
    acZavRefresh = act("acZavRefresh", "Пересчитать параметры", QKeySequence(Qt::CTRL | Qt::Key_Q));
    acZavTAdd = act("acZavTAdd", "Добавить в список шаблонов", QKeySequence(Qt::Key_Insert));
    acZavTRefresh = act("acZavTRefresh", "Обновить шаблон", QKeySequence(Qt::Key_F5));
    acZavTList = act("acZavTList", "Шаблоны заявок", QKeySequence(Qt::Key_F3));
    acSelectAcc = act("acSelectAcc", "···", {});
    acSelectDepo = act("acSelectDepo", "···", {});
    acDefAccount = act("acDefAccount", "!", {});

    connect(ZavWrite, &QAction::triggered, this, [this] { bt_WriteClick(); });
    connect(ZavAdd, &QAction::triggered, this, [this] { bt_AddClick(); });
    connect(ZavCopy, &QAction::triggered, this, [this] { bt_CopyClick(); });
    connect(ZavExit, &QAction::triggered, this, [this] { close(); });
    connect(SetShare, &QAction::triggered, this, [this] {
        if (bt_Share->isEnabled()) bt_ShareClick();
    });
    connect(SetTipop, &QAction::triggered, this, [this] {
        if (!z_tipop->isEnabled()) return;
        (rbSale->isChecked() ? rbBuy : rbSale)->setChecked(true);
        // setChecked from code does not emit idClicked, so the refresh that a click on the radio
        // buttons would cause is called here.
        ParamChange();
    });
    connect(IncKolich, &QAction::triggered, this, [this] { udKolichClick(true); });
    connect(DecKolich, &QAction::triggered, this, [this] { udKolichClick(false); });
    connect(IncSumm, &QAction::triggered, this, [this] { udSummRURClick(true); });
    connect(DecSumm, &QAction::triggered, this, [this] { udSummRURClick(false); });
    connect(acZavRefresh, &QAction::triggered, this, [this] {
        // Leaving the focused edit runs its exit computation.
        if (QWidget* focused = focusWidget()) {
            focused->clearFocus();
            focused->setFocus();
            TuEditExit(focused);
        }
    });
    // The template actions and the clearing-account list belong to windows of their own; empty
    // slots leave them disabled. A template is rewritten only from a form opened on it.
    acZavTAdd->OnUpdate = [](TAction* a) { a->setEnabled(static_cast<bool>(OrderSlots().ZavTAddFromForm)); };
    acZavTRefresh->OnUpdate = [this](TAction* a) {
        a->setEnabled(TemplateNo >= 0 && static_cast<bool>(OrderSlots().ZavTUpdateFromForm));
    };
    acZavTList->OnUpdate = [](TAction* a) { a->setEnabled(static_cast<bool>(OrderSlots().ShowZavTMain)); };
    connect(acZavTAdd, &QAction::triggered, this, [this] {
        if (OrderSlots().ZavTAddFromForm) OrderSlots().ZavTAddFromForm(this);
    });
    connect(acZavTRefresh, &QAction::triggered, this, [this] {
        if (OrderSlots().ZavTUpdateFromForm) OrderSlots().ZavTUpdateFromForm(this);
    });
    connect(acZavTList, &QAction::triggered, this, [] {
        if (OrderSlots().ShowZavTMain) OrderSlots().ShowZavTMain();
    });
    // The account list chooses for this window and hands the account back through SetAccount.
    connect(acSelectAcc, &QAction::triggered, this, [this] {
        if (OrderSlots().ShowAccList) OrderSlots().ShowAccList(true, false, this);
    });
    connect(acSelectDepo, &QAction::triggered, this, [this] { acSelectDepoExecute(); });
    connect(acDefAccount, &QAction::triggered, this, [this] { acDefAccountExecute(); });
    // Zav is null until FormCreate makes it, and an update of the actions may come earlier.
    acDefAccount->OnUpdate = [this](TAction* a) { a->setEnabled(Zav && Zav->defaultAccount > 0); };
}

void Tfor_ZavForm1::CreateToolBar() {
    ToolBar1 = new QToolBar;
    ToolBar1->setObjectName("ToolBar1");
    dsZav = new TDataSource(this);
    dsZav->setObjectName("dsZav");
    Navigator1_1 = new TmxDBNavigator;
    Navigator1_1->setObjectName("Navigator1_1");
    // Moving buttons only: inserting, deleting or posting through the navigator would change the
    // dataset without the checks of WriteZav. ShowZavForm gives dsZav its dataset when it finds
    // the order; until then a click does nothing, since Navigator1_1Click tests for it.
    Navigator1_1->SetVisibleButtons(TmxDBNavigator::Buttons(
        {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast}));
    Navigator1_1->SetDataSource(dsZav);
    connect(Navigator1_1, &TmxDBNavigator::OnClick, this, [this] { Navigator1_1Click(); });
    ToolBar1->addWidget(Navigator1_1);
    ToolBar1->addSeparator();
    const auto button = [this](const char* name, QAction* action) {
        auto* b = new QToolButton;
        b->setObjectName(name);
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBar1->addWidget(b);
        return b;
    };
    bt_Write = button("bt_Write", ZavWrite);
    bt_Add = button("bt_Add", ZavAdd);
    bt_Copy = button("bt_Copy", ZavCopy);
    ToolBar1->addSeparator();
    button("bt_ZavTAdd", acZavTAdd)->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button("bt_ZavTList", acZavTList)->setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void Tfor_ZavForm1::CreateShareGroup() {
    gbShare = new QGroupBox(QString::fromUtf8("Товар"));
    gbShare->setObjectName("gbShare");
    auto* layout = new QHBoxLayout(gbShare);
    bt_Share = new QToolButton;
    bt_Share->setObjectName("bt_Share");
    bt_Share->setText(QString::fromUtf8("Товар..."));
    connect(bt_Share, &QToolButton::clicked, this, [this] { bt_ShareClick(); });
    layout->addWidget(bt_Share, 0, Qt::AlignTop);

    // One page is visible at a time: tsEmpty without an instrument, tsGood for a good, tsObject
    // for a trading object. ZavFormTakeShare turns the page and FillZavShare fills it. A field
    // added here also belongs in the lists of FormCreate and FillZavShare that reset the fields to
    // "not chosen".
    pcShare = new QStackedWidget;
    pcShare->setObjectName("pcShare");
    tsEmpty = new QWidget;
    tsEmpty->setObjectName("tsEmpty");
    auto* emptyLayout = new QVBoxLayout(tsEmpty);
    emptyLayout->addWidget(Label(kNotChosen, "lblShareEmpty"));
    emptyLayout->addStretch(1);

    tsGood = new QWidget;
    tsGood->setObjectName("tsGood");
    auto* good = new QGridLayout(tsGood);
    good->setContentsMargins(0, 0, 0, 0);
    edShareName = ShareField("edShareName");
    edShareMnem = ShareField("edShareMnem");
    edShareRegion = ShareField("edShareRegion");
    edShareBasis = ShareField("edShareBasis");
    edShareStandard = ShareField("edShareStandard");
    edShareSession = ShareField("edShareSession");
    edShareCen = ShareField("edShareCen");
    edShareLot = ShareField("edShareLot");
    btShareStandard = new QToolButton;
    btShareStandard->setObjectName("btShareStandard");
    btShareStandard->setText(QString::fromUtf8("···"));
    // The text comes from the tool tip because the field cannot hold it whole: SetShareField turns
    // line breaks into blanks, and ShowShareStandard then puts the unaltered text back into the
    // tool tip.
    connect(btShareStandard, &QToolButton::clicked, this,
            [this] { ShowText(S(edShareStandard->toolTip()), "Просмотр текста", ""); });
    lblShareCen = Label("Цена", "lblShareCen");
    int row = 0;
    const auto addRow = [&](const char* caption, QWidget* field, QWidget* extra = nullptr) {
        good->addWidget(Label(caption), row, 0);
        good->addWidget(field, row, 1);
        if (extra) good->addWidget(extra, row, 2);
        ++row;
    };
    addRow("Наименование", edShareName);
    addRow("Мнемоника", edShareMnem);
    addRow("Регион", edShareRegion);
    addRow("Базис", edShareBasis);
    addRow("Стандарт", edShareStandard, btShareStandard);
    addRow("Сессия", edShareSession);
    // Added by hand rather than through addRow, because this label is kept as a member:
    // FillZavShare changes its text between price and lot price.
    good->addWidget(lblShareCen, row, 0);
    good->addWidget(edShareCen, row++, 1);
    addRow("Лот", edShareLot);
    good->setColumnStretch(1, 1);

    tsObject = new QWidget;
    tsObject->setObjectName("tsObject");
    auto* object = new QGridLayout(tsObject);
    object->setContentsMargins(0, 0, 0, 0);
    edObjName = ShareField("edObjName");
    edObjMnem = ShareField("edObjMnem");
    edObjSession = ShareField("edObjSession");
    edObjCen = ShareField("edObjCen");
    object->addWidget(Label("Объект торгов"), 0, 0);
    object->addWidget(edObjName, 0, 1);
    object->addWidget(Label("Мнемоника"), 1, 0);
    object->addWidget(edObjMnem, 1, 1);
    object->addWidget(Label("Сессия"), 2, 0);
    object->addWidget(edObjSession, 2, 1);
    object->addWidget(Label("Цена"), 3, 0);
    object->addWidget(edObjCen, 3, 1);
    object->setRowStretch(4, 1);
    object->setColumnStretch(1, 1);

    pcShare->addWidget(tsEmpty);
    pcShare->addWidget(tsGood);
    pcShare->addWidget(tsObject);
    layout->addWidget(pcShare, 1);
}

void Tfor_ZavForm1::CreateClientGroup() {
    gbClient = new QGroupBox(QString::fromUtf8("Клиент и счёт"));
    gbClient->setObjectName("gbClient");
    auto* grid = new QGridLayout(gbClient);
    cbClientPrefix = new QComboBox;
    cbClientPrefix->setObjectName("cbClientPrefix");
    cbClientPrefix->setEditable(true);
    edClientNum = NumberEdit("edClientNum", ted_Integer, 8, 0);
    btSelectDepo = new QToolButton;
    btSelectDepo->setObjectName("btSelectDepo");
    btSelectDepo->setDefaultAction(acSelectDepo);
    edClientName = ShareField("edClientName");
    grid->addWidget(Label("Клиент:"), 0, 0);
    grid->addWidget(cbClientPrefix, 0, 1);
    grid->addWidget(edClientNum, 0, 2);
    grid->addWidget(btSelectDepo, 0, 3);
    grid->addWidget(edClientName, 0, 4);
    lblAcc = Label("Клир. счёт:", "lblAcc");
    cbAcc = new QComboBox;
    cbAcc->setObjectName("cbAcc");
    cbAcc->setEditable(true);
    cbAcc->setContextMenuPolicy(Qt::NoContextMenu);
    cbAcc->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    btSelectAcc = new QToolButton;
    btSelectAcc->setObjectName("btSelectAcc");
    btSelectAcc->setDefaultAction(acSelectAcc);
    btDefAccount = new QToolButton;
    btDefAccount->setObjectName("btDefAccount");
    btDefAccount->setDefaultAction(acDefAccount);
    grid->addWidget(lblAcc, 1, 0);
    grid->addWidget(cbAcc, 1, 1, 1, 2);
    grid->addWidget(btSelectAcc, 1, 3);
    grid->addWidget(btDefAccount, 1, 4, Qt::AlignLeft);
    grid->setColumnStretch(4, 1);

    connect(cbClientPrefix, &QComboBox::activated, this, [this] {
        // The number edit is bound to the new prefix before the client is looked up, since
        // ClientCode joins the two.
        BrClientBindEdit(cbClientPrefix, edClientNum);
        cbDepoChange();
    });
    connect(edClientNum, &TTuz_edit_number::OnChange, this, [this] { cbDepoChange(); });
    // currentTextChanged also reports texts set from code. That is how SetAccount and
    // acDefAccountExecute reach Zav->account, and why FillAccounts blocks the signal while it
    // refills the box.
    connect(cbAcc, &QComboBox::currentTextChanged, this, [this] { cbAccChange(); });
}

void Tfor_ZavForm1::CreateOperGroup() {
    gbOper = new QGroupBox(QString::fromUtf8("Операция"));
    gbOper->setObjectName("gbOper");
    auto* grid = new QGridLayout(gbOper);
    z_tipop = new QGroupBox;
    z_tipop->setObjectName("z_tipop");
    auto* radios = new QHBoxLayout(z_tipop);
    rbSale = new QRadioButton(QString::fromUtf8("продать"));
    rbSale->setObjectName("rbSale");
    rbBuy = new QRadioButton(QString::fromUtf8("купить"));
    rbBuy->setObjectName("rbBuy");
    z_tipopGroup = new QButtonGroup(z_tipop);
    z_tipopGroup->addButton(rbSale, 0);
    z_tipopGroup->addButton(rbBuy, 1);
    radios->addWidget(rbSale);
    radios->addWidget(rbBuy);
    // idClicked answers the user's clicks and not setChecked, so LoadZav and ApplyAuctionLocks can
    // set the direction without coming back into ParamChange.
    connect(z_tipopGroup, &QButtonGroup::idClicked, this, [this] { ParamChange(); });

    pnTipOp = new QWidget;
    pnTipOp->setObjectName("pnTipOp");
    pnTipOp->setAutoFillBackground(true);
    auto* tipLayout = new QHBoxLayout(pnTipOp);
    L_TipOp = Label("ПРОДАТЬ", "L_TipOp");
    L_TipOp->setAlignment(Qt::AlignCenter);
    QFont bold = L_TipOp->font();
    bold.setBold(true);
    L_TipOp->setFont(bold);
    // A label has no double-click signal. eventFilter catches the event and triggers SetTipop,
    // which swaps sale and purchase.
    L_TipOp->installEventFilter(this);
    tipLayout->addWidget(L_TipOp);

    cbLocked = new QCheckBox(QString::fromUtf8("Отложенная"));
    cbLocked->setObjectName("cbLocked");
    cbAddr = new QCheckBox(QString::fromUtf8("Адресная"));
    cbAddr->setObjectName("cbAddr");
    CB_nodrob_zav = new QCheckBox(QString::fromUtf8("Неделимая заявка"));
    CB_nodrob_zav->setObjectName("CB_nodrob_zav");
    // cbBrocer2 lists the counterparties. cbBrocer22 stays empty and disabled and takes its place
    // while the order is not addressed, so the row does not change its height.
    pnBrocer2 = new QStackedWidget;
    pnBrocer2->setObjectName("pnBrocer2");
    cbBrocer2 = new QComboBox;
    cbBrocer2->setObjectName("cbBrocer2");
    cbBrocer22 = new QComboBox;
    cbBrocer22->setObjectName("cbBrocer22");
    cbBrocer22->setEnabled(false);
    pnBrocer2->addWidget(cbBrocer2);
    pnBrocer2->addWidget(cbBrocer22);
    pnBrocer2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    grid->addWidget(z_tipop, 0, 0);
    grid->addWidget(pnTipOp, 0, 1);
    grid->addWidget(cbLocked, 1, 0);
    grid->addWidget(CB_nodrob_zav, 1, 1);
    grid->addWidget(cbAddr, 2, 0);
    grid->addWidget(pnBrocer2, 2, 1);
    grid->setColumnStretch(1, 1);
    // toggled fires for changes made by code too, unlike clicked below. Code that sets these boxes
    // outside a load must block their signals, or ParamChange runs.
    for (QCheckBox* box : {cbLocked, cbAddr}) connect(box, &QCheckBox::toggled, this, [this] { ParamChange(); });
    // The trader's own choice is the order's, so that it survives the box's redoing.
    connect(CB_nodrob_zav, &QCheckBox::clicked, this, [this](bool checked) {
        if (Zav) Zav->nodrob_zav = checked;
        ParamChange();
    });
    connect(cbBrocer2, &QComboBox::activated, this, [this] { ParamChange(); });
}

void Tfor_ZavForm1::CreateAmountsGroup() {
    gbAmounts = new QGroupBox(QString::fromUtf8("Количество и цена"));
    gbAmounts->setObjectName("gbAmounts");
    auto* grid = new QGridLayout(gbAmounts);
    lblKolich = Label("Колич. лотов", "lblKolich");
    edKolich = NumberEdit("edKolich", ted_Float, 15, 4);
    udKolich = new TZavUpDown;
    udKolich->setObjectName("udKolich");
    lblSummRUR = Label("Цена", "lblSummRUR");
    edSummRUR = NumberEdit("edSummRUR", ted_Float, 15, 2);
    udSummRUR = new TZavUpDown;
    udSummRUR->setObjectName("udSummRUR");
    L_SummUSD = Label("Цена в", "L_SummUSD");
    edSummUSD = NumberEdit("edSummUSD", ted_Float, 15, 2);
    udSummUSD = new TZavUpDown;
    udSummUSD->setObjectName("udSummUSD");
    lblSummObrat = Label("Обратная цена", "lblSummObrat");
    edSummObrat = NumberEdit("edSummObrat", ted_Float, 15, 2);
    udSummObrat = new TZavUpDown;
    udSummObrat->setObjectName("udSummObrat");
    int row = 0;
    for (auto [label, edit, ud] :
         {std::tuple{lblKolich, edKolich, udKolich}, std::tuple{lblSummRUR, edSummRUR, udSummRUR},
          std::tuple{L_SummUSD, edSummUSD, udSummUSD}, std::tuple{lblSummObrat, edSummObrat, udSummObrat}}) {
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(ud, row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    connect(udKolich, &TZavUpDown::Click, this, [this](bool up) { udKolichClick(up); });
    connect(udSummRUR, &TZavUpDown::Click, this, [this](bool up) { udSummRURClick(up); });
    connect(udSummUSD, &TZavUpDown::Click, this, [this](bool up) { udSummUSDClick(up); });
    connect(udSummObrat, &TZavUpDown::Click, this, [this](bool up) { udSummObratClick(up); });
    // The three hooks have separate tasks. Leaving the edit posts the computation, the event
    // filter handles arrows and Enter, and a change of text refreshes the controls without reading
    // the amounts into the order. A half-typed price is therefore not moved to the step under the
    // trader's hands.
    for (TTuz_edit_number* e : {edKolich, edSummRUR, edSummUSD, edSummObrat}) {
        e->SetOnExit([this, e] { TuEditExit(e); });
        e->installEventFilter(this);
        connect(e, &TTuz_edit_number::OnChange, this, [this] { ParamChange(); });
    }
}

void Tfor_ZavForm1::CreateTermsGroup() {
    gbTerms = new QGroupBox(QString::fromUtf8("Условия"));
    gbTerms->setObjectName("gbTerms");
    auto* grid = new QGridLayout(gbTerms);
    cbCStPos = new TmxSpisComboBox;
    cbCStPos->setObjectName("cbCStPos");
    cbCStOpl = new TmxSpisComboBox;
    cbCStOpl->setObjectName("cbCStOpl");
    edCSrPos = NumberEdit("edCSrPos", ted_Integer, 4, 0);
    edCSrOpl = NumberEdit("edCSrOpl", ted_Integer, 4, 0);
    lblCSrPosDays = Label("дней", "lblCSrPosDays");
    lblCSrOplDays = Label("дней", "lblCSrOplDays");
    meCDop = new QPlainTextEdit;
    meCDop->setObjectName("meCDop");
    // Without this the Tab key would put a tab character into the extra terms instead of moving to
    // the next control.
    meCDop->setTabChangesFocus(true);
    grid->addWidget(Label("Условия поставки"), 0, 0);
    grid->addWidget(cbCStPos, 0, 1);
    grid->addWidget(Label("срок"), 0, 2);
    grid->addWidget(edCSrPos, 0, 3);
    grid->addWidget(lblCSrPosDays, 0, 4);
    grid->addWidget(Label("Условия оплаты"), 1, 0);
    grid->addWidget(cbCStOpl, 1, 1);
    grid->addWidget(Label("срок"), 1, 2);
    grid->addWidget(edCSrOpl, 1, 3);
    grid->addWidget(lblCSrOplDays, 1, 4);
    grid->addWidget(Label("Доп. условия"), 2, 0, Qt::AlignTop);
    grid->addWidget(meCDop, 2, 1, 1, 4);
    grid->setColumnStretch(1, 1);
    meCDop->setFixedHeight(meCDop->fontMetrics().lineSpacing() * 3 + 12);

    const auto termsChange = [this](QWidget* control, const QString& text) {
        control->setToolTip(text);
        ParamChange();
    };
    connect(cbCStPos, &TmxSpisComboBox::Changed, this, [=, this] { termsChange(cbCStPos, cbCStPos->currentText()); });
    connect(cbCStOpl, &TmxSpisComboBox::Changed, this, [=, this] { termsChange(cbCStOpl, cbCStOpl->currentText()); });
    connect(meCDop, &QPlainTextEdit::textChanged, this, [=, this] { termsChange(meCDop, meCDop->toPlainText()); });
    for (auto [edit, label] : {std::pair{edCSrPos, lblCSrPosDays}, std::pair{edCSrOpl, lblCSrOplDays}}) {
        // Named captures: a structured binding cannot be captured implicitly by every compiler.
        connect(edit, &TTuz_edit_number::OnChange, this, [=, this, edit = edit, label = label] {
            std::string word;
            const std::optional<double> days = EditValue(edit);
            // The word for "days" depends on the number, so it is chosen anew at each change. An
            // edit that does not read counts as 0, and a fraction is cut off.
            DayWordEnding(days ? static_cast<std::int64_t>(*days) : 0, word);
            label->setText(Q(word));
            termsChange(edit, edit->text());
        });
    }
}

void Tfor_ZavForm1::CreateForm() {
    TTCBaseForm::CreateForm();
    setWindowTitle(QString::fromUtf8(kCaption));
    // After the base has cleared the colours, the form's own defaults.
    connect(acSetDefFormColors, &QAction::triggered, this, [this] { DefaultZavColors(FormColors); });
    // The test covers a refresh that arrives before CreateOperGroup has made the label.
    connect(acRefreshControls, &QAction::triggered, this, [this] {
        if (L_TipOp) ShowTipOp();
    });
    // The actions come first, because the tool bar and the client group hand them to their buttons
    // as default actions.
    CreateActions();
    CreateToolBar();
    CreateShareGroup();
    CreateClientGroup();
    CreateOperGroup();
    CreateAmountsGroup();
    CreateTermsGroup();

    ED_Prim = new QLineEdit;
    ED_Prim->setObjectName("ED_Prim");
    lblBrocerTrader = Label("", "lblBrocerTrader");
    meShareTotalResult = new QPlainTextEdit;
    meShareTotalResult->setObjectName("meShareTotalResult");
    meShareTotalResult->setReadOnly(true);
    meShareTotalResult->setFixedHeight(meShareTotalResult->fontMetrics().lineSpacing() * 6 + 12);
    // Mouse events of a text edit go to its viewport, so the filter must be installed there and
    // not on the edit itself. A press on the totals computes them again.
    meShareTotalResult->viewport()->installEventFilter(this);
    lblNomIzm = Label("", "lblNomIzm");
    text_record_Status = Label("", "text_record_Status");
    auto* status = new QStatusBar;
    status->setObjectName("StatusBar1");
    status->setSizeGripEnabled(false);
    status->addWidget(text_record_Status, 1);
    status->addWidget(lblNomIzm);

    auto* layout = new QVBoxLayout(this);
    // The status line stands as far from the bottom edge as the fields from the side edges.
    layout->setContentsMargins(4, 0, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(ToolBar1);
    layout->addWidget(gbShare);
    layout->addWidget(gbClient);
    auto* middle = new QHBoxLayout;
    middle->addWidget(gbOper, 1);
    middle->addWidget(gbAmounts, 1);
    layout->addLayout(middle);
    layout->addWidget(gbTerms);
    auto* primRow = new QHBoxLayout;
    primRow->addWidget(Label("Примечание"));
    primRow->addWidget(ED_Prim, 1);
    layout->addLayout(primRow);
    layout->addWidget(meShareTotalResult);
    layout->addWidget(lblBrocerTrader);
    layout->addWidget(status);

    // textEdited reports typing only. The setText of LoadZav therefore does not count as a change
    // by the trader.
    connect(ED_Prim, &QLineEdit::textEdited, this, [this] { ParamChange(); });

    // Key rules of the edits.
    const auto textKey = [this](QChar& key) { ZavTextKeyPress(key, MsgQuotes, MsgQuoteOpen, MsgQuoteClose); };
    // The handler reads MsgQuotes and the two quote characters at each key press, so the values
    // that FormCreate sets later take effect.
    SetKeyPressHandler(ED_Prim, textKey);
    SetKeyPressHandler(meCDop, [this, textKey](QChar& key) {
        textKey(key);
        // The extra terms hold 800 characters at most.
        if (!key.isNull() && key != QChar('\b') && meCDop->toPlainText().size() >= 800 &&
            !meCDop->textCursor().hasSelection())
            key = QChar();
    });
    for (TTuz_edit_number* e : {edClientNum, edKolich, edCSrPos, edCSrOpl})
        e->SetOnKeyPress([e](QChar& key) {
            if (key == QChar('\r')) return;
            KeyPressDigitsOnly(key);
            if (key.isNull() || key == QChar('\b')) return;
            // The limit applies to the text as it would be after the key, and counts digits alone.
            // With the client number's length of 8 a ninth digit is dropped; a length of 0 sets no
            // limit.
            const std::string after = TextAfterKeyPress(e, key);
            int digits = 0;
            for (char c : after) digits += c >= '0' && c <= '9';
            if (e->t_len() > 0 && digits > e->t_len()) key = QChar();
        });
    for (TTuz_edit_number* e : {edSummRUR, edSummUSD, edSummObrat})
        e->SetOnKeyPress([](QChar& key) {
            if (key != QChar('\r')) KeyPressFloatOnly(key);
        });
    SetKeyPressHandler(cbAcc, [this](QChar& key) { ComboKeyPressDigits(cbAcc, key, true); });
    SetKeyPressHandler(cbClientPrefix, [this](QChar& key) { ComboIncrementalSearch(cbClientPrefix, key, true, true); });
}

// The terms are read through a cursor of the form's own, in the lists' order of display when the
// table has one: ordering the stored table itself would reorder it under every other reader.
void Tfor_ZavForm1::BindTermsLists() {
    auto table = FindTradeTable("sys_tab_spis30", false);
    if (table && TableReady(table.get())) {
        try {
            auto cursor = std::make_unique<TClientDataSet>();
            cursor->CloneCursor(*table->get_dataset(), true);
            if (cursor->FindField("dop")) cursor->SetIndexFieldNames("spis;dop;kod");
            // Positioned in its new order before the boxes read it row by row: unpositioned, the
            // first reading missed the lists' first entries.
            cursor->First();
            // Stored last, so an exception in the steps above leaves spis_ empty and the boxes are
            // not given a half-prepared cursor.
            spis_ = std::move(cursor);
        } catch (const std::exception& e) {
            // Without the order the lists still show their terms.
            WriteLog(1, 1, std::string("Tfor_ZavForm1.BindTermsLists: ") + e.what(), "error");
        }
    }
    for (auto [box, list] : {std::pair{cbCStPos, "CSTP"}, std::pair{cbCStOpl, "CSTO"}}) {
        box->SetSpis(list);
        box->SetSpisDataSet(spis_.get());
        // A first value; LoadZav replaces it with the terms of the order it shows.
        box->SetValue("01");
    }
}

void Tfor_ZavForm1::FillBrocer2() {
    cbBrocer2->clear();
    cbBrocer22->clear();
    // Must stay the first entry: LoadZav falls back to index 0 when it cannot find an order's
    // counterparty, and ApplyAuctionLocks looks for "*" by its text.
    cbBrocer2->addItem("*");
    if (TdatmodTorgClient* module = DataModule(); module && module->cdsBrocerList.Active()) {
        TClientDataSet& list = module->cdsBrocerList;
        // The list belongs to the data module and is shared. The loop moves its cursor, so the
        // position is saved and put back.
        const TBookmark mark = list.GetBookmark();
        for (list.First(); !list.Eof(); list.Next()) cbBrocer2->addItem(Q(list.FieldByName("brocer").AsString()));
        list.GotoBookmark(mark);
    }
}

void Tfor_ZavForm1::FormCreate() {
    // Kept because LoadZav replaces the title with the order's number and state; FormClose
    // restores this one.
    caption_ = S(windowTitle());
    // The decimal separator stays the program's (foundation/FormatSettings.h): nothing here
    // changes a process-wide setting.
    BindTermsLists();
    std::string system = cur_torg_system_get();
    MsgQuotes = torg_message_quotes(system, MsgQuoteOpen, MsgQuoteClose);
    edSummRUR->SetFormat(ted_Float, 15, 2);
    edSummObrat->SetFormat(ted_Float, 15, 2);
    edSummUSD->SetFormat(ted_Float, 15, PriceDigitsRub(2));
    edKolich->SetFormat(ted_Float, 15, 4);
    ED_Prim->setMaxLength(32767);
    ED_Prim->setToolTip(QString::fromUtf8("Размер данных не ограничен"));
    FillBrocer2();
    pnBrocer2->setCurrentWidget(cbBrocer2);
    pcShare->setCurrentWidget(tsEmpty);
    for (QLineEdit* e : {edShareName, edShareMnem, edShareRegion, edShareBasis, edShareStandard, edShareSession,
                         edShareCen, edShareLot, edObjName, edObjMnem, edObjSession, edObjCen})
        SetShareField(e, kNotChosen);
    btShareStandard->setVisible(false);
    BrClientPrefixFill(cbClientPrefix);
    BrClientComboDefault(cbClientPrefix, edClientNum);
    // From here on Zav is not null. ZavFormShow, LoadZav and ShowZavForm dereference it without a
    // test, so they must not run before this line.
    Zav = std::make_unique<TWOXZav>();
    ZavPresetsInit(Presets);
    // New bounds of the instrument shown: its fields again.
    bounds_ = SubscribeShareBounds(
        [this](TTorgChar session, const std::string& share) { ZavFormShareChanged(this, session, share); });
    // The redraw of the order forms after the view settings changed: amounts, labels and
    // colours again. A second registration replaces the first.
    RegisterRedrawStep(TRedrawStepOrder::ZavForm1, [](QWidget* form) {
        // The step is registered for the whole program and can outlast this form, so it captures
        // none and works on the form it is handed. The cast and the Zav test pass over other
        // windows and unfinished order forms.
        if (auto* zav = qobject_cast<Tfor_ZavForm1*>(form); zav && zav->Zav) {
            zav->FillZavShare();
            zav->RecalcTotal();
            zav->UpdateControls();
        }
    });
    TTCBaseForm::FormCreate();
}

void Tfor_ZavForm1::InitFields() {
    TTCBaseForm::InitFields();
    // Set after the base's part, so these defaults win over colours the base may have put there.
    DefaultZavColors(FormColors);
}

void Tfor_ZavForm1::FormClose() {
    TTCBaseForm::FormClose();
    setWindowTitle(Q(caption_));
}

void Tfor_ZavForm1::FormDestroy() {
    ShareData.reset();
    // The boxes hold a plain pointer to the cursor that spis_ owns, so they must let go of it
    // before it is destroyed.
    for (TmxSpisComboBox* box : {cbCStPos, cbCStOpl}) box->SetSpisDataSet(nullptr);
    spis_.reset();
    TTCBaseForm::FormDestroy();
}

LResult Tfor_ZavForm1::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    // The message TuEditExit posted. A second-currency price is first turned back into the main
    // price; the other amounts go straight to the step check and the totals.
    if (msg == WM_APP_ZAV_EDIT_EXIT) {
        if (wParam == exitSecondCurrency)
            SummUSD_Exit();
        else
            SummRUR_Exit();
        return 0;
    }
    if (msg == WM_APP_APPLY_FORM_SETTINGS) {
        // The base applies the stored settings first, so ShowTipOp paints with the colours just
        // loaded.
        const LResult r = TTCBaseForm::HandleMessage(msg, wParam, lParam);
        ShowTipOp();
        return r;
    }
    return TTCBaseForm::HandleMessage(msg, wParam, lParam);
}

bool Tfor_ZavForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == L_TipOp && event->type() == QEvent::MouseButtonDblClick) {
        SetTipop->trigger();
        return true;
    }
    if (meShareTotalResult && watched == meShareTotalResult->viewport() && event->type() == QEvent::MouseButtonPress) {
        RecalcTotal();
        // The press is passed on, so text in the totals can still be selected and copied.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<TTuz_edit_number*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool amount = edit == edKolich || edit == edSummRUR || edit == edSummUSD || edit == edSummObrat;
        // Keys of the numeric pad are let through: its plus and minus belong to the IncKolich and
        // IncSumm family of shortcuts.
        if (amount && !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::KeypadModifier)) {
            const bool up = key == Qt::Key_PageUp || key == Qt::Key_Up;
            const bool down = key == Qt::Key_PageDown || key == Qt::Key_Down;
            if (up || down) {
                if (edit == edKolich)
                    udKolichClick(up);
                else if (edit == edSummObrat)
                    udSummObratClick(up);
                else if (edit == edSummUSD)
                    udSummUSDClick(up);
                else
                    udSummRURClick(up);
                // Consumed, so the key does not also move the cursor inside the edit.
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Enter starts the same computation as leaving the edit, so the totals can be
                // brought up to date without moving on.
                TuEditExit(edit);
                return true;
            }
        }
    }
    return TTCBaseForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Modes and controls

void Tfor_ZavForm1::SetEditMode(char mode) {
    EditMode = mode;
    text_record_Status->setText(Q(tuz_EditModeName(mode)));
    // Outside a load a cleared text reaches cbAccChange, which sets the order's account to 0.
    // Within ZavFormShow Loading is set, so the order keeps its account and FillAccounts shows it
    // again.
    if (mode == 'i') cbAcc->setEditText("");
}

TZavUnits Tfor_ZavForm1::Units() const {
    // Built anew at each call, so a change of the instrument, of the per-lot setting or of the
    // multiplier takes effect with the next conversion and nothing has to be invalidated.
    return ZavUnitsOf(ShareData.get(), TorgClientParams.summshowlot, cen_value());
}

std::optional<double> Tfor_ZavForm1::EditValue(TTuz_edit_number* edit) const {
    try {
        // An edit whose text is not a number throws. Callers get an empty value instead and choose
        // their own fallback: the order's value when amounts are read, 0 when an arrow is pressed.
        return edit->GetAsFloat();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The value with the edit's decimals and the program's separator (the edit's own float text is
// the toolkit's exponent form).
void Tfor_ZavForm1::SetEditValue(TTuz_edit_number* edit, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::max(0, edit->t_dec()), value);
    std::string shown = text;
    // snprintf's point becomes the program's separator: with two decimals and a comma, 12.5 is
    // shown as 12,50.
    if (const std::size_t point = shown.find('.'); point != std::string::npos) shown[point] = FormatDecimalSeparator();
    edit->setText(Q(shown));
}

std::string Tfor_ZavForm1::ClientCode() const {
    std::string code;
    // Empty unless BrClientFormat fills it. WriteZav takes an empty code as a missing client and
    // sends nothing.
    BrClientFormat(S(cbClientPrefix->currentText()), S(edClientNum->text()).c_str(), code);
    return code;
}

void Tfor_ZavForm1::ShowTipOp() {
    const bool sale = rbSale->isChecked();
    const TColor color = FormColors[sale ? clSale : clBuy];
    L_TipOp->setText(QString::fromUtf8(sale ? "ПРОДАТЬ" : "КУПИТЬ"));
    QPalette palette = pnTipOp->palette();
    // The colour is stored as $BBGGRR, red in the lowest byte, so 0x008000 gives QColor(0, 128,
    // 0).
    const QColor qcolor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    palette.setColor(QPalette::Window, qcolor);
    palette.setColor(QPalette::WindowText, Qt::white);
    pnTipOp->setPalette(palette);
    L_TipOp->setPalette(palette);
}

void Tfor_ZavForm1::ShowClient() {
    std::string prefix, number;
    int digits = 0;
    const std::string& code = Zav->subclient;
    if (BrClientParseEx(code, prefix, number, digits)) {
        const int index = cbClientPrefix->findText(Q(prefix), Qt::MatchFixedString);
        if (index >= 0) BrClientSelect(index, cbClientPrefix, edClientNum);
        // Set after the prefix, so the order's number is what remains in the edit whatever the
        // selection of the prefix does to it. A prefix that is not in the list leaves the
        // selection as it was.
        edClientNum->setText(Q(number));
    } else {
        edClientNum->setText("");
    }
    std::string name;
    if (TdatmodTorgClient* module = DataModule(); module && !code.empty()) module->GetClientName(code, name);
    edClientName->setText(Q(name));
    edClientName->setCursorPosition(0);
}

void Tfor_ZavForm1::FillAccounts() {
    // Without the block, refilling would call cbAccChange outside a load and replace Zav->account
    // with whatever text the box holds meanwhile, before the next lines show it.
    const QSignalBlocker block(cbAcc);
    AccountComboFill(cbAcc, TAccountKind::Any, false, false);
    cbAcc->setEditText(Zav->account > 0 ? QString::number(Zav->account) : QString());
    // Accounts can be chosen only when the user has some of his own and the instrument has a
    // class; UpdateControls enables the account controls by this flag.
    AccSwitch = AccountOwnCount() > 0 && ShareData && ShareData->klas != 0;
}

void Tfor_ZavForm1::UpdateControls() {
    const bool editable = Zav && !FinalState(Zav->state) && ShareData != nullptr;
    // Choosing an instrument asks only for an order that is not final, because it must be possible
    // before there is an instrument. The rest of the form needs ShareData as well.
    bt_Share->setEnabled(Zav && !FinalState(Zav->state));
    SetShare->setEnabled(bt_Share->isEnabled());
    for (QWidget* w : {static_cast<QWidget*>(gbClient), static_cast<QWidget*>(gbOper), static_cast<QWidget*>(gbAmounts),
                       static_cast<QWidget*>(gbTerms), static_cast<QWidget*>(ED_Prim)})
        w->setEnabled(editable);
    const bool object = ShareData && ShareData->is_object;
    // A trading object's quantity is fixed at 1, so its quantity edit stays locked even when the
    // order can be edited.
    edKolich->setEnabled(editable && !object);
    udKolich->setEnabled(editable && !object);
    const bool acc = editable && AccSwitch;
    for (QWidget* w : {static_cast<QWidget*>(cbAcc), static_cast<QWidget*>(lblAcc)}) w->setEnabled(acc);
    acSelectAcc->setEnabled(acc && static_cast<bool>(OrderSlots().ShowAccList));
    acSelectDepo->setEnabled(editable && HasTableWindowMaker("dep_tab_client_br"));
    // In mode 'b' nothing has changed since the order was stored, so there is nothing to write.
    // WriteRunning keeps the button disabled if controls are refreshed while a write is waiting in
    // one of its boxes.
    ZavWrite->setEnabled(editable && EditMode != 'b' && !WriteRunning);
    ZavAdd->setEnabled(!WriteRunning);
    // Needs new-order mode with an order number still held in Zav: that number names the order to
    // be copied.
    ZavCopy->setEnabled(EditMode == 'i' && Zav && !Zav->zav.empty() && !WriteRunning);
    SetTipop->setEnabled(editable);
    ShowTipOp();
    SetNodrobBox();
    // Runs after the general enabling above, because in an auction it has to take back part of it.
    // The actions' own updates follow last.
    ZavFormUpdateControls(this);
    UpdateAllActions(this);
}

void Tfor_ZavForm1::SetNodrobBox() {
    const QSignalBlocker block(CB_nodrob_zav);
    const bool editable = Zav && !FinalState(Zav->state) && ShareData;
    if (!ShareData) {
        CB_nodrob_zav->setChecked(false);
        CB_nodrob_zav->setEnabled(false);
        return;
    }
    const bool sale = rbSale->isChecked();
    // The instrument decides per direction. If it forces indivisible sales only and allows
    // editing, switching to a purchase frees the box and brings back the trader's own choice from
    // Zav->nodrob_zav. An instrument that neither forces nor allows it shows the box unchecked and
    // locked.
    if ((sale && ShareData->nodrob_sale) || (!sale && ShareData->nodrob_buy)) {
        CB_nodrob_zav->setChecked(true);
        CB_nodrob_zav->setEnabled(false);
    } else if (ShareData->nodrob_edit) {
        CB_nodrob_zav->setChecked(Zav->nodrob_zav);
        CB_nodrob_zav->setEnabled(editable);
    } else {
        CB_nodrob_zav->setChecked(false);
        CB_nodrob_zav->setEnabled(false);
    }
}

void Tfor_ZavForm1::ParamChange() {
    // Changes made while loading or before the window is visible are not the trader's. Without
    // this test, filling the controls from a stored order would switch it to 'e' and enable Write.
    if (Loading || !isVisible()) return;
    // The trader's first change to a stored order turns 'b' into 'e', and UpdateControls below
    // then enables Write.
    if (EditMode == 'b' && Zav && !FinalState(Zav->state) && Zav->state != 'N') SetEditMode('e');
    ShowTipOp();
    SetNodrobBox();
    std::string name;
    if (TdatmodTorgClient* module = DataModule()) {
        const std::string code = ClientCode();
        if (!code.empty()) module->GetClientName(code, name);
    }
    edClientName->setText(Q(name));
    // In an auction the page that LoadZav chose from the order's type stays.
    if (!ZavFormIsAuction(this)) pnBrocer2->setCurrentWidget(cbAddr->isChecked() ? cbBrocer2 : cbBrocer22);
    ShowShareStandard();
    UpdateControls();
}

void Tfor_ZavForm1::cbAccChange() {
    if (!Zav || Loading) return;
    bool ok = false;
    const int account = cbAcc->currentText().trimmed().toInt(&ok);
    // Text that is not a whole number, an empty one included, means no account and is stored as 0.
    Zav->account = ok ? account : 0;
}

void Tfor_ZavForm1::cbDepoChange() { ParamChange(); }

void Tfor_ZavForm1::acSelectDepoExecute() {
    std::string client;
    if (!SelectClient(client)) return;
    if (client != Zav->subclient && EditMode == 'b') SetEditMode('e');
    Zav->subclient = client;
    ShowClient();
    ParamChange();
}

void Tfor_ZavForm1::acDefAccountExecute() {
    if (Zav->defaultAccount > 0) cbAcc->setEditText(QString::number(Zav->defaultAccount));
}

void Tfor_ZavForm1::SetAccount(std::int32_t account) {
    // The check comes before the box is touched, so a refused account leaves the order with the
    // one it had.
    if (!AccountIsActive(account) || !AccountCheckKind(account, false)) {
        char text[160];
        std::snprintf(text, sizeof text, "Некорректные параметры выбранного счёта\r\nКлир. счёт: <%d> (не найден)",
                      account);
        ShowMessageAndLog(text, "Ошибка", MB_OK | MB_ICONERROR, true);
        return;
    }
    cbAcc->setEditText(QString::number(account));
    ParamChange();
}

void Tfor_ZavForm1::Navigator1_1Click() {
    TClientDataSet* ds = dsZav->DataSet();
    if (ds == nullptr || !ds->Active() || ds->IsEmpty()) return;
    // Only the number is taken from the row the navigator moved to. ZavFormShow reads the order
    // itself from tor_tab_zav and, if it can still be changed, leaves it in mode 'b'.
    Zav->zav = ds->FieldByName("zav").AsString();
    SetEditMode('b');
    ZavFormShow(this, ' ');
}

// ---------------------------------------------------------------------------------------------
// Amounts

void Tfor_ZavForm1::SetPriceDigits() {
    const TZavUnits u = Units();
    const int digits = ZavPriceDigits(u);
    edSummRUR->SetFormat(ted_Float, 15, digits);
    edSummObrat->SetFormat(ted_Float, 15, digits);
    edSummUSD->SetFormat(ted_Float, 15, PriceDigitsRub(digits));
    // Quantities are whole lots unless the instrument counts in fractions of a lot (flot); without
    // an instrument four decimals are kept.
    edKolich->SetFormat(ted_Float, 15, u.hasShare && !u.flot ? 0 : 4);
}

bool Tfor_ZavForm1::ExchangeAmounts(char mode) {
    // Mode 'S' writes the order into the edits; 'G' reads the edits into the order. False means
    // that a warning was shown and neither side was changed, so callers stop there.
    const TZavUnits u = Units();
    if (u.hasShare && u.lot.raw <= 0) {
        Warn("Неверна величина лота для товара");
        return false;
    }
    if (mode == 'S') {
        SetEditValue(edKolich, ZavShownKolich(u, Zav->kolich));
        SetEditValue(edSummRUR, ZavShownSumm(u, Zav->summ));
        SetEditValue(edSummObrat, ZavShownSumm(u, Zav->summ_obr));
        ShowSecondCurrency();
        return true;
    }
    // An edit that does not read gets the order's value back; one that still shows the order's
    // value as its decimals allow leaves the value whole (12 units shown as 0 lots stay 12).
    const auto unchanged = [](TTuz_edit_number* edit, double typed, double current) {
        // With two decimals unit is 0.01. An order price of 10.254 is shown as 10.25; reading
        // 10.25 back differs from the rounded value by less than 0.005, so the order keeps 10.254.
        // A typed 10.26 differs by 0.01 and is taken.
        const double unit = std::pow(10.0, -std::max(0, edit->t_dec()));
        return std::fabs(typed - std::round(current / unit) * unit) < unit / 2;
    };
    const std::optional<double> lots = EditValue(edKolich);
    const std::optional<Currency> kolich = lots ? ZavKolichFromShown(u, *lots) : std::nullopt;
    if (u.isObject)
        Zav->kolich = Currency::FromInt(1);
    else if (kolich && !unchanged(edKolich, *lots, ZavShownKolich(u, Zav->kolich)))
        Zav->kolich = *kolich;
    const std::optional<double> price = EditValue(edSummRUR);
    if (const std::optional<Currency> summ = price ? ZavSummFromShown(u, *price) : std::nullopt;
        summ && !unchanged(edSummRUR, *price, ZavShownSumm(u, Zav->summ)))
        Zav->summ = *summ;
    const std::optional<double> reverse = EditValue(edSummObrat);
    if (const std::optional<Currency> obr = reverse ? ZavSummFromShown(u, *reverse) : std::nullopt;
        obr && !unchanged(edSummObrat, *reverse, ZavShownSumm(u, Zav->summ_obr)))
        Zav->summ_obr = *obr;
    // The quantity is also shown again when the typed lots read well but leave the currency range,
    // and for a trading object, so the edit does not go on showing a value the order did not take.
    if (!lots || !kolich || u.isObject) SetEditValue(edKolich, ZavShownKolich(u, Zav->kolich));
    if (!price) SetEditValue(edSummRUR, ZavShownSumm(u, Zav->summ));
    if (!reverse) SetEditValue(edSummObrat, ZavShownSumm(u, Zav->summ_obr));
    return true;
}

void Tfor_ZavForm1::ShowSecondCurrency() {
    if (!ShareData) {
        edSummUSD->setText("");
        return;
    }
    // Derived from the main price, which leads: at a rate of 0.5 a price of 100 shows as 50. If
    // the main price does not read, the second edit is left as it is.
    if (const std::optional<double> price = EditValue(edSummRUR)) SetEditValue(edSummUSD, *price * CurrencyRate);
}

void Tfor_ZavForm1::RecalcTotal() {
    // The edits are read first, so the totals belong to what the form shows. When that fails the
    // former totals stay.
    if (!Zav || !ExchangeAmounts('G')) return;
    ShowSecondCurrency();
    // Both factors are in internal units, so the per-lot setting and the price multiplier do not
    // affect the contract's price. The product is then rounded to 1/10000.
    const double contract = Zav->kolich.ToDouble() * Zav->summ.ToDouble();
    const std::int64_t contractRaw = std::llround(contract * Currency::kScale);
    std::string text = "Цена контракта: " + money_to_str_kind('1', false, contractRaw) + "\r\n";
    if (ShareData) {
        text += "Валюта: " + ShareData->valut + "\r\n";
        const char klas = ShareData->klas;
        const QString tip = Q(ShareData->sha_tip).toLower();
        if ((klas == 'o' || klas == 'p' || klas == 't') &&
            (tip == QString::fromUtf8("псс") || tip == QString::fromUtf8("дсс") || tip == QString::fromUtf8("товар"))) {
            // The rate is a fraction. For a price that includes the tax, the share is contract *
            // rate / (rate + 1): 120 at a rate of 0.2 contains 20, and the rate is shown as 20%.
            const double rate = ShareData->NDS;
            if (ShareData->NDS_zinc)
                text += "В том числе НДС: " +
                        money_to_str_kind('1', false, std::llround(contract * rate / (rate + 1) * Currency::kScale)) +
                        "\r\n";
            text += "Ставка НДС: " + WholeNumberText(rate * 100) + "%\r\n";
        }
        if (!ShareData->is_object) text += "Колич.: " + WholeNumberText(Zav->kolich) + " ед. изм.";
    }
    meShareTotalResult->setPlainText(Q(text));
    meShareTotalResult->setToolTip(Q(text));
    Zav->rsumm = Zav->summ;
}

bool Tfor_ZavForm1::CheckPriceStep(std::string& message) {
    message.clear();
    if (!ExchangeAmounts('G')) return false;
    Currency corrected;
    if (ZavPriceOnStep(Units(), Zav->summ, corrected)) return true;
    message = std::string(kStepMessage) + "\r\n\r\nВаша цена: " + money_to_str_kind('2', false, Zav->summ.raw) +
              ", корректируется на: " + money_to_str_kind('2', false, corrected.raw);
    // The correction must reach the order and the edit before RecalcTotal, which reads the edit
    // again; with the old text still there it would bring the price off the step back into the
    // order.
    Zav->summ = corrected;
    SetEditValue(edSummRUR, ZavShownSumm(Units(), corrected));
    RecalcTotal();
    return false;
}

void Tfor_ZavForm1::TuEditExit(QWidget* edit) {
    if (edit != edKolich && edit != edSummRUR && edit != edSummObrat && edit != edSummUSD) return;
    // Posted, so that the computation runs after the focus has moved on.
    PostMessage(Handle(), WM_APP_ZAV_EDIT_EXIT, edit == edSummUSD ? exitSecondCurrency : exitAmount, 0);
}

void Tfor_ZavForm1::SummRUR_Exit() {
    if (!Zav) return;
    if (ShareData) {
        std::string message;
        if (!CheckPriceStep(message)) {
            // For a price off the step, CheckPriceStep has already corrected the order, the edit
            // and the totals. What remains is to return the trader to the price and say what
            // changed, so RecalcTotal is not called again.
            edSummRUR->setFocus();
            Warn(message, kStepCaption);
            return;
        }
    }
    RecalcTotal();
}

void Tfor_ZavForm1::SummUSD_Exit() {
    // The step applies to the main price, so the second-currency value is converted first and
    // takes the same check. The totals then derive this edit anew: at a rate of 3 and two decimals
    // a typed 10 gives 3.33 and comes back as 9.99.
    if (const std::optional<double> usd = EditValue(edSummUSD); usd && CurrencyRate != 0)
        SetEditValue(edSummRUR, *usd / CurrencyRate);
    SummRUR_Exit();
}

void Tfor_ZavForm1::StepKolich(bool up) {
    if (!Zav || (ShareData && ShareData->is_object)) return;
    // An unreadable quantity counts as 0. Stepping down stops at zero, so half a lot becomes none.
    double lots = EditValue(edKolich).value_or(0);
    lots = up ? lots + 1 : std::max(0.0, lots - 1);
    SetEditValue(edKolich, lots);
    RecalcTotal();
}

void Tfor_ZavForm1::StepSumm(TTuz_edit_number* edit, bool up) {
    if (!Zav) return;
    // A good's quantity is read (and shown again) first.
    if (!ShareData || !ShareData->is_object) ExchangeAmounts('G');
    double step = ZavShownPriceStep(Units());
    // The step is known in the main price, so it is scaled for the second currency: a step of 1 at
    // a rate of 0.5 moves this edit by 0.5 and the main price by 1.
    if (edit == edSummUSD) step *= CurrencyRate;
    const double value = EditValue(edit).value_or(0);
    const double next = up ? value + step : value - step;
    // A step that would go below zero is ignored, not cut to zero, which keeps the price from
    // landing off its step.
    if (next < 0) return;
    SetEditValue(edit, next);
    // The main price has to follow before RecalcTotal, because that derives the second-currency
    // edit from it and would otherwise undo the arrow press.
    if (edit == edSummUSD && CurrencyRate != 0) SetEditValue(edSummRUR, next / CurrencyRate);
    RecalcTotal();
}

void Tfor_ZavForm1::udKolichClick(bool up) { StepKolich(up); }
void Tfor_ZavForm1::udSummRURClick(bool up) { StepSumm(edSummRUR, up); }
void Tfor_ZavForm1::udSummUSDClick(bool up) { StepSumm(edSummUSD, up); }
void Tfor_ZavForm1::udSummObratClick(bool up) { StepSumm(edSummObrat, up); }

// ---------------------------------------------------------------------------------------------
// Instrument

void Tfor_ZavForm1::ShowShareStandard() {
    if (!ShareData) return;
    std::string text = ShareObjDescr(ShareData->session, ShareData->share);
    if (ShareData->slot) {
        // The price edit is read without being written back while it has the focus.
        const std::optional<double> shown = EditValue(edSummRUR);
        const TZavUnits u = Units();
        // A typed value that does not read or does not convert falls back to the order's price, so
        // the text can be built at any moment of typing.
        Currency price = shown ? ZavSummFromShown(u, *shown).value_or(Zav->summ) : Zav->summ;
        Currency onStep;
        // The structure is worked out for the price on its step. The order and the edit are not
        // corrected here; that waits until the price edit is left.
        ZavPriceOnStep(u, price, onStep);
        std::string lots;
        FormatLotQuantity(ShareData->session, ShareData->share, true,
                          std::llround(onStep.ToDouble() / u.multiplier * Currency::kScale), lots);
        text += "\r\n\r\nСтруктура сложного лота\r\n" + lots;
    }
    SetShareField(edShareStandard, text);
    // A text of several lines cannot be read in the one-line field, so the button that opens it is
    // shown then.
    btShareStandard->setVisible(text.find('\n') != std::string::npos || text.find('\r') != std::string::npos);
    edShareStandard->setToolTip(Q(text));
}

void Tfor_ZavForm1::FillZavShare() {
    if (!ShareData) {
        for (QLineEdit* e : {edShareName, edShareMnem, edShareRegion, edShareBasis, edShareStandard, edShareSession,
                             edShareCen, edShareLot, edObjName, edObjMnem, edObjSession, edObjCen})
            SetShareField(e, kNotChosen);
        btShareStandard->setVisible(false);
        pcShare->setCurrentWidget(tsEmpty);
        return;
    }
    const TShareData& sd = *ShareData;
    const TZavUnits u = Units();
    TShareDescr descr;
    ShareDescr(sd.session, sd.share, false, descr);
    std::string name = sd.name;
    if (!descr.upack.empty()) name += ", " + descr.upack;
    std::string session = sd.session.str();
    // For an auction with a known period the session field shows both, for example A/1.
    if (const char status = ZavFormAucStatus(this); status != 0 && ZavFormIsAuction(this))
        session += "/" + std::string(1, status);
    char hint[256];
    // Bounds and step are given in the units of the price edits, so the trader can compare them
    // with what he types. A bound or step that is not set appears as X.
    std::snprintf(hint, sizeof hint, "мин: %s\r\nмакс: %s\r\nшаг: %s", BoundText(sd.min_sum, u).c_str(),
                  BoundText(sd.max_sum, u).c_str(),
                  ZavStepRaw(u) > 0 ? BoundText(Currency::FromRaw(ZavStepRaw(u)), u).c_str() : "X");
    // The instrument's own price text comes first. Without one the range is built from the bounds,
    // and a missing lower bound gives, for example, "X - 120.00".
    std::string cen = descr.cen.empty() ? BoundText(sd.min_sum, u) + " - " + BoundText(sd.max_sum, u) : descr.cen;
    const std::string lot = WholeNumberText(sd.lot) + " " + descr.unit;
    if (sd.is_object) {
        SetShareField(edObjName, name);
        SetShareField(edObjMnem, sd.mnem);
        SetShareField(edObjSession, session);
        SetShareField(edObjCen, cen);
        edObjCen->setToolTip(QString::fromUtf8(hint));
    } else {
        SetShareField(edShareName, name);
        SetShareField(edShareMnem, sd.mnem);
        SetShareField(edShareRegion, descr.region);
        SetShareField(edShareBasis, descr.basis);
        SetShareField(edShareSession, session);
        SetShareField(edShareCen, cen);
        edShareCen->setToolTip(QString::fromUtf8(hint));
        SetShareField(edShareLot, lot);
        ShowShareStandard();
    }
    lblShareCen->setText(QString::fromUtf8(u.perLot ? "Цена лота" : "Цена"));
    lblKolich->setText(QString::fromUtf8(sd.is_object ? "Количество" : "Колич. лотов"));
    lblSummRUR->setText(QString::fromUtf8(u.perLot ? "Цена за лот" : "Цена"));
    // The rate belongs to the instrument, so it is found again with each refresh of these fields;
    // this also renews the second currency's label and its edit.
    ZavFormCurrencyRate(this);
}

void Tfor_ZavForm1::ApplyAuctionLocks() {
    if (!ZavFormIsAuction(this)) return;
    const bool customerSells = RazdelTorg == 'u';
    // In section 'u' the customer sells, in the other he buys. The customer's own form (BrEmit)
    // takes his side and other participants the opposite one, so in 'u' a participant's order is a
    // purchase.
    const bool sale = BrEmit ? customerSells : !customerSells;
    (sale ? rbSale : rbBuy)->setChecked(true);
    z_tipop->setEnabled(false);
    cbBrocer2->setEnabled(false);
    const char status = ZavFormAucStatus(this);
    // The customer sees "*" in period '1', otherwise the order's counterparty is shown. A name
    // that is not in the list leaves the selection alone.
    const std::string shown = BrEmit && status == '1' ? "*" : Zav->brocer2;
    const int index = cbBrocer2->findText(Q(shown));
    if (index >= 0) cbBrocer2->setCurrentIndex(index);
    for (QWidget* w :
         {static_cast<QWidget*>(cbLocked), static_cast<QWidget*>(cbAddr), static_cast<QWidget*>(cbBrocer22)})
        w->setEnabled(false);
    // Outside a load a change of this box would run ParamChange, then UpdateControls, and so come
    // back into this routine.
    const QSignalBlocker block(cbAddr);
    cbAddr->setChecked(ShareData->addr_zav && ShareData->auc_mode == '6');
    ShowTipOp();
}

// ---------------------------------------------------------------------------------------------
// Loading and showing

void Tfor_ZavForm1::LoadZav() {
    // The former value is restored at the end instead of false, because ZavFormShow calls this
    // with Loading already set and still has work to do afterwards, while bt_ShareClick calls it
    // without.
    const bool wasLoading = Loading;
    Loading = true;
    const bool hasShare = ShareData != nullptr;
    for (QWidget* w : {static_cast<QWidget*>(gbOper), static_cast<QWidget*>(gbAmounts), static_cast<QWidget*>(gbTerms),
                       static_cast<QWidget*>(lblBrocerTrader), static_cast<QWidget*>(ED_Prim)})
        w->setVisible(hasShare);
    pnBrocer2->setCurrentWidget(Zav->tip_dop == '6' ? cbBrocer2 : cbBrocer22);
    // A non-customer's auction order takes the customer's terms.
    TZavPresets customer;
    const bool auction = ZavFormIsAuction(this) && !BrEmit;
    // The terms are taken only when exactly one customer order is found; otherwise the order keeps
    // its own.
    if (auction && GetAucBremitZav(this, customer)) {
        Zav->tip_dop = customer.tip_dop;
        TakeTerms(*Zav, customer);
        Zav->lots = customer.lots;
    }
    char trader[160];
    std::snprintf(trader, sizeof trader, "Трейдер: %s - %d", Zav->brocer.c_str(), Zav->trader);
    lblBrocerTrader->setText(Q(trader));
    if (Zav->state == 'W') {
        setWindowTitle(QString::fromUtf8("Новая заявка"));
    } else {
        std::string stateText;
        TdatmodTorgClient::ZavStateText(std::string(1, Zav->state), stateText);
        setWindowTitle(Q(Zav->zav + " : " + stateText));
    }
    {
        const QSignalBlocker b1(cbLocked), b2(cbAddr), b3(cbBrocer2);
        cbLocked->setChecked(Zav->state == '2');
        cbAddr->setChecked(ShareData && ShareData->addr_zav && Zav->tip_dop == '6');
        (Zav->tip_op == 'b' ? rbBuy : rbSale)->setChecked(true);
        if (Zav->tip_dop == '6') {
            // A counterparty missing from the list is shown as the first entry, "*".
            const int index = cbBrocer2->findText(Q(Zav->brocer2));
            cbBrocer2->setCurrentIndex(index >= 0 ? index : 0);
        }
    }
    // The order of these calls matters. FillZavShare finds the currency rate and SetPriceDigits
    // sets the decimals, and ExchangeAmounts('S') uses both when it writes the edits; earlier it
    // would round by the former instrument's decimals.
    FillZavShare();
    ShowClient();
    FillAccounts();
    SetPriceDigits();
    if (auction && ShareData) {
        // An auction can fix the quantity, in lots or in units, and the lots come first: 3 lots of
        // 50 units make 150. A product outside the currency range leaves the order's own quantity.
        if (ShareData->auc_vz_fix_share_lots.raw > 0)
            Zav->kolich = Currency::FromDouble(ShareData->auc_vz_fix_share_lots.ToDouble() * ShareData->lot.ToDouble())
                              .value_or(Zav->kolich);
        else if (ShareData->auc_vz_fix_share.raw > 0)
            Zav->kolich = ShareData->auc_vz_fix_share;
    }
    ExchangeAmounts('S');
    if (ShareData) {
        Currency corrected;
        if (!ZavPriceOnStep(Units(), Zav->summ, corrected)) {
            const std::string message = std::string(kStepMessage) +
                                        "\r\n\r\nВаша цена: " + money_to_str_kind('2', false, Zav->summ.raw) +
                                        ", корректируется на: " + money_to_str_kind('2', false, corrected.raw);
            // The correction is kept in the order and shown at once. A form inside a panel, as
            // ShowZavFormForTemplate opens it, makes it without a warning box.
            Zav->summ = corrected;
            ExchangeAmounts('S');
            if (!InPanel) Warn(message);
        }
    }
    {
        const QSignalBlocker b(CB_nodrob_zav);
        CB_nodrob_zav->setChecked(Zav->nodrob_zav);
    }
    ED_Prim->setText(Q(Zav->prim));
    cbCStPos->SetValue(Zav->c_st_pos);
    cbCStOpl->SetValue(Zav->c_st_opl);
    edCSrPos->SetAsInteger(Zav->c_sr_pos);
    edCSrOpl->SetAsInteger(Zav->c_sr_opl);
    {
        const QSignalBlocker b(meCDop);
        meCDop->setPlainText(Q(Zav->c_dop));
    }
    // This reads back the edits just written. The unchanged test in ExchangeAmounts keeps values
    // with more decimals than shown from being rounded by that round trip.
    RecalcTotal();
    UpdateControls();
    Loading = wasLoading;
}

void ZavFormShow(Tfor_ZavForm1* form, char mode) {
    // Mode ' ' shows the order whose number is in Zav->zav, 'c' loads it as a copy, and any other
    // mode ('n' in the callers) starts a new order from the form's presets.
    if (form == nullptr) return;
    auto table = FindTradeTable("tor_tab_zav", true);
    if (!table) {
        ShowWarningAndLog("Не найдена таблица: tor_tab_zav", "IsOwnZavByNum", true);
        return;
    }
    // Each way out after this line must clear Loading again. A return that left it set would
    // silence ParamChange and cbAccChange from then on.
    form->Loading = true;
    // This reference ends when a found order replaces form->Zav below; that branch goes through
    // form->Zav from there on.
    TWOXZav& zav = *form->Zav;
    if (mode == ' ' || mode == 'c') {
        // A private clone keeps the stored table's cursor where the trading messages put it.
        TTradeTableClone clone("tor_tab_zav");
        if (clone.Opened()) {
            if (const TField* prim = clone.DataSet().FindField("prim"); prim && prim->Size() > 0) {
                form->ED_Prim->setMaxLength(prim->Size());
                std::string word = "символ";
                // The Russian noun follows the number: 21 takes "символ", 22 "символа", 12 and 250
                // "символов". The numbers 11 to 14 go by their last two digits, the others by the
                // last one.
                const int n = prim->Size() % 100;
                if (n < 11 || n > 14) {
                    if (n % 10 >= 2 && n % 10 <= 4)
                        word = "символа";
                    else if (n % 10 != 1)
                        word = "символов";
                } else {
                    word = "символов";
                }
                form->ED_Prim->setToolTip(
                    Q("Максимальный размер данных: " + std::to_string(prim->Size()) + " " + word));
            }
        }
        const bool found = clone.Opened() && clone.DataSet().Locate("zav", Variant(zav.zav));
        if (found) {
            // The row is read into a new object, and its instrument is taken before the exchange,
            // so an unreadable row or an unknown instrument leaves the form's order object as it
            // was.
            auto fresh = std::make_unique<TWOXZav>();
            std::string error;
            fresh->ReadFromDataSet(clone.DataSet(), error);
            if (!error.empty()) {
                Warn("Неверные данные в считанной заявке:\r\n" + error);
                form->Loading = false;
                return;
            }
            if (!ZavFormTakeShare(form, fresh->share, fresh->session)) {
                Warn("Не найден товар из заявки");
                form->Loading = false;
                return;
            }
            // Only an unprocessed order can be changed; any other is loaded as a new one.
            const bool changeable = fresh->state == '1';
            form->Zav = std::move(fresh);
            // The number tells the cases apart. An order shown for change keeps its number and
            // mode 'b'. A copy of an unprocessed order keeps it for the title and for copying
            // again, but in mode 'i', where WriteZav puts kNewZavNumber in its place. Any other
            // order loses its number.
            if (mode == 'c' || !changeable) form->Zav->state = 'W';
            if (!changeable) form->Zav->zav.clear();
            form->SetEditMode(mode == ' ' && changeable ? 'b' : 'i');
            form->LoadZav();
            if (mode == 'c' && changeable) form->setWindowTitle(Q("Копия заявки " + form->Zav->zav));
            form->Loading = false;
            return;
        }
        // With this setting an order counts as present only once its row has been read back, so a
        // missing row ends the loading. Without it the form goes on with the values it holds.
        if (TorgClientParams.waitforbackread) {
            Warn("Не удалось найти заявку: " + zav.zav);
            form->Loading = false;
            return;
        }
        if (!ZavHasDeal(zav.zav)) WriteLog(1, 1, "ZavFormShow: предупреждение - не найдена заявка " + zav.zav);
        // The order is not in the local table yet: its own values are shown as a new order,
        // never another order's row.
        zav.state = 'W';
        zav.zav.clear();
        // The instrument is taken from the order only when the form has none yet; one already
        // taken is kept.
        if (!zav.share.empty() && !form->ShareData) ZavFormTakeShare(form, zav.share, zav.session);
        form->SetEditMode('i');
        form->LoadZav();
        form->Loading = false;
        return;
    }
    const TZavPresets& p = form->Presets;
    // A new order is of the presets' type, never of the order shown before Новая: an addressed
    // order viewed does not make the next one addressed.
    zav.tip_dop = p.tip_dop;
    if (!p.share.empty() && ZavFormTakeShare(form, p.share, p.session)) {
        zav.tip_op = p.tip_op;
        // Called before the preset values are copied, so those win over whatever it sets. The
        // tests differ on purpose: a price must be positive to count, while an account or summ_cup
        // of 0 is a value and only a negative one means "not given". Quantity and terms are copied
        // without a test.
        zav.SetFromPresets(form->ShareData.get());
        if (p.summ.raw > 0) zav.summ = p.summ;
        if (p.summ_obr.raw > 0) zav.summ_obr = p.summ_obr;
        if (!p.brocer2.empty()) zav.brocer2 = p.brocer2;
        if (p.account >= 0) zav.account = p.account;
        if (p.summ_cup.raw >= 0) zav.summ_cup = p.summ_cup;
        zav.kolich = p.kolich;
        TakeTerms(zav, p);
        zav.lots = p.lots;
    } else {
        zav.SetFromPresets(form->ShareData.get());
    }
    zav.state = 'W';
    // An early format for the price edits. LoadZav replaces it through SetPriceDigits before it
    // writes the prices: a step of 0.05 gives one decimal here and two there.
    if (const std::optional<int> digits = ZavLoadPriceDigits(form->Units())) {
        form->edSummRUR->SetFormat(ted_Float, 15, *digits);
        form->edSummObrat->SetFormat(ted_Float, 15, *digits);
    }
    form->SetEditMode('i');
    form->LoadZav();
    form->Loading = false;
}

void Tfor_ZavForm1::bt_AddClick() {
    SetEditMode('i');
    ZavFormShow(this, 'n');
}

void Tfor_ZavForm1::bt_CopyClick() {
    if (!Zav || Zav->zav.empty()) return;
    // The copy is read from the stored order by its number, so changes typed into the form but not
    // written are not part of it.
    ZavFormShow(this, 'c');
}

// ---------------------------------------------------------------------------------------------
// Writing

void Tfor_ZavForm1::bt_WriteClick() {
    // The message processing and the question boxes below let events in, so a second press can
    // arrive while the first is still at work.
    if (WriteRunning) return;
    if (BeepThrottle(1, LastWritePress)) return;
    if (!CheckSignKey(true)) return;
    WriteRunning = true;
    ZavWrite->setEnabled(false);
    ZavAdd->setEnabled(false);
    ZavCopy->setEnabled(false);
    // The focused edit's exit computation runs before the order is read.
    if (QWidget* focused = focusWidget()) {
        bt_Write->setFocus();
        TuEditExit(focused);
        // TuEditExit only posts its message. It has to be handled here, or a correction to the
        // price step would arrive after WriteZav had read the order.
        ProcessMessagesLogged();
    }
    bool go = true;
    if (TorgClientParams.cofirmzavoper)
        go = AskAndLog("Подтвердите операцию с заявкой", "Запрос на ввод заявки",
                       MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
    if (go) WriteZav();
    WriteRunning = false;
    // WriteZav closes the form after a successful write when the settings ask for it; a form no
    // longer on screen needs no refresh.
    if (!isVisible()) return;
    UpdateControls();
}

void Tfor_ZavForm1::WriteZav() {
    // Tested a second time, because the confirmation box may have stood open for a while since the
    // check in bt_WriteClick.
    if (!CheckSignKey(false)) return;
    if (!ShareData) {
        Warn("Не выбран товар для заявки");
        return;
    }
    Zav->nodrob_zav = CB_nodrob_zav->isChecked();
    Zav->tip_dop = cbAddr->isChecked() ? '6' : '1';
    const std::string client = ClientCode();
    if (client.empty()) {
        Warn("Не указан или неверно указан счет клиента");
        return;
    }
    Zav->subclient = client;
    Zav->FindDefaultAccount();
    bool ok = false;
    const int account = cbAcc->currentText().trimmed().toInt(&ok);
    // Taken from the box after FindDefaultAccount, so the account sent is the one the trader sees;
    // the default reaches it only through the "!" button.
    Zav->account = ok ? account : 0;
    if (!ExchangeAmounts('G')) return;
    // Tested after the edits are read, so the test applies to the order's units. Lots typed but
    // too small for a positive value are refused as well.
    if (Zav->kolich.raw <= 0) {
        Warn("Не задано количество");
        return;
    }
    if (Zav->summ.raw <= 0) {
        Warn("Не задана цена");
        return;
    }
    Currency corrected;
    if (!ZavPriceOnStep(Units(), Zav->summ, corrected)) {
        Warn(kStepMessage, kStepCaption);
        // Nothing is sent at a price the trader has not seen. SummRUR_Exit puts the corrected
        // price into the edit, and the trader presses Write again to accept it.
        SummRUR_Exit();
        return;
    }
    Zav->summ_cup = Currency{};
    Zav->rsumm = Zav->summ;
    Zav->tip_dop = cbAddr->isChecked() ? '6' : '1';
    Zav->tip_op = rbBuy->isChecked() ? 'b' : 's';
    const char* question = nullptr;
    // The bounds lead to a question, not to a refusal, and only on the unfavourable side: with a
    // minimum of 100 a sale at 95 is asked about, a purchase at 95 is not. A bound of 0 is not set
    // and asks nothing.
    if (Zav->tip_op == 's' && ShareData->min_sum.raw > 0 && Zav->summ < ShareData->min_sum)
        question = "Вы действительно желаете выставить заявку на продажу ниже контрольного ценового диапазона?";
    if (Zav->tip_op == 'b' && ShareData->max_sum.raw > 0 && Zav->summ > ShareData->max_sum)
        question = "Вы действительно желаете выставить заявку на покупку выше контрольного ценового диапазона?";
    if (question && AskAndLog(question, kWarnCaption, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES) return;
    // An addressed order needs a counterparty. The entry "*" satisfies this; only an empty box is
    // refused.
    if (Zav->tip_dop == '6') {
        Zav->brocer2 = S(cbBrocer2->currentText().trimmed());
        if (Zav->brocer2.empty()) {
            Warn("Не задан контрагент");
            return;
        }
    } else {
        Zav->brocer2.clear();
    }
    const std::optional<double> reverse = EditValue(edSummObrat);
    // An ordinary order carries no reverse price. An addressed one takes it from the edit, or
    // keeps the order's value when the edit does not read or convert.
    Zav->summ_obr = Zav->tip_dop == '1'
                        ? Currency{}
                        : (reverse ? ZavSummFromShown(Units(), *reverse).value_or(Zav->summ_obr) : Zav->summ_obr);
    Zav->tip_op = rbBuy->isChecked() ? 'b' : 's';
    // Marks the order as new for SendZav. A changed order, in mode 'e', goes out under the number
    // it already has.
    if (EditMode == 'i') Zav->zav = kNewZavNumber;
    Zav->zlocked = cbLocked->isChecked() ? 1 : 0;
    Zav->prim = S(ED_Prim->text());
    // The form has no control for this value, so one taken over from presets or from a customer's
    // order is not sent.
    Zav->c_reg.clear();
    Zav->c_st_pos = cbCStPos->Value();
    Zav->c_st_opl = cbCStOpl->Value();
    Zav->c_sr_pos = static_cast<std::int32_t>(EditValue(edCSrPos).value_or(0));
    Zav->c_sr_opl = static_cast<std::int32_t>(EditValue(edCSrOpl).value_or(0));
    Zav->c_dop = S(meCDop->toPlainText());
    SetEditMode('b');
    WriteLog(1, 0, "+++++ ЗАЯВКА: BEFORE write", "debug");
    char line[512];
    std::snprintf(line, sizeof line, "ZST:%s Z:%s B:%s-%d SH:%s-%s CL:%s OP:%c K:%.4f SU:%.4f KOBR:%.4f",
                  std::string(1, Zav->state).c_str(), Zav->zav.c_str(), Zav->brocer.c_str(), Zav->trader,
                  Zav->share.c_str(), Zav->session.str().c_str(), Zav->subclient.c_str(), Zav->tip_op,
                  Zav->kolich.ToDouble(), Zav->summ.ToDouble(), Zav->kolich_ob.ToDouble());
    WriteLog(1, 0, line, "debug");
    char state = 0;
    std::string number;
    Zav->SendZav(state, number);
    // No number means the order was not accepted. Mode 'e' enables Write again with the trader's
    // entries still in place.
    if (number.empty()) {
        SetEditMode('e');
        return;
    }
    if (TorgClientParams.closezavform) {
        close();
        return;
    }
    // The order is loaded again under the number and state just received, so the form shows the
    // stored row. Whether a row that has not arrived yet is an error is decided in ZavFormShow.
    Zav->zav = number;
    Zav->state = state;
    ZavFormShow(this, ' ');
}

// ---------------------------------------------------------------------------------------------
// Instrument and auctions

bool ZavFormTakeShare(Tfor_ZavForm1* form, const std::string& share, TTorgChar session) {
    if (form == nullptr) return false;
    // A refusal turns the page to "not chosen" but leaves form->ShareData with the instrument it
    // had. Callers therefore go by the answer, not by ShareData.
    const auto refuse = [form](const std::string& text) {
        form->pcShare->setCurrentWidget(form->tsEmpty);
        Warn(text);
        return false;
    };
    if (session.empty()) return refuse("Для товара не назначена торговая сессия");
    TdatmodTorgClient* module = DataModule();
    std::unique_ptr<TShareData> data;
    try {
        if (module) data = module->GetShareData(share, session);
    } catch (const std::exception& e) {
        // A row the descriptor cannot be read from is no instrument to take.
        WriteLog(1, 1, std::string("ZavFormTakeShare: ") + e.what(), "error");
    }
    if (!data) return refuse("Не найден товар");
    // The conversions divide by the lot, so an instrument without a positive one is not taken at
    // all.
    if (data->lot.raw <= 0) return refuse("Для товара неверна величина лота");
    // The form keeps its own copy. Later changes of the instrument do not show in it until this
    // routine runs again, as the notices further down arrange.
    CopyShareData(data.get(), form->ShareData, true);
    form->BrEmit = data->br_emit == 1;
    form->RazdelTorg = data->razdel_torg;
    form->pcShare->setCurrentWidget(data->is_object ? form->tsObject : form->tsGood);
    return true;
}

bool ZavFormIsAuction(const Tfor_ZavForm1* form) {
    if (form == nullptr || !form->Zav || !form->ShareData) return false;
    const char section = form->ShareData->razdel_torg;
    const char klas = form->ShareData->klas;
    // Both parts are needed: the section says that the instrument is traded by auction, and the
    // class must be one of the two that this form treats so. The customer's direction in
    // GetAucBremitZav comes from the same section.
    return (section == 'u' || section == 'v') && (klas == 'o' || klas == 't');
}

char ZavFormAucStatus(const Tfor_ZavForm1* form) { return form ? TShareData::GetAucPeriod(form->ShareData.get()) : 0; }

void ZavFormUpdateControls(Tfor_ZavForm1* form) {
    if (form == nullptr) return;
    const bool editable = form->Zav && !FinalState(form->Zav->state) && form->ShareData;
    if (ZavFormIsAuction(form)) {
        // The auction's locks take the place of the ordinary enabling below. Falling through would
        // unlock the direction and the addressed box again.
        form->ApplyAuctionLocks();
        return;
    }
    form->z_tipop->setEnabled(editable);
    // The order's state need not be tested here: the box lies in gbOper, which UpdateControls
    // disables for an order that cannot be edited.
    form->cbBrocer2->setEnabled(form->ShareData != nullptr);
    form->cbLocked->setEnabled(editable);
    form->cbAddr->setEnabled(editable);
}

bool GetAucBremitZav(const Tfor_ZavForm1* form, TZavPresets& presets) {
    if (form == nullptr || !form->ShareData) return false;
    const TShareData& sd = *form->ShareData;
    // Section 'u' means the customer sells, 'v' that he buys; in any other section there is no
    // customer's order to look for.
    const char customerOp = sd.razdel_torg == 'u' ? 's' : sd.razdel_torg == 'v' ? 'b' : 0;
    if (customerOp == 0) return false;
    TTradeTableClone clone("tor_tab_cotir");
    if (!clone.Opened()) {
        WriteLog(1, 1, "ZavForm1.GetAucBremitZav: не найдена таблица котировок");
        return false;
    }
    TClientDataSet& ds = clone.DataSet();
    // The filter is set on a clone, so other readers of the quotes table still see all its rows.
    ds.SetFilter(" session=" + QuotedFilterText(sd.session.view()) + " AND share=" + QuotedFilterText(sd.share) +
                 " AND tip_op=" + QuotedFilterText(std::string(1, customerOp)) + " ");
    ds.SetFiltered(true);
    const int count = ds.RecordCount();
    if (count > 1) WriteLog(1, 1, "ZavForm1.GetAucBremitZav: Найдено более одной заявки заказчика");
    // Terms are taken from a single row only. None means the customer has not placed an order yet;
    // with several there is no telling which one applies, so the case is logged and nothing is
    // copied.
    if (count != 1) return false;
    ds.First();
    // These readers give an empty or zero value for a column the table lacks, so a quotes table
    // without some of the terms can still be used.
    const auto text = [&ds](const char* name) {
        const TField* f = ds.FindField(name);
        return f ? f->AsString() : std::string();
    };
    const auto money = [&ds](const char* name) {
        const TField* f = ds.FindField(name);
        return f ? f->AsCurrency() : Currency{};
    };
    const auto integer = [&ds](const char* name) {
        const TField* f = ds.FindField(name);
        return f ? f->AsInteger() : 0;
    };
    const auto letter = [&text](const char* name, char def) {
        const std::string t = text(name);
        return t.empty() ? def : t[0];
    };
    // Fields that the row does not supply, such as the account or the reverse price, keep what the
    // caller put into presets.
    presets.session = torg_first_char(text("session"));
    presets.share = text("share");
    presets.tip_op = letter("tip_op", customerOp);
    presets.tip_dop = letter("tip_dop", '1');
    presets.summ = money("summ");
    presets.summ_cup = money("summ_cup");
    presets.kolich = money("kolich");
    presets.c_reg = text("c_reg");
    presets.c_st_pos = text("c_st_pos");
    presets.c_st_opl = text("c_st_opl");
    presets.c_sr_pos = integer("c_sr_pos");
    presets.c_sr_opl = integer("c_sr_opl");
    presets.c_dop = text("c_dop");
    presets.lots = text("lots");
    const TField* nodrob = ds.FindField("nodrob_zav");
    presets.nodrob_zav = nodrob && !nodrob->IsNull() && nodrob->AsBoolean();
    return true;
}

void Tfor_ZavForm1::bt_ShareClick() {
    std::string session;
    std::string share;
    bool picked = false;
    // The chooser follows what the form holds: a trading object stays among objects and starts on
    // the present one, type 'n' has a list of its own, and the rest use the general list. An empty
    // slot counts as nothing picked.
    if (ShareData && ShareData->is_object) {
        session = ShareData->session.str();
        share = ShareData->share;
        picked = OrderSlots().SelectShareObject && OrderSlots().SelectShareObject(session, share);
    } else if (ShareData && Zav->tip_dop == 'n') {
        picked = SelectShareZ(session, share);
    } else {
        picked = SelectShare(session, share);
    }
    if (!picked) return;
    if (!ZavFormTakeShare(this, share, torg_first_char(session))) return;
    Zav->SetFromPresets(ShareData.get());
    // Must be set before LoadZav. During the load ParamChange is silent and would not notice the
    // change, and UpdateControls there enables Write by this mode.
    if (EditMode == 'b') SetEditMode('e');
    LoadZav();
}

void ZavFormCurrencyRate(Tfor_ZavForm1* form) {
    if (form == nullptr) return;
    form->CurrencyRate = 1;
    std::string label;
    if (form->ShareData) {
        const TShareData& sd = *form->ShareData;
        std::string code, name;
        SplitPipe(TorgClientParams.moneyuevalut, code, name);
        double rate = 0;
        std::string stored;
        // The dots are removed from the configured code before the comparison, so a code written
        // with dots still matches the instrument's currency written without them. Equal currencies
        // need no conversion.
        const bool differs =
            !code.empty() && QString::compare(Q(code).remove('.'), Q(sd.valut), Qt::CaseInsensitive) != 0;
        // An instrument without a rate of its own converts to nothing: its own currency stays.
        if (sd.valut_curs > 0 && differs && GetValutCurs(code, 0, stored, rate) && rate > 0) {
            // Both rates are against the same base. With an instrument rate of 2 and a chosen
            // currency at 80 the factor is 0.025, so a price of 400 shows as 10.
            form->CurrencyRate = sd.valut_curs / rate;
            label = name.empty() ? code : name;
        } else if (const double torg = TorgSessionValues().base_curs; sd.valut_curs > 0 && torg > 0) {
            // Without a usable rate for the chosen currency, the trading system's base currency
            // serves instead, with its own label.
            form->CurrencyRate = sd.valut_curs / torg;
            label = TorgSessionValues().BASE_VALUT;
        } else {
            label = sd.valut;
        }
        // SummUSD_Exit and StepSumm divide by this factor, so it must end up positive and finite.
        // Otherwise the instrument's own currency is shown at 1.
        if (form->CurrencyRate <= 0 || !std::isfinite(form->CurrencyRate)) {
            form->CurrencyRate = 1;
            label = sd.valut;
        }
    }
    form->L_SummUSD->setText(Q("Цена в " + label));
    form->ShowSecondCurrency();
}

// ---------------------------------------------------------------------------------------------
// Notices

namespace {

// Null when the handle no longer leads to a form or leads to one of another kind. SameShare
// accepts null, so the notices need no further test.
Tfor_ZavForm1* FormOf(WindowHandle handle) { return qobject_cast<Tfor_ZavForm1*>(FormOfHandle(handle)); }

bool SameShare(const Tfor_ZavForm1* form, TTorgChar session, const std::string& share) {
    return form && form->ShareData && form->ShareData->session == session && form->ShareData->share == share;
}

}  // namespace

void ZavFormAucUpdate(WindowHandle handle, TTorgChar session, const std::string& share) {
    Tfor_ZavForm1* form = FormOf(handle);
    if (!SameShare(form, session, share)) return;
    const char status = ZavFormAucStatus(form);
    // Only other participants follow the customer's terms, and only in periods '1' and '5'; the
    // customer's own form is the source of them.
    if ((status != '1' && status != '5') || !ZavFormIsAuction(form) || form->BrEmit) return;
    TZavPresets customer;
    if (!GetAucBremitZav(form, customer)) return;
    TWOXZav& zav = *form->Zav;
    // The order takes the terms first and the controls are then set from it. Price and quantity
    // stay as the trader entered them.
    TakeTerms(zav, customer);
    form->cbCStPos->SetValue(zav.c_st_pos);
    form->cbCStOpl->SetValue(zav.c_st_opl);
    form->edCSrPos->SetAsInteger(zav.c_sr_pos);
    form->edCSrOpl->SetAsInteger(zav.c_sr_opl);
    form->meCDop->setPlainText(Q(zav.c_dop));
    form->CB_nodrob_zav->setChecked(zav.nodrob_zav);
}

void ZavFormShareRefresh(WindowHandle handle, TTorgChar session, const std::string& share) {
    Tfor_ZavForm1* form = FormOf(handle);
    if (!SameShare(form, session, share) || !ZavFormIsAuction(form)) return;
    // Taking the instrument again brings its present auction data into the form's copy, and the
    // locks are then set by the new period. Forms outside an auction have no such locks and are
    // passed over.
    if (ZavFormTakeShare(form, share, session)) ZavFormUpdateControls(form);
}

void ZavFormShareChanged(Tfor_ZavForm1* form, TTorgChar session, const std::string& share) {
    if (!SameShare(form, session, share) || !form->Zav) return;
    // The page is filled again from the new copy. Quantity and main price stay as typed; the
    // second-currency edit is derived anew along with the rate.
    if (ZavFormTakeShare(form, share, session)) form->FillZavShare();
}

std::vector<TTradingFormRef> ZavFormsOnScreen() {
    std::vector<TTradingFormRef> forms;
    for (const QPointer<QWidget>& w : ScreenForms()) {
        auto* form = qobject_cast<Tfor_ZavForm1*>(w.data());
        // The list holds guarded pointers, so a destroyed window reads as null. Forms already
        // closing are left out, so that no notice is sent to them.
        if (form == nullptr || FormIsGone(form)) continue;
        TTradingFormRef ref;
        ref.form = form->Handle();
        ref.kind = TTradingFormKind::ZavForm1;
        if (form->ShareData) {
            ref.session = form->ShareData->session;
            ref.share = form->ShareData->share;
        }
        forms.push_back(ref);
    }
    return forms;
}

// ---------------------------------------------------------------------------------------------
// Opening

bool ShowZavForm(const std::string& zav, const TZavPresets* presets) {
    if (!TablesInitialized()) {
        ShowMessageAndLog("Не проинициализированы таблицы.\r\nВыставление заявок запрещено.", "Ошибка",
                          MB_OK | MB_ICONERROR, true);
        return false;
    }
    if (IsInformMode()) {
        ShowMessageAndLog("Информационный режим.\r\nВыставление заявок запрещено.", "Ошибка", MB_OK | MB_ICONERROR,
                          true);
        return false;
    }
    auto* form = TTCBaseForm::Create<Tfor_ZavForm1>(nullptr, "", "NORMAL");
    if (presets) form->Presets = *presets;
    // The mode, number and type are set before ZavFormShow, which finds the stored order by the
    // number in Zav.
    form->SetEditMode(zav.empty() ? 'i' : 'b');
    form->Zav->zav = zav;
    // With several clients none is preselected, so the trader has to name one: WriteZav refuses an
    // order without a client.
    if (zav.empty() && CountClientBr() > 1) form->Zav->subclient.clear();
    if (presets) {
        form->Zav->tip_op = presets->tip_op;
        form->Zav->tip_dop = presets->tip_dop;
    }
    // A provisional type for a stored order; the row that ZavFormShow reads brings the real one.
    if (!zav.empty()) form->Zav->tip_dop = '-';
    if (TdatmodTorgClient* module = DataModule();
        module && !zav.empty() && module->cdsZavs.Active() && module->cdsZavs.Locate("zav", Variant(zav))) {
        // Locate has moved the module's cursor to this order, so the navigator starts from it. The
        // condition also leaves a new order without a dataset, and its navigator buttons then do
        // nothing.
        form->dsZav->SetDataSet(&module->cdsZavs);
        if (const TField* nom = module->cdsZavs.FindField("nom_izm"))
            form->lblNomIzm->setText(Q("Номер изменения: " + nom->AsString()));
    }
    form->show();
    ZavFormShow(form, zav.empty() ? 'n' : ' ');
    return true;
}

bool ShowZavFormForTemplate(QWidget* panel, const std::string& name, int count, const TZavPresets& presets) {
    auto* form = TTCBaseForm::Create<Tfor_ZavForm1>(panel, "", "ZavT");
    // Set before the load, so that LoadZav corrects a price to its step without a warning box.
    form->InPanel = true;
    form->Presets = presets;
    form->Zav->tip_op = presets.tip_op;
    form->Zav->tip_dop = presets.tip_dop;
    form->SetEditMode('i');
    ZavFormShow(form, 'n');
    bool done = false;
    if (OrderSlots().ZavTAddFromFormQuiet) done = OrderSlots().ZavTAddFromFormQuiet(name, count, form);
    // The form is never shown and serves only to turn the presets into a complete order for the
    // template, so it is deleted as soon as the template has been taken. With an empty slot
    // nothing is added and the answer is false.
    delete form;
    return done;
}
