/*
 * Builds the tabbed dialog for the workstation's settings and moves values between its widgets and
 * the objects that hold them. Most pages go through a Tfor_param_fields record: settings_ fills
 * one and SetFields() shows it, then TakeFields() reads the widgets with Fields() and hands the
 * record back. The publication page works on publisher_ directly, which may be null, and the
 * random seed path has its own pair of calls. OK and bt_ustanov apply the values and close the
 * dialog; the save button writes them out and leaves it open.
 */
#include "shell/settings/Tfor_param.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <array>
#include <filesystem>
#include <optional>

#include "crypto/acPGPUtils.h"
#include "export/T__ADOConnection.h"
#include "export/TTCSQLData.h"
#include "foundation/L_GLOBAL.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "foundation/IntText.h"
#include "foundation/mxStrings.h"
#include "foundation/mxWordProcs.h"
#include "platform/AppMessages.h"
#include "platform/DateTime.h"
#include "shell/settings/SettingsWidgets.h"
#include "session/client/T_tuz_shi_user.h"
#include "shell/settings/ProgramDoc.h"
#include "ui/controls/ShowTextForm.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// The protocol categories in the order of the masks' positions.
constexpr std::array<const char*, kProtCategoryCount> kProtCategories{
    "Debug",         "Table message",    "TCP message",        "TCP warning",  "Connect/Disconnect",
    "Security",      "PrimaryAppServer", "Torg prim. message", "Torg message", "Table warning",
    "Recall events", "Windows messages", "Instruction Pointer"};

// The two overloads convert in opposite directions, both as UTF-8: a std::string becomes a QString
// for showing, and a line edit's text becomes a std::string for storing.
QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Where one proxy page's values stand among the dialog's fields, so that both pages are read and
// shown by one piece of code.
struct ProxyFields {
    // These are pointers to members, not values: each names a place that exists in any
    // Tfor_param_fields, so Fields() can write and SetFields() can read through the same table.
    bool Tfor_param_fields::*active;
    std::string Tfor_param_fields::*server;
    std::string Tfor_param_fields::*port;
    bool Tfor_param_fields::*auth;
    std::string Tfor_param_fields::*username;
    std::string Tfor_param_fields::*passphrase;
};
// In the order of Tfor_param::ProxyPages: HTTP, then SOCKS5.
constexpr std::array<ProxyFields, 2> kProxyFields{{
    {&Tfor_param_fields::http_proxy_active, &Tfor_param_fields::http_proxy_server, &Tfor_param_fields::http_proxy_port,
     &Tfor_param_fields::http_proxy_auth, &Tfor_param_fields::http_proxy_username,
     &Tfor_param_fields::http_proxy_passphrase},
    {&Tfor_param_fields::socks5_proxy_active, &Tfor_param_fields::socks5_proxy_server,
     &Tfor_param_fields::socks5_proxy_port, &Tfor_param_fields::socks5_proxy_auth,
     &Tfor_param_fields::socks5_proxy_username, &Tfor_param_fields::socks5_proxy_passphrase},
}};

QPushButton* NewButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QTimeEdit* NewTimeEdit(QWidget* parent, const QString& name) {
    auto* edit = new QTimeEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat("HH:mm:ss");
    return edit;
}

// A radio group of the captions, the group box named name; its buttons' ids are their indexes.
QButtonGroup* NewRadioGroup(QWidget* parent, const QString& name, const QString& caption,
                            const std::vector<QString>& items, QGroupBox*& box) {
    // The caller needs two results: the returned button group, for reading and setting the choice,
    // and the visible box, handed back through the reference, for placing in a layout. The box
    // owns both the group and the radio buttons.
    box = NewNamedGroup(parent, name, caption);
    auto* group = new QButtonGroup(box);
    group->setObjectName(name + "_buttons");
    auto* layout = new QVBoxLayout(box);
    for (std::size_t n = 0; n < items.size(); ++n) {
        auto* radio = new QRadioButton(items[n], box);
        radio->setObjectName(name + "_" + QString::number(n));
        group->addButton(radio, static_cast<int>(n));
        layout->addWidget(radio);
    }
    return group;
}

// Rows are added in the order of kProtCategories, so row n stands for position n of a mask.
// Fields() and SetFields() count on this; sorting the list or inserting a row would attach the
// marks to the wrong categories.
QListWidget* NewCategoryList(QWidget* parent, const QString& name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    for (const char* category : kProtCategories) {
        auto* item = new QListWidgetItem(category, list);
        // The flag lets the user change the mark, and setting a check state is what makes Qt draw
        // the box at all, so both calls are needed.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

// Goes through hours, minutes, seconds and milliseconds because the settings keep a TDateTime and
// the edit takes a QTime. FromQTime() is the way back, over the same four parts.
QTime ToQTime(TDateTime value) {
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(value, hour, minute, second, msec);
    return QTime(hour, minute, second, msec);
}

TDateTime FromQTime(const QTime& time) { return EncodeTime(time.hour(), time.minute(), time.second(), time.msec()); }

}  // namespace

// Text that is not a number counts as 0, so an empty or half-typed period still gets a unit. The
// word forms are in the accusative because they end the phrase begun by the "с периодом в" label.
std::string AutoDCPeriodUnit(const std::string& typed) {
    std::string unit;
    PluralWord("", "минут", "минуту", StrToIntDef(typed, 0), "минуты", "минут", unit);
    return unit;
}

// Works in a fixed order: first the widgets of every page, then the signal connections, then the
// stored values. The values arrive with the slots already connected, which is why SetFields() has
// to hold back the proxy handler.
Tfor_param::Tfor_param(T_system_control& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), publisher_(TCSQLData()) {
    setObjectName("for_param");
    setWindowTitle("Параметры рабочего места информационного клиента");

    pcParams = new QTabWidget(this);
    pcParams->setObjectName("pcParams");
    pcParams->setUsesScrollButtons(false);  // every page's caption stays in view

    // "Соединение": the application server, then the proxies on pages of their own.
    QWidget* connection = NewNamedPage(pcParams, "tsConnection", "Соединение");
    // The edits start as children of the page. A Qt layout passes the widgets it takes to the
    // widget it is installed on, so they end up owned by the group box and need no deletion here.
    ed_server = NewNamedEdit(connection, "ed_server");
    ed_database = NewNamedEdit(connection, "ed_database");
    ed_user = NewNamedEdit(connection, "ed_user");
    ed_app_server_comp = NewNamedEdit(connection, "ed_app_server_comp");
    ed_app_lport = NewNamedEdit(connection, "ed_app_lport");
    ed_app_server = NewNamedEdit(connection, "ed_app_server");
    CB_app_SSL = NewNamedCheck(connection, "CB_app_SSL", "SSL");
    QGroupBox* connectGroup = NewNamedGroup(connection, "gbConnection", " Установка соединения ");
    QFormLayout* connectForm = NewWideForm(connectGroup);
    connectForm->addRow("Сервер баз данных", ed_server);
    connectForm->addRow("База данных", ed_database);
    connectForm->addRow("Пользователь", ed_user);
    connectForm->addRow("Имя комп. с сервером прил.", ed_app_server_comp);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(ed_app_lport, 1);
    portRow->addWidget(CB_app_SSL);
    connectForm->addRow("Порт", portRow);
    connectForm->addRow("Имя сервера приложений", ed_app_server);

    pcProxy = new QTabWidget(connection);
    pcProxy->setObjectName("pcProxy");
    // One builder serves both proxies, and the prefix keeps the object names apart: "HTTPProxy"
    // gives "ED_HTTPProxyServer", "SOCKS5Proxy" gives "ED_SOCKS5ProxyServer". The initialisers are
    // positional, so their order has to follow the members of ProxyControls.
    const auto proxyPage = [this](const QString& prefix, const QString& caption) {
        QWidget* page = NewNamedPage(pcProxy, "ts" + prefix, caption);
        ProxyControls controls{NewNamedCheck(page, "CB_" + prefix + "Active", "Активен"),
                               NewNamedEdit(page, "ED_" + prefix + "Server"),
                               NewNamedEdit(page, "ED_" + prefix + "Port"),
                               NewNamedCheck(page, "CB_" + prefix + "Auth", "Авторизация на сервере"),
                               NewNamedEdit(page, "ED_" + prefix + "Login"),
                               NewNamedEdit(page, "ED_" + prefix + "Password")};
        QFormLayout* form = NewWideForm(page);
        form->addRow(controls.active);
        form->addRow("Сервер", controls.server);
        form->addRow("Порт", controls.port);
        form->addRow(controls.auth);
        form->addRow("Логин", controls.username);
        form->addRow("Пароль", controls.passphrase);
        return controls;
    };
    httpProxy = proxyPage("HTTPProxy", "HTTP Proxy");
    socks5Proxy = proxyPage("SOCKS5Proxy", "SOCKS5 Proxy");
    auto* connectionLayout = new QVBoxLayout(connection);
    connectionLayout->addWidget(connectGroup);
    connectionLayout->addWidget(pcProxy);
    connectionLayout->addStretch(1);

    // "Пути"
    QWidget* paths = NewNamedPage(pcParams, "tsPaths", "Пути");
    ed_path_database = NewNamedEdit(paths, "ed_path_database");
    ed_prot_path = NewNamedEdit(paths, "ed_prot_path");
    ed_path_report = NewNamedEdit(paths, "ed_path_report");
    ed_path_smp = NewNamedEdit(paths, "ed_path_smp");
    QGroupBox* common = NewNamedGroup(paths, "gbCommonPaths", " Общие переменные ");
    QFormLayout* commonForm = NewWideForm(common);
    commonForm->addRow("Путь на область протокола", ed_prot_path);
    commonForm->addRow("Отчеты", ed_path_report);
    commonForm->addRow("Шаблоны отчетов", ed_path_smp);
    auto* pathsLayout = new QVBoxLayout(paths);
    pathsLayout->addWidget(new QLabel("Каталог с локальными базами данных", paths));
    pathsLayout->addWidget(ed_path_database);
    pathsLayout->addWidget(common);
    pathsLayout->addStretch(1);

    // "Параметры"
    QWidget* params = NewNamedPage(pcParams, "tsParams", "Параметры");
    ed_select_cart = NewNamedCheck(params, "ed_select_cart", "Переход в карточку при выборе");
    ed_list_otbor = NewNamedCheck(params, "ed_list_otbor", "Разворачивать списки с активным окном отбора");
    ed_ask_edit = NewNamedCheck(params, "ed_ask_edit", "Спрашивать подтверждение при выходе из карточек");
    ed_spis_kol = NewNamedCheck(params, "ed_spis_kol", "Всегда показывать полное кол-во записей в списке");
    ed_spis_ins = NewNamedCheck(params, "ed_spis_ins", "Позиционирование на добавленной (измененной) записи");
    ed_print_font = NewNamedEdit(params, "ed_print_font");
    QGroupBox* quantity = NewNamedGroup(params, "gbQuantity", " Режимы отображения количества ");
    QGroupBox* formatBox = nullptr;
    rg_kol_format = NewRadioGroup(quantity, "rg_kol_format", " Форматирование ",
                                  {"нет", "при отображении", "при редактировании"}, formatBox);
    ed_kol_share_len = NewNumberEdit(quantity, "ed_kol_share_len", TTuz_edit_number::ted_Integer, 4, 0);
    ed_kol_share_dec = NewNumberEdit(quantity, "ed_kol_share_dec", TTuz_edit_number::ted_Integer, 4, 0);
    ed_kol_money_len = NewNumberEdit(quantity, "ed_kol_money_len", TTuz_edit_number::ted_Integer, 4, 0);
    ed_kol_money_dec = NewNumberEdit(quantity, "ed_kol_money_dec", TTuz_edit_number::ted_Integer, 4, 0);
    lb_kol_share = new QLabel(quantity);
    lb_kol_share->setObjectName("lb_kol_share");
    auto* sizes = new QGridLayout;
    sizes->addWidget(new QLabel("Длина поля", quantity), 0, 1);
    sizes->addWidget(new QLabel("Точность", quantity), 0, 2);
    sizes->addWidget(lb_kol_share, 1, 0);
    sizes->addWidget(ed_kol_share_len, 1, 1);
    sizes->addWidget(ed_kol_share_dec, 1, 2);
    sizes->addWidget(new QLabel("Ден. средства", quantity), 2, 0);
    sizes->addWidget(ed_kol_money_len, 2, 1);
    sizes->addWidget(ed_kol_money_dec, 2, 2);
    auto* quantityLayout = new QHBoxLayout(quantity);
    quantityLayout->addWidget(formatBox);
    quantityLayout->addLayout(sizes);
    auto* paramsLayout = new QVBoxLayout(params);
    for (QCheckBox* box : {ed_select_cart, ed_list_otbor, ed_ask_edit, ed_spis_kol, ed_spis_ins})
        paramsLayout->addWidget(box);
    auto* fontRow = new QFormLayout;
    fontRow->addRow("Шрифты для отчетов", ed_print_font);
    paramsLayout->addLayout(fontRow);
    paramsLayout->addWidget(quantity);
    paramsLayout->addStretch(1);

    // "Протокол"
    QWidget* protocol = NewNamedPage(pcParams, "tsProtocol", "Протокол");
    cb_prot_display = NewNamedCheck(protocol, "cb_prot_display", "Дисплей");
    clb_prot_display = NewCategoryList(protocol, "clb_prot_display");
    cb_prot_file = NewNamedCheck(protocol, "cb_prot_file", "Файл протокола");
    clb_prot_file = NewCategoryList(protocol, "clb_prot_file");
    edLogsCount = NewNamedEdit(protocol, "edLogsCount");
    auto* lists = new QGridLayout;
    lists->addWidget(cb_prot_display, 0, 0);
    lists->addWidget(clb_prot_display, 1, 0);
    lists->addWidget(cb_prot_file, 0, 1);
    lists->addWidget(clb_prot_file, 1, 1);
    auto* logsRow = new QFormLayout;
    logsRow->addRow("Максимальное количество лог файлов", edLogsCount);
    auto* protocolLayout = new QVBoxLayout(protocol);
    protocolLayout->addLayout(lists, 1);
    protocolLayout->addLayout(logsRow);

    // "Отладка"
    QWidget* debug = NewNamedPage(pcParams, "tsDebug", "Отладка");
    QGroupBox* criptoBox = nullptr;
    // The caption order fixes the ids: 0 for PGP, 1 for DUMMY. The id is what travels through the
    // fields record as cripto_pack_index, so reordering the captions would change the meaning of a
    // stored choice.
    rg_cripto_pack = NewRadioGroup(debug, "rg_cripto_pack", " Пакет криптозащиты ", {"PGP", "DUMMY"}, criptoBox);
    cb_reconnect_yes =
        NewNamedCheck(debug, "cb_reconnect_yes", "Пытаться восстановить соединение без логического разрыва");
    cb_time_zone = NewNamedCheck(debug, "cb_time_zone", "Поддержка часового пояса");
    QGroupBox* autoDC = NewNamedGroup(debug, "gbAutoDisconnect", " Автоматический разрыв соединения ");
    CB_AutoDisconnect = NewNamedCheck(autoDC, "CB_AutoDisconnect", "Разрывать соединение с сервером");
    ED_AutoDCPeriod = NewNamedEdit(autoDC, "ED_AutoDCPeriod");
    LB_AutoDCPeriodUnit = new QLabel(autoDC);
    LB_AutoDCPeriodUnit->setObjectName("LB_AutoDCPeriodUnit");
    DT_AutoDCStartTime = NewTimeEdit(autoDC, "DT_AutoDCStartTime");
    DT_AutoDCStopTime = NewTimeEdit(autoDC, "DT_AutoDCStopTime");
    CB_AutoDCSoft = NewNamedCheck(autoDC, "CB_AutoDCSoft", "Мягкий рестарт системы");
    CB_AutoDCTimeActive = NewNamedCheck(autoDC, "CB_AutoDCTimeActive", "Учитывать временной интервал");
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(CB_AutoDisconnect);
    periodRow->addWidget(new QLabel("с периодом в ", autoDC));
    periodRow->addWidget(ED_AutoDCPeriod);
    periodRow->addWidget(LB_AutoDCPeriodUnit);
    periodRow->addStretch(1);
    auto* timesRow = new QHBoxLayout;
    timesRow->addWidget(new QLabel("начиная в", autoDC));
    timesRow->addWidget(DT_AutoDCStartTime);
    timesRow->addWidget(new QLabel("и заканчивая в", autoDC));
    timesRow->addWidget(DT_AutoDCStopTime);
    timesRow->addStretch(1);
    auto* autoDCLayout = new QVBoxLayout(autoDC);
    autoDCLayout->addLayout(periodRow);
    autoDCLayout->addLayout(timesRow);
    autoDCLayout->addWidget(CB_AutoDCSoft);
    autoDCLayout->addWidget(CB_AutoDCTimeActive);
    auto* debugLayout = new QVBoxLayout(debug);
    debugLayout->addWidget(criptoBox);
    debugLayout->addWidget(cb_reconnect_yes);
    debugLayout->addWidget(cb_time_zone);
    debugLayout->addWidget(autoDC);
    debugLayout->addStretch(1);

    // "PGP"
    QWidget* pgp = NewNamedPage(pcParams, "tsPGP", "PGP");
    ED_PGPRandomSeed = NewNamedEdit(pgp, "ED_PGPRandomSeed");
    BT_SelectRandomSeed = NewButton(pgp, "BT_SelectRandomSeed", "...");
    auto* seedRow = new QHBoxLayout;
    seedRow->addWidget(ED_PGPRandomSeed, 1);
    seedRow->addWidget(BT_SelectRandomSeed);
    auto* pgpLayout = new QVBoxLayout(pgp);
    pgpLayout->addWidget(new QLabel("Randon seed file", pgp));
    pgpLayout->addLayout(seedRow);
    pgpLayout->addStretch(1);

    // "Публикация"
    QWidget* publication = NewNamedPage(pcParams, "tsPublication", "Публикация");
    CB_PubProfile = new QComboBox(publication);
    CB_PubProfile->setObjectName("CB_PubProfile");
    acSavePubProfile = new QAction("Сохранить...", this);
    acSavePubProfile->setObjectName("acSavePubProfile");
    BT_SavePubProfile = NewButton(publication, "BT_SavePubProfile", "Сохранить...");
    CB_PubProvider = new QComboBox(publication);
    CB_PubProvider->setObjectName("CB_PubProvider");
    // Editable, so a provider missing from the list can be typed by hand and a loaded one can be
    // shown even when the list does not hold it.
    CB_PubProvider->setEditable(true);
    ED_PubServer = NewNamedEdit(publication, "ED_PubServer");
    ED_PubPort = NewNamedEdit(publication, "ED_PubPort");
    ED_PubDatabase = NewNamedEdit(publication, "ED_PubDatabase");
    ED_PubUsername = NewNamedEdit(publication, "ED_PubUsername");
    ED_PubUserPass = NewNamedEdit(publication, "ED_PubUserPass");
    ED_PubUserPass->setEchoMode(QLineEdit::Password);
    ED_PubExtras = NewNamedEdit(publication, "ED_PubExtras");
    CB_PubActive = NewNamedCheck(publication, "CB_PubActive", "Публикация таблиц включена");
    acPubConnectionTest = new QAction("Тест...", this);
    acPubConnectionTest->setObjectName("acPubConnectionTest");
    acPubConnectionTest->setToolTip("Тест соединения");
    BT_PubConnectionTest = NewButton(publication, "BT_PubConnectionTest", "Тест...");
    BT_PubConnectionTest->setToolTip("Тест соединения");
    CB_PubClearOnFirstPublish =
        NewNamedCheck(publication, "CB_PubClearOnFirstPublish", "Очищать таблицы при первой публикации");
    const std::pair<QWidget*, const char*> hints[] = {
        {CB_PubProvider, "[ConnParams].Provider"}, {ED_PubServer, "[ConnParams].Server"},
        {ED_PubPort, "[ConnParams].Port"},         {ED_PubDatabase, "[ConnParams].Database"},
        {ED_PubUsername, "[ConnParams].Username"}, {ED_PubUserPass, "[ConnParams].UserPass"},
        {ED_PubExtras, "[ConnParams].Extras"},     {CB_PubActive, "[Params].Active"}};
    for (const auto& [widget, hint] : hints) widget->setToolTip(hint);
    auto* profileRow = new QHBoxLayout;
    profileRow->addWidget(CB_PubProfile, 1);
    profileRow->addWidget(BT_SavePubProfile);
    // Made without a parent widget: it becomes part of the page when pubLayout takes it below.
    QFormLayout* pubForm = NewWideForm();
    pubForm->addRow("Профиль", profileRow);
    pubForm->addRow("Провайдер", CB_PubProvider);
    pubForm->addRow("Сервер", ED_PubServer);
    pubForm->addRow("Порт", ED_PubPort);
    pubForm->addRow("База данных", ED_PubDatabase);
    pubForm->addRow("Пользователь", ED_PubUsername);
    pubForm->addRow("Пароль", ED_PubUserPass);
    auto* pubLayout = new QVBoxLayout(publication);
    pubLayout->addLayout(pubForm);
    pubLayout->addWidget(new QLabel("Дополнительные параметры ADO соединения", publication));
    pubLayout->addWidget(ED_PubExtras);
    auto* activeRow = new QHBoxLayout;
    activeRow->addWidget(CB_PubActive, 1);
    activeRow->addWidget(BT_PubConnectionTest);
    pubLayout->addLayout(activeRow);
    pubLayout->addWidget(CB_PubClearOnFirstPublish);
    pubLayout->addStretch(1);

    // The button column.
    btOK = NewButton(this, "btOK", "OK");
    // Enter in the dialog presses OK, and so applies the values and closes.
    btOK->setDefault(true);
    btCancel = NewButton(this, "btCancel", "Отмена");
    btHelp = NewButton(this, "btHelp", "Справка");
    btSave = NewButton(this, "btSave", "Сохранить");
    bt_ustanov = NewButton(this, "bt_ustanov", "Установить");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {btOK, btCancel, btHelp, btSave, bt_ustanov}) buttons->addWidget(button);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(pcParams, 1);
    layout->addLayout(buttons);

    connect(btOK, &QPushButton::clicked, this, &Tfor_param::OkExecute);
    // reject() ends in done() like accept() does, so a cancelled dialog is unregistered too. None
    // of the dialog's own apply steps run on this way.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btHelp, &QPushButton::clicked, this, [] { ShowProgramDoc(); });
    connect(btSave, &QPushButton::clicked, this, &Tfor_param::SaveExecute);
    connect(bt_ustanov, &QPushButton::clicked, this, &Tfor_param::UstanovExecute);
    connect(BT_SelectRandomSeed, &QPushButton::clicked, this, &Tfor_param::SelectRandomSeed);
    connect(ED_AutoDCPeriod, &QLineEdit::textChanged, this, &Tfor_param::AutoDCPeriodChanged);
    // The button only triggers the action and the action runs the handler, so both ways of
    // starting it end in the same slot.
    connect(BT_SavePubProfile, &QPushButton::clicked, acSavePubProfile, &QAction::trigger);
    connect(acSavePubProfile, &QAction::triggered, this, &Tfor_param::SavePubProfileExecute);
    connect(BT_PubConnectionTest, &QPushButton::clicked, acPubConnectionTest, &QAction::trigger);
    connect(acPubConnectionTest, &QAction::triggered, this, &Tfor_param::PubConnectionTestExecute);
    // activated comes from the user's choice, also when the entry already shown is picked again;
    // that reloads the profile and replaces what was typed on the page.
    connect(CB_PubProfile, &QComboBox::activated, this, &Tfor_param::PubProfileChanged);
    // textEdited is sent for the user's typing but not for setText(), so filling the page from the
    // publisher does not count as a new password. SavePublication() asks for this flag.
    connect(ED_PubUserPass, &QLineEdit::textEdited, this, [this] { pubPassEdited_ = true; });
    // The lambda keeps the pointer, not a copy of the controls. It points at a member of the
    // dialog, so it stays valid as long as the connection does, and ProxyToggled() can tell the
    // pages apart by address.
    for (const ProxyControls* page : ProxyPages())
        connect(page->active, &QCheckBox::toggled, this, [this, page](bool checked) { ProxyToggled(*page, checked); });

    // Shown from the settings.
    Tfor_param_fields fields;
    settings_.ToForm(fields);
    SetFields(fields);
    // The seed path is not part of the fields record: it is read here through the PGP helper and
    // written back by StoreRandomSeed().
    std::string seed;
    PGPGetRandSeedPath(seed);
    ED_PGPRandomSeed->setText(Text(seed));
    pcParams->setCurrentIndex(0);
    // Opens on the SOCKS5 page when that proxy is active, otherwise on HTTP, also when neither is.
    // The indexes follow the order in which the two pages were built. This has to come after
    // SetFields(), which sets the check box it looks at.
    pcProxy->setCurrentIndex(socks5Proxy.active->isChecked() ? 1 : 0);
    lb_kol_share->setText("Товар");
    bt_ustanov->setVisible(false);
    // Without a publisher the page stays visible but disabled. The publication methods that reach
    // for publisher_ also test it themselves or are called only after such a test, because OK and
    // save run in either case.
    publication->setEnabled(publisher_ != nullptr);
    if (publisher_) {
        PublicationToForm(true);
        // A copy of the connection data as it was when the dialog opened. ApplyPublication()
        // compares against it to decide whether the connection settings have changed, so it must
        // be taken before anything is edited.
        snapshot_ = std::make_unique<T__DBConnBaseData>();
        snapshot_->Assign(&publisher_->ConnData());
    }
    pubPassEdited_ = false;
    // Paired with DestroyHandle() in the destructor.
    CreateHandle();
}

// Unregister() is repeated here for a dialog destroyed without passing through done(); after
// done() it does nothing. The number formats are validated however the dialog was closed, a cancel
// included.
Tfor_param::~Tfor_param() {
    Unregister();
    DestroyHandle();
    settings_.ValidateNumberFormats();
}

// Reads the widgets and changes nothing, neither in the dialog nor in the settings. The texts are
// taken as typed, without checks, so ranges and formats are left to whoever receives the record.
Tfor_param_fields Tfor_param::Fields() const {
    Tfor_param_fields fields;
    fields.ed_server = Text(ed_server);
    fields.ed_database = Text(ed_database);
    fields.ed_user = Text(ed_user);
    fields.ed_app_server_comp = Text(ed_app_server_comp);
    fields.ed_app_lport = Text(ed_app_lport);
    fields.ed_app_server = Text(ed_app_server);
    fields.CB_app_SSL = CB_app_SSL->isChecked();
    const std::array<const ProxyControls*, 2> proxies = ProxyPages();
    for (std::size_t n = 0; n < proxies.size(); ++n) {
        const ProxyControls& page = *proxies[n];
        const ProxyFields& at = kProxyFields[n];
        // The dot binds tighter than the member pointer operator, so this reads as
        // fields.*(at.active). Entry n of ProxyPages() has to be the same proxy as entry n of
        // kProxyFields.
        fields.*at.active = page.active->isChecked();
        fields.*at.server = Text(page.server);
        fields.*at.port = Text(page.port);
        fields.*at.auth = page.auth->isChecked();
        fields.*at.username = Text(page.username);
        fields.*at.passphrase = Text(page.passphrase);
    }
    fields.ed_path_database = Text(ed_path_database);
    fields.ed_prot_path = Text(ed_prot_path);
    fields.ed_path_report = Text(ed_path_report);
    fields.ed_path_smp = Text(ed_path_smp);
    fields.ed_select_cart = ed_select_cart->isChecked();
    fields.ed_list_otbor = ed_list_otbor->isChecked();
    fields.ed_ask_edit = ed_ask_edit->isChecked();
    fields.ed_spis_kol = ed_spis_kol->isChecked();
    fields.ed_spis_ins = ed_spis_ins->isChecked();
    fields.ed_print_font = Text(ed_print_font);
    // checkedId() is the caption's index, 0 to 2, or -1 when nothing is chosen. SetFields() checks
    // one button, and an exclusive group then keeps exactly one checked.
    fields.kol_format_index = rg_kol_format->checkedId();
    // A number edit that holds no number reads as 0; the settings bring it into range.
    const auto integer = [](TTuz_edit_number* edit) { return StrToIntDef(edit->text().trimmed().toStdString(), 0); };
    fields.kol_share_len = integer(ed_kol_share_len);
    fields.kol_share_dec = integer(ed_kol_share_dec);
    fields.kol_money_len = integer(ed_kol_money_len);
    fields.kol_money_dec = integer(ed_kol_money_dec);
    fields.prot_use_display = cb_prot_display->isChecked();
    fields.prot_use_file = cb_prot_file->isChecked();
    // item(row) exists for each n because both lists were filled from kProtCategories, an array of
    // exactly kProtCategoryCount entries. Row and mask position are the same number.
    for (std::size_t n = 0; n < kProtCategoryCount; ++n) {
        const int row = static_cast<int>(n);
        fields.prot_display_list[n] = clb_prot_display->item(row)->checkState() == Qt::Checked;
        fields.prot_file_list[n] = clb_prot_file->item(row)->checkState() == Qt::Checked;
    }
    fields.edLogsCount = Text(edLogsCount);
    fields.cripto_pack_index = rg_cripto_pack->checkedId();
    fields.reconnect_yes = cb_reconnect_yes->isChecked();
    fields.time_zone = cb_time_zone->isChecked();
    fields.AutoDisconnect = CB_AutoDisconnect->isChecked();
    fields.ED_AutoDCPeriod = Text(ED_AutoDCPeriod);
    fields.AutoDCStartTime = FromQTime(DT_AutoDCStartTime->time());
    fields.AutoDCStopTime = FromQTime(DT_AutoDCStopTime->time());
    fields.AutoDCSoft = CB_AutoDCSoft->isChecked();
    fields.AutoDCTimeActive = CB_AutoDCTimeActive->isChecked();
    return fields;
}

// The counterpart of Fields(): a value added to the record needs a line in both, or it is lost on
// the way through the dialog.
void Tfor_param::SetFields(const Tfor_param_fields& fields) {
    ed_server->setText(Text(fields.ed_server));
    ed_database->setText(Text(fields.ed_database));
    ed_user->setText(Text(fields.ed_user));
    ed_app_server_comp->setText(Text(fields.ed_app_server_comp));
    ed_app_lport->setText(Text(fields.ed_app_lport));
    ed_app_server->setText(Text(fields.ed_app_server));
    CB_app_SSL->setChecked(fields.CB_app_SSL);
    // Both proxies are shown as stored, without one clearing the other.
    const std::array<const ProxyControls*, 2> proxies = ProxyPages();
    // setChecked() sends toggled at once and so runs ProxyToggled() inside this loop. With both
    // proxies stored as active, checking the second would clear the first; the guard makes the
    // handler return straight away.
    proxyGuard_ = true;
    for (std::size_t n = 0; n < proxies.size(); ++n) proxies[n]->active->setChecked(fields.*kProxyFields[n].active);
    proxyGuard_ = false;
    for (std::size_t n = 0; n < proxies.size(); ++n) {
        const ProxyControls& page = *proxies[n];
        const ProxyFields& at = kProxyFields[n];
        page.server->setText(Text(fields.*at.server));
        page.port->setText(Text(fields.*at.port));
        page.auth->setChecked(fields.*at.auth);
        page.username->setText(Text(fields.*at.username));
        page.passphrase->setText(Text(fields.*at.passphrase));
    }
    ed_path_database->setText(Text(fields.ed_path_database));
    ed_prot_path->setText(Text(fields.ed_prot_path));
    ed_path_report->setText(Text(fields.ed_path_report));
    ed_path_smp->setText(Text(fields.ed_path_smp));
    ed_select_cart->setChecked(fields.ed_select_cart);
    ed_list_otbor->setChecked(fields.ed_list_otbor);
    ed_ask_edit->setChecked(fields.ed_ask_edit);
    ed_spis_kol->setChecked(fields.ed_spis_kol);
    ed_spis_ins->setChecked(fields.ed_spis_ins);
    ed_print_font->setText(Text(fields.ed_print_font));
    // The index has to be the id of an existing button, 0 to 2 here: button() returns null for any
    // other number, and the result is used directly.
    rg_kol_format->button(fields.kol_format_index)->setChecked(true);
    ed_kol_share_len->SetAsInteger(fields.kol_share_len);
    ed_kol_share_dec->SetAsInteger(fields.kol_share_dec);
    ed_kol_money_len->SetAsInteger(fields.kol_money_len);
    ed_kol_money_dec->SetAsInteger(fields.kol_money_dec);
    cb_prot_display->setChecked(fields.prot_use_display);
    cb_prot_file->setChecked(fields.prot_use_file);
    for (std::size_t n = 0; n < kProtCategoryCount; ++n) {
        const int row = static_cast<int>(n);
        clb_prot_display->item(row)->setCheckState(fields.prot_display_list[n] ? Qt::Checked : Qt::Unchecked);
        clb_prot_file->item(row)->setCheckState(fields.prot_file_list[n] ? Qt::Checked : Qt::Unchecked);
    }
    edLogsCount->setText(Text(fields.edLogsCount));
    // The same rule with two buttons: the index must be 0 or 1.
    rg_cripto_pack->button(fields.cripto_pack_index)->setChecked(true);
    cb_reconnect_yes->setChecked(fields.reconnect_yes);
    cb_time_zone->setChecked(fields.time_zone);
    CB_AutoDisconnect->setChecked(fields.AutoDisconnect);
    ED_AutoDCPeriod->setText(Text(fields.ED_AutoDCPeriod));
    // setText() sends textChanged only when the text differs. An empty stored period leaves the
    // empty edit as it is and sends nothing, so the unit label is refreshed by this direct call.
    AutoDCPeriodChanged();
    DT_AutoDCStartTime->setTime(ToQTime(fields.AutoDCStartTime));
    DT_AutoDCStopTime->setTime(ToQTime(fields.AutoDCStopTime));
    CB_AutoDCSoft->setChecked(fields.AutoDCSoft);
    CB_AutoDCTimeActive->setChecked(fields.AutoDCTimeActive);
}

// Qt can send a show event more than once in a dialog's life, so the work here is written to be
// repeated: registration happens once, while the visibility of bt_ustanov is decided anew each
// time.
void Tfor_param::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    bt_ustanov->setVisible(ShowSetButton);
    // The flag serves one show: it is taken and cleared here, and UstanovExecute() sets it again.
    // Without the reset, the button would stay on offer after it had once been asked for.
    ShowSetButton = false;
    // A null result leaves registered_ false, so the next show tries again and Unregister() does
    // not undo a registration that never took place.
    if (!registered_) registered_ = RegActiveForm(this, "Inst0001") != nullptr;
}

// accept() and reject() both come through here, which makes it the one place to unregister on a
// normal close. It is done first, before QDialog hides the window and ends a modal loop.
void Tfor_param::done(int result) {
    Unregister();
    QDialog::done(result);
}

// May be called any number of times. The flag is cleared before the outer call, so a second entry,
// even from inside UnregActiveForm(), returns at once.
void Tfor_param::Unregister() {
    if (!registered_) return;
    registered_ = false;
    UnregActiveForm(this);
}

// Copies from settings_, not from the widgets, so it gives the new server only after TakeFields()
// has run. With no user object there is nothing to update and the settings alone hold the values.
void Tfor_param::ApplyServerToUser() const {
    T_tuz_shi_user* user = shi_user_get();
    if (!user) return;
    user->app_server_comp = settings_.app_server_comp;
    user->port = settings_.app_lport;
    user->ssl = settings_.app_SSL;
}

// Takes the path straight from the edit, as typed, an empty one included. It does not depend on
// TakeFields().
void Tfor_param::StoreRandomSeed() const { PGPSetRandSeedPath(Text(ED_PGPRandomSeed)); }

// The first step of OK, save and bt_ustanov alike. After it settings_ holds the dialog's values in
// memory; writing them out is a separate step that only SaveExecute() takes.
void Tfor_param::TakeFields() {
    Tfor_param_fields fields = Fields();
    settings_.FromForm(fields);
    edLogsCount->setText(Text(fields.edLogsCount));  // the count as the settings took it
}

// Applies the values to the running program: settings, user and publisher. It calls neither
// settings_.Save() nor SavePublication(), so keeping the values is the job of the save button.
void Tfor_param::OkExecute() {
    TakeFields();
    ApplyServerToUser();
    ApplyPublication();
    StoreRandomSeed();
    // Comes after the values are in place, so that a form reacting to the message reads the new
    // ones.
    PostToAllForms(WM_APP_PARAMS_SAVED, 0, 0);
    accept();
}

// Writes the settings and the publication parameters and keeps the dialog open. It does not pass
// the server on to the user object or notify the other forms; that happens when the dialog is
// closed with OK.
void Tfor_param::SaveExecute() {
    TakeFields();
    settings_.Save();
    SavePublication();
    StoreRandomSeed();
    MessageBoxQuiet("Записано", "Информация", MB_OK | MB_ICONINFORMATION);
}

// Applies the same values as OKExecute() and closes as accepted, but posts no message to the other
// forms.
void Tfor_param::UstanovExecute() {
    TakeFields();
    ApplyServerToUser();
    ApplyPublication();
    StoreRandomSeed();
    // Set before accept(), so that it is already in place for the next show, which offers
    // bt_ustanov again.
    ShowSetButton = true;
    accept();
}

// Opens the file dialog where the current path points: "keys/seed.bin" gives the folder "keys" and
// the name "seed.bin". A bare file name or an empty edit has no folder, so the program's own is
// used. A cancelled dialog leaves the edit untouched.
void Tfor_param::SelectRandomSeed() {
    const std::filesystem::path named(Text(ED_PGPRandomSeed));
    const std::string folder = named.has_parent_path() ? named.parent_path().string()
                                                       : std::filesystem::path(ProgramPath()).parent_path().string();
    if (const std::optional<std::string> chosen = OpenFileName(folder, named.filename().string()))
        ED_PGPRandomSeed->setText(Text(*chosen));
}

// Keeps at most one proxy active when the user checks a box. Unchecking is ignored, so both may be
// off and the other one is never switched on in its place.
void Tfor_param::ProxyToggled(const ProxyControls& page, bool checked) {
    if (proxyGuard_ || !checked) return;
    proxyGuard_ = true;
    // Compared by address, which works because the connection passes the dialog's own member and
    // not a copy. Clearing the other box sends toggled again, and the guard stops that nested call
    // at the first line.
    const ProxyControls& other = &page == &httpProxy ? socks5Proxy : httpProxy;
    other.active->setChecked(false);
    proxyGuard_ = false;
}

// Runs on each change of the text, so the unit beside the edit agrees with the number while it is
// being typed.
void Tfor_param::AutoDCPeriodChanged() { LB_AutoDCPeriodUnit->setText(Text(AutoDCPeriodUnit(Text(ED_AutoDCPeriod)))); }

namespace {

// Set while a chosen profile is being loaded, so that refilling the page does not choose again.
bool gPubProfileChanging = false;

}  // namespace

// Shows the publisher's current data; publisher_ must not be null. With refill the two combo lists
// are built again and the selection is left to the fill calls. Without it the lists stay and only
// the selection moves, which is enough after a change of profile.
void Tfor_param::PublicationToForm(bool refill) {
    T__DBConnData& data = publisher_->ConnData();
    CB_PubActive->setChecked(publisher_->Active);
    CB_PubClearOnFirstPublish->setChecked(publisher_->ClearOnFirstPublish);
    if (refill) {
        data.FillProfileCombo(CB_PubProfile);
        data.FillProviderCombo(CB_PubProvider);
    } else {
        // findText() gives -1 for a profile that is not in the list, and the combo then shows no
        // selection instead of the previous profile's name.
        CB_PubProfile->setCurrentIndex(CB_PubProfile->findText(Text(data.GetProfile())));
        CB_PubProvider->setCurrentText(Text(data.Provider));
    }
    ED_PubServer->setText(Text(data.Server));
    // Port 0 is shown as "0". On the way back PublicationFields() turns an empty or non-numeric
    // port into 0 too.
    ED_PubPort->setText(QString::number(data.Port));
    ED_PubDatabase->setText(Text(data.Database));
    ED_PubUsername->setText(Text(data.Username));
    ED_PubUserPass->setText(Text(data.UserPass));
    ED_PubExtras->setText(Text(data.Extras));
    PaintPubPassword();
}

// Writes into whatever record it is given, so the same code fills the publisher's own data when
// applying and a temporary record when testing. The provider is trimmed because it can be typed by
// hand; the other texts go in as they stand.
void Tfor_param::PublicationFields(T__DBConnData& data) const {
    data.SetProfile(CB_PubProfile->currentText().toStdString());
    data.Provider = CB_PubProvider->currentText().trimmed().toStdString();
    data.Server = Text(ED_PubServer);
    data.Port = StrToIntDef(Text(ED_PubPort), 0);
    data.Database = Text(ED_PubDatabase);
    data.Username = Text(ED_PubUsername);
    data.UserPass = Text(ED_PubUserPass);
    data.Extras = Text(ED_PubExtras);
    // Runs last, when all the fields it may look at have their new values.
    data.Classify();
}

// Changes the publisher in memory only. Without a publisher it does nothing, so OK and bt_ustanov
// can call it unconditionally.
void Tfor_param::ApplyPublication() {
    if (!publisher_) return;
    publisher_->Active = CB_PubActive->isChecked();
    publisher_->ClearOnFirstPublish = CB_PubClearOnFirstPublish->isChecked();
    PublicationFields(publisher_->ConnData());
    // Compared with the copy made when the dialog opened, not with the previous apply, so applying
    // twice in one session does not hide an earlier change.
    publisher_->SettingsChanged = T__DBConnBaseData::Differs(snapshot_.get(), &publisher_->ConnData());
}

// The order matters: the form's values go into the publisher first, then the password kind is
// settled, and only then are the parameters and the connection data written out.
void Tfor_param::SavePublication() {
    if (!publisher_) return;
    ApplyPublication();
    // Only a password typed in this dialog is normalized; one that was merely loaded and shown
    // keeps the kind it came with.
    if (pubPassEdited_) publisher_->ConnData().NormalizeUserPassKind();
    publisher_->SaveParams();
    publisher_->ConnData().Save();
    // The kind may have changed just above, and the colour of the edit depends on it.
    PaintPubPassword();
}

// Marks the password edit with a yellow background when the kind is '!' or '|'. Without a
// publisher the kind counts as 0 and the edit keeps the normal colour.
void Tfor_param::PaintPubPassword() {
    const char kind = publisher_ ? publisher_->ConnData().UserPassKind : 0;
    QPalette palette = ED_PubUserPass->palette();
    // The normal colour is taken from the application's palette, not from the edit's own, which
    // may still be yellow from an earlier call and would then never change back.
    palette.setColor(QPalette::Base,
                     kind == '!' || kind == '|' ? QColor(Qt::yellow) : QApplication::palette().color(QPalette::Base));
    ED_PubUserPass->setPalette(palette);
}

// The choice goes into the publisher's own data at once, without waiting for OK. Values typed on
// the page but not yet applied are replaced by those of the chosen profile.
void Tfor_param::PubProfileChanged() {
    if (!publisher_ || gPubProfileChanging) return;
    gPubProfileChanging = true;
    // The profile is set before the parameters are loaded, and the form is filled after both,
    // because PublicationToForm() shows whatever the publisher holds at that moment.
    publisher_->ConnData().SetProfile(CB_PubProfile->currentText().toStdString());
    publisher_->LoadParams();
    PublicationToForm(false);
    gPubProfileChanging = false;
}

// Saves the page under a name the user may change; the current profile is offered first.
// Cancelling the question leaves the profiles and the publisher as they were.
void Tfor_param::SavePubProfileExecute() {
    if (!publisher_) return;
    std::string name = CB_PubProfile->currentText().trimmed().toStdString();
    if (!InputQuery("Профиль настроек", "Профиль", name)) return;
    name = TrimEx(name);
    T__DBConnData& data = publisher_->ConnData();
    data.AddProfile(name);
    // SavePublication() takes the profile name from the combo's current text, by way of
    // PublicationFields(). The combo therefore has to be refilled with the new name before the
    // save, or the values would go to the profile shown earlier.
    data.FillProfileComboSel(CB_PubProfile, name);
    SavePublication();
    MessageBoxQuiet("Записано", "Информация", MB_OK | MB_ICONINFORMATION);
}

void Tfor_param::PubConnectionTestExecute() {
    // The busy cursor for the length of the test, on every way out.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The test uses a record of its own, filled from the page, so it tries exactly what is typed
    // while the publisher's data stays untouched, whether the connection succeeds or not.
    T__DBConnData data("");
    PublicationFields(data);
    T__ADOConnection connection;
    connection.SetConnParams(data);
    connection.SetODBCConnection(data.UserPass);
    const bool connected = connection.OpenClean();
    // Qt keeps override cursors on a stack, so this one call matches the one above. It comes
    // before either result is shown, so that the message does not appear under a busy cursor.
    QApplication::restoreOverrideCursor();
    if (!connected) {
        MessageBoxQuiet("Соединение не установлено", "Ошибка", MB_OK | MB_ICONERROR);
        return;
    }
    std::string text;
    // Each property carries its own line break, so a connection that lists none gives an empty
    // text and the window still reports success.
    for (const std::string& line : connection.ListConnectionProperties()) text += line + "\r\n";
    ShowText(text, "Тест соединения", "Соединение установлено");
}
