/*
 * Edits the global record TorgClientParams, together with the globals MainURL and TerminalURL,
 * through a modal dialog with tabbed pages. The constructor only builds the controls; their values
 * come from FillForm at each new showing, and TorgClientParamsFromForm carries them back. Both
 * "Сохранить" and "Установить" go through that second step, which first has CheckMaxSumm accept
 * the largest sum. "Установить" also passes CloseQuery, which may keep the dialog open or make the
 * key store anew with another password. FillForm and TorgClientParamsFromForm mirror each other,
 * so a new setting needs a line in both.
 */
#include "shell/settings/TBroc_Param.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "crypto/autorize_tarvo.h"
#include "foundation/ConfigPaths.h"
#include "foundation/FormatSettings.h"
#include "foundation/IntText.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "foundation/mxStrings.h"
#include "foundation/mxWordProcs.h"
#include "platform/TextCodec.h"
#include "shell/settings/SettingsWidgets.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/MainWindowHooks.h"
#include "ui/controls/EditNumber.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TextRoutines.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/layout/TCBaseData.h"

namespace {

// The largest amount a 64-bit count of 1/10000 units holds, in units.
constexpr double kMaxCurrency = 922337203685477.58;

// A sum whole with its kopecks, the roubles grouped: cut, not rounded, to the kopeck, as a sum
// must stay below it.
std::string WholeSumText(double sum) {
    // Flooring keeps a printed limit from exceeding the real one: 922337203685.47758 becomes
    // 92233720368547 kopecks and shows as .47, where rounding would give .48, a sum the check
    // refuses.
    const double kopecks = std::floor(sum * 100.0);
    char text[400];
    // The bound lies just under the 64-bit maximum of about 9.22e18, past which the cast below is
    // undefined. Written as a negated "less than", the test also catches NaN. Such values are
    // printed ungrouped, and the buffer has room for the 309 digits of the largest double.
    if (!(std::fabs(kopecks) < 9.2e18)) {
        std::snprintf(text, sizeof text, "%.2f", sum);
        return text;
    }
    const auto whole = static_cast<std::int64_t>(kopecks);
    std::string roubles;
    IntToGroupedText(roubles, whole / 100);
    // Two digits with a leading zero, so that 5 kopecks read as 05; the absolute value keeps a
    // negative remainder from printing a second minus sign.
    std::snprintf(text, sizeof text, "%s%c%02d", roubles.c_str(), FormatDecimalSeparator(),
                  static_cast<int>(std::llabs(whole % 100)));
    return text;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// An enabled field in the window colour, a disabled one in the button-face colour.
void SetEnabledPainted(QWidget* field, bool enabled) {
    // The colour comes from the application's palette, not from the field's own, which an earlier
    // call may have changed already; so enabling a field again brings back the normal window
    // colour.
    field->setEnabled(enabled);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, enabled ? QApplication::palette().color(QPalette::Base)
                                             : QApplication::palette().color(QPalette::Button));
    field->setPalette(palette);
}

// The currency lines drawn as the code at 4 pixels and the name at 40 pixels from the left,
// 2 pixels below the top.
class TValutDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        background.text.clear();
        QStyledItemDelegate::paint(painter, background, index);
        std::string code;
        std::string name;
        // The item's text is one line holding code and name parted by a pipe; the two parts are
        // drawn separately so that the names line up in a column.
        SplitPipe(index.data().toString().toStdString(), code, name);
        const bool selected = option.state & QStyle::State_Selected;
        // The painter is shared with the other items of the view, so the pen set here must not
        // outlive this one.
        painter->save();
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect box = option.rect.adjusted(0, 2, 0, 0);
        painter->drawText(box.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, Text(code));
        painter->drawText(box.adjusted(40, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, Text(name));
        painter->restore();
    }
    // Two pixels more than the standard height, to match the two by which paint lowers the text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(size.height() + 2);
        return size;
    }
};

// Asked anew at each use, since the fill, the sum check and the taking of the values all depend on
// it.
bool LoggedOn() { return shi_user_entered(); }

}  // namespace

std::string KeyStoreFolderText(const std::string& chosen, const std::string& programFolder) {
    std::string text = chosen;
    if (text.empty() || (text.back() != '\\' && text.back() != '/')) text += '\\';
    // The closing separator makes the prefix end at a whole folder name: with the program in
    // "/opt/prog", the folder "/opt/prog2" is not taken for a part of it, while "/opt/prog/keys"
    // becomes ".\keys\".
    std::string start = programFolder;
    if (!start.empty() && start.back() != '/' && start.back() != '\\') start += '/';
    if (text.size() >= start.size() && AnsiCompareText(text.substr(0, start.size()), start) == 0)
        text = ".\\" + text.substr(start.size());
    return text;
}

// Builds the controls without values. Object names matter beyond styling: ShowAtPage finds its
// pages by them. The controls are children of the dialog or of its pages, so Qt frees them with
// it.
TBroc_Param::TBroc_Param(QWidget* parent) : QDialog(parent) {
    setObjectName("Broc_Param");
    setWindowTitle("Параметры и Установки");

    // The tool button shows this action as its default one, so a click on the button triggers the
    // action and through it SaveExecute.
    acSave = new QAction("Сохранить", this);
    acSave->setObjectName("acSave");
    tbSave = new QToolButton(this);
    tbSave->setObjectName("tbSave");
    tbSave->setDefaultAction(acSave);
    tbSave->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btCancel = new QPushButton("Выйти", this);
    btCancel->setObjectName("btCancel");
    btCancel->setToolTip("Выйти без установки настроек");
    btOK = new QPushButton("Установить", this);
    btOK->setObjectName("btOK");
    btOK->setToolTip("Установить настройки на время сеанса");
    auto* tools = new QHBoxLayout;
    tools->addWidget(tbSave);
    tools->addWidget(btCancel);
    tools->addWidget(btOK);
    tools->addStretch(1);

    pcOptions = new QTabWidget(this);
    pcOptions->setObjectName("pcOptions");
    pcOptions->setUsesScrollButtons(false);  // every page's caption stays in view

    // "Общие"
    QWidget* common = NewNamedPage(pcOptions, "tsCommon", "Общие");
    // The whole group is disabled by FillForm once the user has logged on.
    gbFixed = NewNamedGroup(common, "gbFixed", "Фиксируется по началу работы ");
    cbTorgSystem = new QComboBox(gbFixed);
    cbTorgSystem->setObjectName("cbTorgSystem");
    cbTorgSystem->setEditable(true);
    cbCotirBestOnly = NewNamedCheck(gbFixed, "cbCotirBestOnly", "Только лучшие котировки:");
    cbCotirBestOnly->setLayoutDirection(Qt::RightToLeft);
    QFormLayout* fixed = NewWideForm(gbFixed);
    fixed->addRow("Торговая система:", cbTorgSystem);
    fixed->addRow(cbCotirBestOnly);
    cbCotirLims = NewNamedCheck(common, "cbCotirLims", "Ценовой коридор для котировок");
    cbCloseZavForm = NewNamedCheck(common, "cbCloseZavForm", "Убирать форму заявки после записи");
    cbWaitForBackRead = NewNamedCheck(common, "cbWaitForBackRead", "Перечитывать заявку после записи (рекомендуется)");
    cbInfoAutoActivate = NewNamedCheck(common, "cbInfoAutoActivate", "Авто-активизация окна сообщений");
    cbAutoFormsRestore = NewNamedCheck(common, "cbAutoFormsRestore", "Автоматически восстанавливать формы на экране");
    // Three states for three stored values: unchecked 0, checked 1, grey 2. FillForm and
    // TorgClientParamsFromForm must keep the same mapping.
    cbAutoFormsRestore->setTristate(true);
    cbAutoFormsRestore->setToolTip("Отметка: серая - выполнение по запросу, черная - безусловное выполнение");
    // Nothing here enables the box again, so it only displays the setting; reading it back returns
    // the same 0, 1 or 2 to the record.
    cbAutoFormsRestore->setEnabled(false);
    cb_quest_exit = NewNamedCheck(common, "cb_quest_exit", "Подтверждение на выход из программы");
    meShMonPeriod = NewNamedEdit(common, "meShMonPeriod");
    // Three digits; an unfilled place shows blank, not as the mask's "_" after the number.
    meShMonPeriod->setInputMask("000; ");
    // Sized in the edit's own font, as the width of seven digits.
    meShMonPeriod->setMaximumWidth(meShMonPeriod->fontMetrics().horizontalAdvance("0000000"));
    lbShMonPeriod = new QLabel("Время отслеживания динамики цены (мин)", common);
    lbShMonPeriod->setObjectName("lbShMonPeriod");
    cb_broc_share_show = NewNamedCheck(common, "cb_broc_share_show", "Показывать свои заявки в итог. котир.");
    cb_broc_news = NewNamedCheck(common, "cb_broc_news", "Принимать новости");
    cb_CofirmZavOper = NewNamedCheck(common, "cb_CofirmZavOper", "Подтверждать выставление заявки");
    CB_ClearCacheConfirm = NewNamedCheck(common, "CB_ClearCacheConfirm", "Подтверждение удаления локальных таблиц");
    cbSdelsAutoload = NewNamedCheck(common, "cbSdelsAutoload", "Автозагрузка всех сделок (для окна сообщений)");
    CB_ClearCacheOnStart =
        NewNamedCheck(common, "CB_ClearCacheOnStart", "Удалять локальные таблицы при запуске программы");
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(meShMonPeriod);
    periodRow->addWidget(lbShMonPeriod, 1);
    auto* commonLayout = new QVBoxLayout(common);
    commonLayout->addWidget(gbFixed);
    for (QCheckBox* box :
         {cbCotirLims, cbCloseZavForm, cbWaitForBackRead, cbInfoAutoActivate, cbAutoFormsRestore, cb_quest_exit})
        commonLayout->addWidget(box);
    commonLayout->addLayout(periodRow);
    for (QCheckBox* box : {cb_broc_share_show, cb_broc_news, cb_CofirmZavOper, CB_ClearCacheConfirm, cbSdelsAutoload,
                           CB_ClearCacheOnStart})
        commonLayout->addWidget(box);
    commonLayout->addStretch(1);

    // "ЭЦП"
    QWidget* sign = NewNamedPage(pcOptions, "tsEcp", "ЭЦП");
    cbZavDSignKeyIdent = new QComboBox(sign);
    cbZavDSignKeyIdent->setObjectName("cbZavDSignKeyIdent");
    // Editable, so an identifier other than the one listed below can be typed, and a stored one
    // appears even when it is not in the list.
    cbZavDSignKeyIdent->setEditable(true);
    cbZavDSignKeyIdent->addItem("P/R/KTarvo/1");
    edEcpPass = NewNamedEdit(sign, "edEcpPass");
    edEcpPass->setEchoMode(QLineEdit::Password);
    edCryptoPath = NewNamedEdit(sign, "edCryptoPath");
    btCryptoPath = new QPushButton("...", sign);
    btCryptoPath->setObjectName("btCryptoPath");
    btCryptoPath->setToolTip("Выбрать путь к хранилищу ключей");
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edCryptoPath, 1);
    pathRow->addWidget(btCryptoPath);
    QFormLayout* signForm = NewTopForm(sign);
    signForm->addRow("Ключ ЭЦП заявок", cbZavDSignKeyIdent);
    signForm->addRow("Пароль шифрования", edEcpPass);
    signForm->addRow("Путь к хранилищу ключей", pathRow);

    // "Вид"
    QWidget* view = NewNamedPage(pcOptions, "tsView", "Вид");
    gbShareShow = NewNamedGroup(view, "gbShareShow", "Показывать количество ");
    cb_share_show_lot = NewNamedCheck(gbShareShow, "cb_share_show_lot", "в лотах");
    cb_share_show_kol = NewNamedCheck(gbShareShow, "cb_share_show_kol", " в штуках");
    auto* shareLayout = new QVBoxLayout(gbShareShow);
    shareLayout->addWidget(cb_share_show_lot);
    shareLayout->addWidget(cb_share_show_kol);
    gbMoneyShow = NewNamedGroup(view, "gbMoneyShow", "Показывать курс ");
    cb_money_show_rub = NewNamedCheck(gbMoneyShow, "cb_money_show_rub", "в валюте товара");
    cb_money_show_usd = NewNamedCheck(gbMoneyShow, "cb_money_show_usd", "в У.Е.");
    CB_UEValut = new QComboBox(gbMoneyShow);
    CB_UEValut->setObjectName("CB_UEValut");
    // Draws each currency line as two columns; the combo box is the delegate's parent and frees
    // it.
    CB_UEValut->setItemDelegate(new TValutDelegate(CB_UEValut));
    CB_UEValut->setMinimumContentsLength(24);
    auto* moneyLayout = new QVBoxLayout(gbMoneyShow);
    moneyLayout->addWidget(cb_money_show_rub);
    auto* usdRow = new QHBoxLayout;
    usdRow->addWidget(cb_money_show_usd);
    usdRow->addWidget(CB_UEValut, 1);
    moneyLayout->addLayout(usdRow);
    gbSummShowLot = NewNamedGroup(view, "rgSummShowLot", "Котировки показываются за ");
    rgSummShowLot = new QButtonGroup(gbSummShowLot);
    auto* summLayout = new QVBoxLayout(gbSummShowLot);
    // The button ids carry the meaning: 0 is a price for one unit, 1 for a lot. FillForm picks the
    // button by id and TorgClientParamsFromForm tests for 1, so the order of the captions must
    // stay.
    int id = 0;
    for (const char* caption : {"одну ед. товара", "лот"}) {
        auto* radio = new QRadioButton(caption, gbSummShowLot);
        radio->setObjectName(QString("rgSummShowLot_%1").arg(id));
        rgSummShowLot->addButton(radio, id++);
        summLayout->addWidget(radio);
    }
    lb_msumm_ext = new QLabel("Максимальная сумма, отображаемая с копейками", view);
    lb_msumm_ext->setObjectName("lb_msumm_ext");
    // A sum with its kopecks, whole and grouped: the exponent form of twelve digits showed the
    // default as "1.00000000000E+12" and cut a larger sum's last digits on the next save. Room
    // for the largest sum that CheckMaxSumm lets through.
    ed_msumm_ext = NewNumberEdit(view, "ed_msumm_ext", TTuz_edit_number::ted_Fixed, 18, 2);
    ed_msumm_ext->SetFormatEx(TTuz_edit_number::ted_Fixed, 18, TTuz_edit_number::tfo_Say, 2);
    gbSchetPrefix = NewNamedGroup(view, "gbSchetPrefix", "Префикс у счёта ");
    edSchetPrefix = NewNamedEdit(gbSchetPrefix, "edSchetPrefix");
    edSchetPrefix->setMaxLength(8);  // characters, whatever their bytes in UTF-8
    auto* prefixLayout = new QVBoxLayout(gbSchetPrefix);
    prefixLayout->addWidget(edSchetPrefix);
    auto* summRow = new QHBoxLayout;
    summRow->addWidget(lb_msumm_ext);
    summRow->addWidget(ed_msumm_ext);
    auto* viewLayout = new QVBoxLayout(view);
    viewLayout->addWidget(gbShareShow);
    viewLayout->addWidget(gbMoneyShow);
    viewLayout->addWidget(gbSummShowLot);
    viewLayout->addLayout(summRow);
    viewLayout->addWidget(gbSchetPrefix);
    viewLayout->addStretch(1);

    // "Экспорт"
    QWidget* exportPage = NewNamedPage(pcOptions, "tsExport", "Экспорт");
    QGroupBox* exportGroup = NewNamedGroup(exportPage, "gbExport", "Экспорт данных ");
    edCashWritePeriod = NewNamedEdit(exportGroup, "edCashWritePeriod");
    lbMinCashWritePeriod = new QLabel(exportGroup);
    lbMinCashWritePeriod->setObjectName("lbMinCashWritePeriod");
    cbASdelsExp = NewNamedCheck(exportGroup, "cbASdelsExp", "Выгружать сделки");
    btCotir = new QPushButton("Котировки", exportGroup);
    btCotir->setObjectName("btCotir");
    btCotir->setToolTip("Послать имеющиеся котировки на MailSlot");
    // The button has no clicked handler; its mouse presses reach the dialog through eventFilter.
    btCotir->installEventFilter(this);
    auto* periodForm = new QFormLayout;
    auto* minRow = new QHBoxLayout;
    minRow->addWidget(lbMinCashWritePeriod);
    minRow->addWidget(new QLabel("- минимальное допустимое значение", exportGroup), 1);
    periodForm->addRow("Период выгрузки (сек.)", edCashWritePeriod);
    periodForm->addRow("", minRow);
    auto* exportLayout = new QVBoxLayout(exportGroup);
    exportLayout->addLayout(periodForm);
    exportLayout->addWidget(cbASdelsExp);
    exportLayout->addWidget(new QLabel("MetaStock сделки: <Zere Vadido> \\ DaySdels.exp", exportGroup));
    exportLayout->addWidget(btCotir, 0, Qt::AlignLeft);
    auto* exportPageLayout = new QVBoxLayout(exportPage);
    exportPageLayout->addWidget(exportGroup);
    exportPageLayout->addStretch(1);

    // "Разное"
    QWidget* misc = NewNamedPage(pcOptions, "tsMisc", "Разное");
    QGroupBox* sound = NewNamedGroup(misc, "gbSound", "Сигнал для новостей ");
    cb_sound_do = NewNamedCheck(sound, "cb_sound_do", "Активирован");
    ed_sound_grom = NewNumberEdit(sound, "ed_sound_grom", TTuz_edit_number::ted_Integer, 2, 0);
    ed_sound_chast = NewNumberEdit(sound, "ed_sound_chast", TTuz_edit_number::ted_Integer, 4, 0);
    auto* soundForm = new QFormLayout(sound);
    soundForm->addRow(cb_sound_do);
    soundForm->addRow("Громкость (5)", ed_sound_grom);
    soundForm->addRow("Частота (400)", ed_sound_chast);
    auto* miscLayout = new QVBoxLayout(misc);
    miscLayout->addWidget(sound);
    miscLayout->addStretch(1);

    // "Интернет"
    QWidget* internet = NewNamedPage(pcOptions, "tsInternet", "Интернет");
    edMainPage = NewNamedEdit(internet, "edMainPage");
    edTerminalPage = NewNamedEdit(internet, "edTerminalPage");
    QFormLayout* internetForm = NewTopForm(internet);
    internetForm->addRow("Главная страница ", edMainPage);
    internetForm->addRow("Терминал ", edTerminalPage);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(pcOptions, 1);

    // Saving leaves the dialog open, while the two buttons below close it through done with their
    // own result. Only the accepted result leads to CloseQuery.
    connect(acSave, &QAction::triggered, this, &TBroc_Param::SaveExecute);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCryptoPath, &QPushButton::clicked, this, &TBroc_Param::SelectCryptoPath);

    // Set as soon as a dialog is made, even if it is then cancelled; SaveExecute names this file
    // in its message.
    TorgClientParams.iniFileName = GetMainIniName();
    pcOptions->setCurrentIndex(0);
}

// Page and focus are chosen before exec, which shows the window and so runs FillForm. The pages
// are looked up by the object names given in the constructor, so a page renamed there must be
// renamed here too. The answer is exec's result: accepted for "Установить", rejected for "Выйти".
int TBroc_Param::ShowAtPage(int code) {
    switch (code) {
        case -3:
            pcOptions->setCurrentWidget(pcOptions->findChild<QWidget*>("tsEcp"));
            edEcpPass->setFocus();
            break;
        case -2: pcOptions->setCurrentWidget(pcOptions->findChild<QWidget*>("tsView")); break;
        case -1:
            pcOptions->setCurrentWidget(pcOptions->findChild<QWidget*>("tsEcp"));
            cbZavDSignKeyIdent->setFocus();
            break;
        default: pcOptions->setCurrentIndex(0); break;
    }
    return exec();
}

// A new showing refills the controls from the record, dropping edits that were not taken. Without
// the test for a spontaneous event, restoring a minimised window could wipe what the user was
// typing.
void TBroc_Param::showEvent(QShowEvent* event) {
    // The window system's own show (the window mapped) is no new showing.
    if (!event->spontaneous()) FillForm();
    QDialog::showEvent(event);
}

// Copies the record into the controls and sets which of them are open. It changes no setting, so
// it can be run again at will, but it overwrites everything typed so far.
void TBroc_Param::FillForm() {
    const bool logon = LoggedOn();
    gbFixed->setEnabled(!logon);
    // The trading system and the key folder can be changed only before logon, the password only
    // after it; the colours follow, so that a closed field looks closed.
    for (QWidget* field : std::initializer_list<QWidget*>{cbTorgSystem, edCryptoPath}) SetEnabledPainted(field, !logon);
    btCryptoPath->setEnabled(!logon);
    SetEnabledPainted(edEcpPass, logon);

    const TTorgClientParams& params = TorgClientParams;
    std::vector<std::string> systems;
    FillTorgSystemList(systems);
    cbTorgSystem->clear();
    for (const std::string& code : systems) cbTorgSystem->addItem(Text(code));
    // The box is editable, so a stored code that the list lacks still shows and is read back
    // unchanged.
    cbTorgSystem->setCurrentText(Text(params.usedtorgsystem));
    cbCotirBestOnly->setChecked(params.cotirbestitogonly);
    cbCotirLims->setChecked(params.cotirslims);
    cbCloseZavForm->setChecked(params.closezavform);
    cbWaitForBackRead->setChecked(params.waitforbackread);
    cbInfoAutoActivate->setChecked(params.infoautoactivate);
    // Stored 1 is a black mark and 2 a grey one; other values show as unchecked and would be read
    // back as 0.
    cbAutoFormsRestore->setCheckState(params.autoformsrestore == 1   ? Qt::Checked
                                      : params.autoformsrestore == 2 ? Qt::PartiallyChecked
                                                                     : Qt::Unchecked);
    cb_quest_exit->setChecked(params.questexit);
    meShMonPeriod->setText(QString::number(params.shmonperiod));
    cb_broc_share_show->setChecked(params.brocshareshow);
    cb_broc_news->setChecked(params.brocnews);
    cb_CofirmZavOper->setChecked(params.cofirmzavoper);
    CB_ClearCacheConfirm->setChecked(params.clearcacheconfirm);
    cbSdelsAutoload->setChecked(params.sdelsautoload);
    CB_ClearCacheOnStart->setChecked(params.clearcacheonstart);
    cbZavDSignKeyIdent->setCurrentText(Text(params.zavdsignkeyident));
    // The password in use is not shown. CloseQuery takes a field left empty as the default
    // password.
    edEcpPass->clear();
    edCryptoPath->setText(Text(params.path_xran));
    cb_share_show_lot->setChecked(params.shareshowlot);
    cb_share_show_kol->setChecked(params.shareshowkol);
    cb_money_show_rub->setChecked(params.moneyshowrub);
    cb_money_show_usd->setChecked(params.moneyshowusd);
    rgSummShowLot->button(params.summshowlot ? 1 : 0)->setChecked(true);
    edSchetPrefix->setText(Text(params.schetprefix));
    // A negative stored period shows as 0, the same floor that is applied when the field is read
    // back.
    edCashWritePeriod->setText(QString::number(std::max(params.cashwriteperiod, 0)));
    lbMinCashWritePeriod->setText(QString::number(MinCashWritePeriod));
    cbASdelsExp->setChecked(params.basdelsexp);
    cb_sound_do->setChecked(params.sounddo);
    ed_sound_grom->SetAsInteger(params.soundgrom);
    ed_sound_chast->SetAsInteger(params.soundchast);
    // The two addresses are globals of their own, not fields of the record.
    edMainPage->setText(Text(MainURL));
    edTerminalPage->setText(Text(TerminalURL));

    FillValutCombo();

    lb_msumm_ext->setVisible(logon);
    ed_msumm_ext->setVisible(logon);
    // The record counts the sum in 1/10000 units multiplied by the price denominator. With a
    // denominator of 1000, a stored 15002500000 gives 15002500 and then 1500.25 in the field. The
    // conversion to double comes first, so that no fraction is lost to integer division.
    if (logon)
        SetEditNumberValue(ed_msumm_ext, static_cast<double>(params.msummext) / params.denom_cen_get() / 10000.0);
}

// Fills the currency list and selects the stored currency. There is a selected line afterwards
// even when no list could be had, because TorgClientParamsFromForm stores whatever text the box
// shows.
void TBroc_Param::FillValutCombo() {
    const std::string& current = TorgClientParams.moneyuevalut;
    std::vector<std::string> lines;
    const bool filled = FillValutList(lines);
    CB_UEValut->clear();
    int selected = -1;
    if (filled) {
        for (std::size_t n = 0; n < lines.size(); ++n) {
            CB_UEValut->addItem(Text(lines[n]));
            // Only the part before the pipe is compared and the first match wins. With lines "A|x"
            // and "B|y" and "B|z" stored, index 1 is selected, and the next taking stores "B|y",
            // the name as the list has it.
            if (selected < 0 && SameBeforePipe(lines[n], current)) selected = static_cast<int>(n);
        }
    }
    // Without a list, or with a currency missing from it, the stored line itself goes in at the
    // top; otherwise taking the form would replace it with another currency or with nothing.
    if (selected < 0) {
        CB_UEValut->insertItem(0, Text(current));
        selected = 0;
    }
    CB_UEValut->setCurrentIndex(selected);
    // Without a list there is nothing to choose from, so the box is closed, still showing the
    // stored currency.
    SetEnabledPainted(CB_UEValut, filled);
}

bool TBroc_Param::CheckMaxSumm() {
    // Before logon the field is hidden and unfilled, so its content says nothing and must not
    // block the other settings.
    if (!LoggedOn()) return true;
    // The stored number is the sum times the denominator times 10000 and has to fit 64 bits, so
    // the limit shrinks as the denominator grows: with 1000 it is about 922337203685.47. The
    // absolute value bounds negative sums as well.
    const double limit = kMaxCurrency / TorgClientParams.denom_cen_get();
    if (std::fabs(EditNumberValue(ed_msumm_ext, false)) < limit) return true;
    MessageBoxQuiet("Максимальная сумма, отображаемая с копейками\r\nне должна превышать " + WholeSumText(limit),
                    "Ошибка", MB_OK | MB_ICONERROR);
    return false;
}

// The counterpart of FillForm. The check stands before the first assignment, so a refusal leaves
// the record whole, not half changed. After it the values go straight into the global record, with
// no copy kept to return to.
bool TBroc_Param::TorgClientParamsFromForm() {
    if (!CheckMaxSumm()) return false;
    TTorgClientParams& params = TorgClientParams;
    params.usedtorgsystem = cbTorgSystem->currentText().toStdString();
    params.summshowlot = rgSummShowLot->checkedId() == 1;
    // Before logon FillForm leaves this field unfilled, and reading it would overwrite the stored
    // sum. The formula reverses the one there: 1500.25 with a denominator of 1000 becomes
    // 15002500000. Rounding to the nearest whole absorbs the small error of the double product.
    if (LoggedOn())
        params.msummext = std::llround(EditNumberValue(ed_msumm_ext, false) * params.denom_cen_get() * 10000.0);
    params.cotirbestitogonly = cbCotirBestOnly->isChecked();
    params.cotirslims = cbCotirLims->isChecked();
    params.closezavform = cbCloseZavForm->isChecked();
    params.waitforbackread = cbWaitForBackRead->isChecked();
    params.infoautoactivate = cbInfoAutoActivate->isChecked();
    const Qt::CheckState restore = cbAutoFormsRestore->checkState();
    // The reverse of FillForm's mapping: black 1, grey 2, empty 0.
    params.autoformsrestore = restore == Qt::Checked ? 1 : restore == Qt::PartiallyChecked ? 2 : 0;
    params.questexit = cb_quest_exit->isChecked();
    // The mask lets digits be left out, so the blanks are trimmed; a field with no number in it
    // counts as 60 minutes.
    params.shmonperiod = StrToIntDef(TrimEx(Text(meShMonPeriod)), 60);
    params.brocshareshow = cb_broc_share_show->isChecked();
    params.brocnews = cb_broc_news->isChecked();
    params.cofirmzavoper = cb_CofirmZavOper->isChecked();
    params.clearcacheconfirm = CB_ClearCacheConfirm->isChecked();
    params.sdelsautoload = cbSdelsAutoload->isChecked();
    params.clearcacheonstart = CB_ClearCacheOnStart->isChecked();
    params.zavdsignkeyident = cbZavDSignKeyIdent->currentText().toStdString();
    // Text typed by hand is stored as it stands; only a folder picked with the "..." button passes
    // through KeyStoreFolderText.
    params.path_xran = Text(edCryptoPath);
    params.shareshowlot = cb_share_show_lot->isChecked();
    params.shareshowkol = cb_share_show_kol->isChecked();
    params.moneyshowrub = cb_money_show_rub->isChecked();
    params.moneyshowusd = cb_money_show_usd->isChecked();
    // The whole line is stored, name included, which is why FillValutCombo compares only up to the
    // pipe.
    params.moneyuevalut = CB_UEValut->currentText().toStdString();
    // Upper-cased as a QString, before the conversion to UTF-8, so letters outside ASCII change as
    // well: "ab1" is stored as "AB1".
    params.schetprefix = edSchetPrefix->text().toUpper().toStdString();
    // Text that is no number counts as 0 and a negative one is raised to 0: "30" gives 30, "abc"
    // and "-5" both give 0.
    params.cashwriteperiod = std::max(StrToIntDef(TrimEx(Text(edCashWritePeriod)), 0), 0);
    params.basdelsexp = cbASdelsExp->isChecked();
    params.sounddo = cb_sound_do->isChecked();
    params.soundgrom = StrToIntDef(TrimEx(Text(ed_sound_grom)), 0);
    params.soundchast = StrToIntDef(TrimEx(Text(ed_sound_chast)), 0);
    MainURL = Text(edMainPage);
    TerminalURL = Text(edTerminalPage);
    return true;
}

// Takes the form first and stops without writing if the sum is refused, the refusal having been
// shown already. The values are then in the running session too, so leaving with "Выйти"
// afterwards does not undo them. CloseQuery has no part here: a typed password takes effect only
// through "Установить".
void TBroc_Param::SaveExecute() {
    if (!TorgClientParamsFromForm()) return;
    SaveTorgClientParams();
    MessageBoxQuiet("Настройки сохранены в файле\r\n" + TorgClientParams.iniFileName, "Информация",
                    MB_OK | MB_ICONINFORMATION);
}

// Accepting and rejecting both end here. Returning before the base call keeps the window open and
// exec running, so the user can correct the values; "Выйти" passes without questions.
void TBroc_Param::done(int result) {
    if (result == QDialog::Accepted && !CloseQuery()) return;
    QDialog::done(result);
}

// Runs the steps of "Установить" in order: note the key store's password, warn of a missing
// signing key, take the form, then renew the key store if the password differs. Each false return
// comes before the key store is touched.
bool TBroc_Param::CloseQuery() {
    // Stays unset when there is no key store, and then none is created at the end. The string is a
    // copy, so it does not depend on the store's life.
    std::optional<std::string> remembered;
    if (const Tautorize_tarvo_xran* store = autorize_tarvo()) {
        remembered = store->Password();
        // Empty and default count as the same password. The typed one is treated alike below, so
        // that leaving the field empty does not renew a store that already has the default.
        if (remembered->empty()) remembered = kDefaultKeyStorePassword;
    }
    if (!IsInformMode() && TorgClientParams.zavdsignkeyident.empty()) {
        const std::string warning = std::string("Не установлен ключ ЭЦП.\r\n") +
                                    "Некоторые операции (напр. операции с заявками) будут недоступны.\r\n\r\n" +
                                    "OK\t\t- возвратиться к установке параметров\r\n" +
                                    "ОТМЕНА\t- установить параметры и продолжить работу";
        // The buttons work as the text explains: OK returns to the dialog, Cancel goes on with the
        // settings. In inform mode the question is not asked.
        if (MessageBoxQuiet(warning, "Предупреждение", MB_OKCANCEL | MB_ICONWARNING) == IDOK) return false;
    }
    // A refused sum stops here, with both the record and the key store as they were.
    if (!TorgClientParamsFromForm()) return false;
    if (remembered) {
        std::string typed = Text(edEcpPass);
        if (typed.empty()) typed = kDefaultKeyStorePassword;
        // An unchanged password keeps the present store. A different one frees it before the new
        // one is created, so pointers got earlier from autorize_tarvo must not be kept across this
        // dialog.
        if (typed != *remembered) {
            autorize_tarvo_free();
            autorize_tarvo_create(typed);
        }
    }
    return true;
}

// Changes only the text of the field; the record gets the folder when the form is taken. A
// cancelled choice gives no value and leaves the field alone.
void TBroc_Param::SelectCryptoPath() {
    const std::string program = std::filesystem::path(ProgramPath()).parent_path().string();
    if (const std::optional<std::string> chosen = SelectFolder(program, "Путь к хранилищу ключей"))
        edCryptoPath->setText(Text(KeyStoreFolderText(*chosen, program)));
}

bool TBroc_Param::eventFilter(QObject* watched, QEvent* event) {
    // The quotes button does nothing on a click; Ctrl+Alt and the right button sound a signal.
    if (watched == btCotir && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::AltModifier;
        // Both keys must be held, and further ones such as Shift do no harm, because the mask
        // drops them before the comparison.
        if (press->button() == Qt::RightButton && (press->modifiers() & both) == both) {
            Beep(1300, 100);
            Beep(1000, 100);
            Beep(1300, 100);
            // True ends the handling, so the button does not see this press; other events go on to
            // the base class.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Each call of the hook makes its own dialog on the stack, freed when ShowAtPage returns, so
// settings outlive it only in the globals. The parent is looked up at the call, not at
// installation, and may be none. Switching off leaves an empty std::function, which throws if
// called, so a caller has to test the hook first.
void InstallTorgClientParamsDialog(bool on) {
    MainWindowHooks().ShowAtPage = on ? [](int page) {
        TBroc_Param form(TCBaseData() != nullptr ? TCBaseData()->MainForm : nullptr);
        return form.ShowAtPage(page);
    } : std::function<int(int)>();
}
