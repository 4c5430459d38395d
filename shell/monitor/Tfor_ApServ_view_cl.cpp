/*
 * Shows the client trading systems in a window: a list on the left and, for the clicked row, a
 * text dump of that system's state on the right. Each showing of the form refills the list, and a
 * row keeps nothing but its text. Details, soft restart and quotes all start by turning the
 * current row's text back into an item through Selected. The dump itself is built by
 * ApServViewLines, which touches no widget. One form at most is held for reuse, created on the
 * first request.
 */
#include "shell/monitor/Tfor_ApServ_view_cl.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/monitor/TFor_cotir_params.h"
#include "shell/monitor/TorgSystemLookup.h"

namespace {

std::string Flag(bool on) { return on ? "TRUE" : "FALSE"; }

// Locking the weak pointer keeps the table alive while its state is read. An expired or unset one
// gives " pshare=NIL"; otherwise the state code is printed as a character, so 65 would show as
// "A".
std::string TableLine(const std::weak_ptr<Td_table_description>& cached, const char* name) {
    const std::shared_ptr<Td_table_description> table = cached.lock();
    if (!table) return std::string(" ") + name + "=NIL";
    return std::string(" ") + name + ".status=" + static_cast<char>(table->state.load());
}

// QPointer turns null by itself when the form is destroyed, so the next request builds a new one
// instead of using a dangling pointer.
QPointer<Tfor_ApServ_view_cl>& Instance() {
    static QPointer<Tfor_ApServ_view_cl> form;
    return form;
}

}  // namespace

std::vector<std::string> ApServViewLines(TApserv_internal_data_item& item) {
    std::vector<std::string> lines;
    lines.push_back("Клиент типа " + std::to_string(item.kind));
    // Read once, so the zero test and the number printed come from the same count.
    const std::size_t held = item.HeldCount();
    lines.push_back("Система: " + item.wservis + " init_complite=" + Flag(item.init.load()) +
                    (held ? " сообщений=" + std::to_string(held) : std::string(" нет сообщений")));
    lines.push_back(std::string("авторизация ") + (item.authorised ? "закончена" : "в процессе"));
    // Each optional word brings its own trailing space: with only vb_sdel set the line reads
    // "ТОРГОВЫЙ ВБС клиент".
    lines.push_back(std::string(item.s_inform ? "ИНФОРМАЦИОННЫЙ " : "ТОРГОВЫЙ ") + (item.vb_sdel ? "ВБС " : "") +
                    (item.t_object ? "ОБЪЕКТНЫЙ " : "") + "клиент");
    lines.push_back(TableLine(item.pshare, "pshare"));
    lines.push_back(TableLine(item.pcotir, "pcotir"));
    lines.push_back(TableLine(item.pcotir_best, "pcotir_best"));
    // Only kind 1 gets these two lines, making 27 in all against 25 for other kinds.
    if (item.kind == 1) {
        lines.push_back("Brocer=" + item.brocer + "_" + std::to_string(item.trader) + "  yzel=" + item.vyzel + "  " +
                        item.name);
        lines.push_back("admin_client='" + item.admin_client + "'  admin_money='" + item.admin_money +
                        "'  mon_client='" + item.mon_client + "' ");
    }
    lines.push_back("cen=" + vartext::FormatDouble(item.cen) + "  cen_sdel=" + std::to_string(item.cen_sdel) +
                    "  cen_sbor=" + std::to_string(item.cen_sbor));
    lines.push_back("SHARE_NOM_V=" + vartext::FormatDouble(item.SHARE_NOM_V) +
                    "  SHARE_NOM_C=" + vartext::FormatDouble(item.SHARE_NOM_C));
    lines.push_back("B_REFR_TIM=" + std::to_string(item.B_REFR_TIM) +
                    "  B_SHMON_TIM=" + std::to_string(item.B_SHMON_TIM));
    lines.push_back("T_HISTTIME=" + std::to_string(item.T_HISTTIME) +
                    "  RUB_USD=" + vartext::FormatDouble(item.RUB_USD));
    lines.push_back("BASE_VALUT=" + item.BASE_VALUT);
    lines.push_back("TRADER_SQL_DUPL=" + Flag(item.TRADER_SQL_DUPL));
    lines.push_back("CS_SYNC_PERIOD=" + std::to_string(item.CS_SYNC_PERIOD));
    lines.push_back("TR_BESTCOT_M=" + std::to_string(item.TR_BESTCOT_M));
    lines.push_back("AUC_VZ_SHABL=" + Flag(item.AUC_VZ_SHABL));
    lines.push_back("AUC_ZS_SHABL=" + Flag(item.AUC_ZS_SHABL));
    lines.push_back("AUC_SHABL_BLOCK=" + Flag(item.AUC_SHABL_BLOCK));
    lines.push_back("AUC_COMODE='" + item.AUC_COMODE + "'");
    lines.push_back("REQUEST_PAUSE=" + std::to_string(item.REQUEST_PAUSE) + " ms");
    lines.push_back(item.cotirall ? "Доступны текущие котировки" : "НЕ доступны текущие котировки");
    lines.push_back(item.cotirbest ? "Доступны лучшие итоговые котировки" : "НЕ доступны лучшие итоговые котировки");
    // Tells only whether a key is present; its content must stay out of the window.
    lines.push_back(std::string("server_key=") + (item.body_key.empty() ? "no" : "yes"));
    lines.push_back("time_zone=" + std::to_string(get_time_zone_bias()));
    // The bounds are shown without their dates, while the torg flag is worked out at the moment of
    // the call.
    lines.push_back("torg_begin=" + FormatDateTime("hh:nn:ss", item.torg_begin) +
                    "  torg_end=" + FormatDateTime("hh:nn:ss", item.torg_end) + " torg=" + Flag(in_torg_time(&item)));
    return lines;
}

Tfor_ApServ_view_cl::Tfor_ApServ_view_cl(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("for_ApServ_view_cl");
    setWindowTitle("Клиетские торговые системы");
    auto* layout = new QVBoxLayout(this);

    // Created without a parent; addLayout below hands it to the form's layout, which then owns it.
    auto* buttons = new QHBoxLayout;
    bt_SoftRestart = new QPushButton("Мягкий рестарт", this);
    bt_SoftRestart->setObjectName("bt_SoftRestart");
    buttons->addWidget(bt_SoftRestart);
    bt_Cotir = new QPushButton("Котировки", this);
    bt_Cotir->setObjectName("bt_Cotir");
    buttons->addWidget(bt_Cotir);
    buttons->addStretch(1);
    bt_Exit = new QPushButton("В&ыход", this);
    bt_Exit->setObjectName("bt_Exit");
    buttons->addWidget(bt_Exit);
    layout->addLayout(buttons);

    auto* lists = new QHBoxLayout;
    lb_Torg = new QListWidget(this);
    lb_Torg->setObjectName("lb_Torg");
    lists->addWidget(lb_Torg, 1);
    lb_Detail = new QListWidget(this);
    lb_Detail->setObjectName("lb_Detail");
    lists->addWidget(lb_Detail, 3);
    layout->addLayout(lists, 1);

    connect(lb_Torg, &QListWidget::itemClicked, this, &Tfor_ApServ_view_cl::ShowDetails);
    // The first click of the pair has already filled the details; the restart follows without a
    // confirmation.
    connect(lb_Torg, &QListWidget::itemDoubleClicked, this, &Tfor_ApServ_view_cl::SoftRestart);
    connect(bt_SoftRestart, &QPushButton::clicked, this, &Tfor_ApServ_view_cl::SoftRestart);
    connect(bt_Cotir, &QPushButton::clicked, this, &Tfor_ApServ_view_cl::ShowQuotes);
    // Closing only hides the form, as delete-on-close is not set here, so the same instance is
    // shown again later.
    connect(bt_Exit, &QPushButton::clicked, this, &QWidget::close);

    // Sized from the font, so it scales with it: a height of 16 gives 800 by 608.
    const int line = fontMetrics().height();
    // Tall enough for every line of a trading system.
    resize(line * 50, line * 38);
}

// Calling show on a form already visible sends no show event, so its list and details then stay as
// they are.
void Tfor_ApServ_view_cl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FillList();
}

// The details are cleared too, since the row they described is gone.
void Tfor_ApServ_view_cl::FillList() {
    lb_Torg->clear();
    lb_Detail->clear();
    std::vector<TTorgListEntry> list;
    fill_torg_list(list);
    for (const TTorgListEntry& entry : list) lb_Torg->addItem(QString::fromStdString(entry.text));
}

// Looks the item up anew for each action, so no pointer is kept from the time the list was filled.
// The row text must therefore stay exactly as fill_torg_list gave it. Null when no row is current.
TApserv_internal_data_item* Tfor_ApServ_view_cl::Selected() const {
    const QListWidgetItem* line = lb_Torg->currentItem();
    if (line == nullptr) return nullptr;
    return FindTorgSystem(line->text().toStdString());
}

void Tfor_ApServ_view_cl::ShowDetails() {
    lb_Detail->clear();
    if (TApserv_internal_data_item* item = Selected())
        for (const std::string& line : ApServViewLines(*item)) lb_Detail->addItem(QString::fromStdString(line));
}

void Tfor_ApServ_view_cl::SoftRestart() {
    if (TApserv_internal_data_item* item = Selected()) torg_reinit(item, 1);
}

// Unlike the other actions, this passes a null selection on to ShowCotirParams.
void Tfor_ApServ_view_cl::ShowQuotes() { ShowCotirParams(Selected()); }

// The form has no parent to delete it. Being a widget, it must be requested on the GUI thread.
Tfor_ApServ_view_cl* For_ApServ_view_cl() {
    QPointer<Tfor_ApServ_view_cl>& form = Instance();
    if (!form) form = new Tfor_ApServ_view_cl;
    return form.data();
}

// show alone leaves a visible form behind other windows; raise brings it to the front.
void ShowApServView() {
    Tfor_ApServ_view_cl* form = For_ApServ_view_cl();
    form->show();
    form->raise();
}
