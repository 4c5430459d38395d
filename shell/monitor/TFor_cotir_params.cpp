/*
 * Shows either a trading system's instruments or a table of quote window states in one grid, and
 * opens a quote window for the current row. Both datasets reach the grid through the single data
 * source, and ShowQuotes reads whichever is attached. Open stores the system's code, and showing
 * the window runs LoadAll, which clones the instrument table and remembers the table the clone
 * came from. That pair is set and released together, and FreeShares is where it is undone.
 */
#include "shell/monitor/TFor_cotir_params.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

#include "foundation/DebugLog.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldTable.h"
#include "session/store/d_table1.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/monitor/Tfor_cotir_show.h"
#include "shell/monitor/TorgSystemLookup.h"
#include "ui/grid/DBGrid.h"

namespace {

using TQuoteView = TCotirWindow_abstract::TQuoteView;

// One choice of the type group: the button's caption, the view asked of the quote book, and the
// ending of the quote window's title.
struct TQuoteType {
    const char* item;
    TQuoteView view;
    const char* suffix;
};
// The position in this array is also the button's id in the group, so ShowQuotes can index it with
// the checked id.
constexpr std::array<TQuoteType, 7> kTypes{{
    {"LeftAll", TQuoteView::BuyAll, "Buy Common"},
    {"RightAll", TQuoteView::SellAll, "Sale Common"},
    {"LeftCond", TQuoteView::BuyCond, "Buy Condition"},
    {"RightCond", TQuoteView::SellCond, "Sale Condition"},
    {"LeftAddr", TQuoteView::BuyAddr, "Buy Addres"},
    {"RightAddr", TQuoteView::SellAddr, "Sale Addres"},
    {"Itog", TQuoteView::Itog, "Itog"},
}};

void LogError(const std::string& text) { WriteLog(1, 1, text, "error"); }

// The columns "share" and "session" bear the same names as in the instrument table, because
// ShowQuotes reads them from whichever dataset the grid shows.
std::unique_ptr<TClientDataSet> NewStatuses() {
    auto ds = std::make_unique<TClientDataSet>();
    static constexpr TFieldRow kFields[] = {
        {"wservis", ftString, 20},    {"session", ftString, 1}, {"share", ftString, 14},    {"wind_cur", ftString, 30},
        {"wind_itog", ftString, 30},  {"status", ftInteger},    {"torg_system", ftInteger}, {"itog_table", ftString, 1},
        {"isActiveClzav", ftBoolean}, {"is_test", ftBoolean},   {"dim_qsoob", ftInteger},
    };
    AddFields(ds->FieldDefs(), kFields);
    ds->CreateDataSet();
    return ds;
}

const char* WindowState(TCotirWindowRef window) { return window ? "загружена" : "отсутствует"; }

// The pointer turns null by itself when the window is destroyed, and For_cotir_params then makes a
// new one.
QPointer<TFor_cotir_params>& Instance() {
    static QPointer<TFor_cotir_params> form;
    return form;
}

}  // namespace

TFor_cotir_params::TFor_cotir_params(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("For_cotir_params");
    setWindowTitle("Управление просмотром котировок");
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    lb_Title = new QLabel("Выберите ЦБ:", this);
    lb_Title->setObjectName("lb_Title");
    left->addWidget(lb_Title);
    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    // The grid is for choosing a row only: editing is taken out of the default options, and the
    // selection stays visible while the focus is on the buttons.
    DBGrid1->SetOptions((kDefaultDBGridOptions & ~dgEditing) | dgRowSelect | dgAlwaysShowSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->SetDataSource(&source_);
    left->addWidget(DBGrid1, 1);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    rg_Type = new QGroupBox("Тип котировок", this);
    rg_Type->setObjectName("rg_Type");
    auto* types = new QVBoxLayout(rg_Type);
    rg_TypeButtons = new QButtonGroup(this);
    for (int i = 0; i < static_cast<int>(kTypes.size()); ++i) {
        auto* button = new QRadioButton(kTypes[static_cast<std::size_t>(i)].item, rg_Type);
        button->setObjectName(QString("rb_") + kTypes[static_cast<std::size_t>(i)].item);
        rg_TypeButtons->addButton(button, i);
        types->addWidget(button);
    }
    right->addWidget(rg_Type);
    bt_Show = new QPushButton("Показать котировки", this);
    bt_Show->setObjectName("bt_Show");
    right->addWidget(bt_Show);
    cb_Statuses = new QCheckBox("Показать статусы окон", this);
    cb_Statuses->setObjectName("cb_Statuses");
    right->addWidget(cb_Statuses);
    right->addStretch(1);
    bt_Close = new QPushButton("Закрыть", this);
    bt_Close->setObjectName("bt_Close");
    right->addWidget(bt_Close);
    layout->addLayout(right);

    statuses_ = NewStatuses();

    connect(bt_Show, &QPushButton::clicked, this, &TFor_cotir_params::ShowQuotes);
    connect(cb_Statuses, &QCheckBox::toggled, this, &TFor_cotir_params::ShowStatuses);
    // Closing only hides the window, as deletion on close is not set, so the clone and the chosen
    // type are kept for the next opening.
    connect(bt_Close, &QPushButton::clicked, this, &QWidget::close);

    const int line = fontMetrics().height();
    resize(line * 55, line * 25);
}

TFor_cotir_params::~TFor_cotir_params() { FreeShares(); }

// The order matters: the grid lets go of the clone first, then the table forgets it while the
// clone still exists, and only then are both released. The shared pointer keeps the table alive up
// to that call. A grid showing the statuses is left alone.
void TFor_cotir_params::FreeShares() {
    if (source_.DataSet() == shares_.get()) source_.SetDataSet(nullptr);
    if (shares_ && sharesTable_) sharesTable_->clone_cursor_free(shares_.get());
    sharesTable_.reset();
    shares_.reset();
}

// Only the code is stored and the system is looked up at each use, so no pointer to a system
// object is held between calls.
TApserv_internal_data_item* TFor_cotir_params::Torg() const {
    return torgCode_.empty() ? nullptr : FindTorgSystem(torgCode_);
}

void TFor_cotir_params::Open(TApserv_internal_data_item* torg) {
    torgCode_ = torg ? torg->wservis : std::string();
    // A visible window gets no show event from show(), so the load is started here; a hidden one
    // is loaded by showEvent. A null system clears the code, and LoadAll then logs the missing
    // system.
    if (isVisible()) LoadAll();
    show();
    raise();
}

void TFor_cotir_params::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    LoadAll();
}

void TFor_cotir_params::LoadAll() {
    TApserv_internal_data_item* torg = Torg();
    if (torg == nullptr) {
        LogError("TCotirWindow.LoadAll: не известна торговая система ");
        return;
    }
    // Until the system's initialisation has finished nothing is touched, so an earlier clone stays
    // in the grid; the next showing tries again.
    if (!torg->init.load()) {
        LogError("TCotirWindow.LoadAll: не закончена инциализация торговой системы: ");
        return;
    }
    // A clone of another trading system's instruments would pair its codes with this
    // system's service group: the clone follows the system.
    const std::shared_ptr<Td_table_description> table = torg->get_table("tor_tab_share");
    // Repeated showings for the same table keep the clone, and with it the current row and the
    // chosen type.
    if (shares_ && sharesTable_ == table) return;
    FreeShares();
    // The old clone is already gone here, so a system without this table shows no instruments
    // rather than those of the previous system.
    if (!table) return;
    auto clone = std::make_unique<TClientDataSet>();
    if (!table->clone_cursor_get(clone.get())) return;
    clone->SetReadOnly(true);
    if (!clone->Active()) clone->Open();
    // The members are set only after the clone is registered and open, so a refused clone leaves
    // both empty and the next load starts afresh.
    shares_ = std::move(clone);
    sharesTable_ = table;
    // While the statuses are shown the grid stays on them; clearing the check box later attaches
    // the new clone.
    if (!cb_Statuses->isChecked()) source_.SetDataSet(shares_.get());
    // Each new clone starts with the first type, so a type is checked from the first successful
    // load on.
    rg_TypeButtons->button(0)->setChecked(true);
}

void TFor_cotir_params::ShowStatuses(bool on) {
    if (!on) {
        // The clone may be null when nothing has been loaded, which leaves the grid without a
        // dataset.
        source_.SetDataSet(shares_.get());
        return;
    }
    try {
        if (Tcotir_main* registry = cotir_main())
            for (std::size_t i = 0; i < registry->Slots(); ++i) {
                const TCotirWindow_abstract* book = registry->Book(i);
                // Slots of the registry can be empty.
                if (book == nullptr) continue;
                statuses_->Append();
                statuses_->FieldByName("wservis").SetAsString(book->wservis);
                statuses_->FieldByName("session").SetAsString(book->session.str());
                statuses_->FieldByName("share").SetAsString(book->share);
                statuses_->FieldByName("wind_cur").SetAsString(WindowState(book->cotirs_window));
                statuses_->FieldByName("wind_itog").SetAsString(WindowState(book->itog_window));
                // Some columns are named differently from what fills them: "status" takes
                // load_state, "torg_system" takes kind, "isActiveClzav" takes torg_window and
                // "dim_qsoob" the length of the queue.
                statuses_->FieldByName("status").SetAsInteger(book->load_state);
                statuses_->FieldByName("torg_system").SetAsInteger(book->kind);
                statuses_->FieldByName("isActiveClzav").SetAsBoolean(book->torg_window);
                statuses_->FieldByName("is_test").SetAsBoolean(false);
                statuses_->FieldByName("dim_qsoob").SetAsInteger(static_cast<std::int32_t>(book->queue.size()));
                statuses_->Post();
            }
        source_.SetDataSet(statuses_.get());
    } catch (const std::exception& e) {
        // An exception between Append and Post leaves a half-filled row in insert state; it is
        // dropped. The grid keeps its former dataset, since the switch comes after the loop.
        if (statuses_->State() == dsInsert) statuses_->Cancel();
        LogError(std::string("TFor_cotir_params.ShowStatuses: ") + e.what());
    }
}

// Without a system, an active dataset with rows or an instrument code, the method returns null
// without a log line; a missing book or type is logged.
Tfor_cotir_show* TFor_cotir_params::ShowQuotes() {
    TClientDataSet* shown = source_.DataSet();
    const TApserv_internal_data_item* torg = Torg();
    if (torg == nullptr || shown == nullptr || !shown->Active() || shown->IsEmpty()) return nullptr;
    const std::string share = shown->FieldByName("share").AsString();
    const std::string session = shown->FieldByName("session").AsString();
    if (share.empty()) return nullptr;
    const std::string wservis = torg->wservis;
    Tcotir_main* registry = cotir_main();
    // A registered book for the same system, instrument and first session character is reused; the
    // registry is asked for one only when none is found.
    TCotirWindow_abstract* book = registry ? registry->find_book(wservis, share, torg_first_char(session)) : nullptr;
    if (book == nullptr && registry != nullptr)
        book = registry->work_cotirwindow('A', 'T', this, share, session, wservis);
    if (book == nullptr) {
        LogError("get_cotir_dataset: не инициализировано окно");
        return nullptr;
    }
    const int type = rg_TypeButtons->checkedId();
    // The group reports -1 while no button is checked, which is so until the first successful
    // load; it must not reach the array below.
    if (type < 0) {
        LogError("get_cotir_dataset: не задан тип котировок ");
        return nullptr;
    }
    const TQuoteType& chosen = kTypes[static_cast<std::size_t>(type)];
    Tfor_cotir_show* window = CreateCotirShow(wservis, share, session);
    // The dataset belongs to the found book, and the type only picks the view: id 2 is "LeftCond",
    // so the BuyCond dataset appears under "Котировки: Buy Condition".
    if (window != nullptr)
        window->ShowDataSet(book->QuoteDataSet(chosen.view), std::string("Котировки: ") + chosen.suffix);
    return window;
}

TFor_cotir_params* For_cotir_params() {
    QPointer<TFor_cotir_params>& form = Instance();
    if (!form) form = new TFor_cotir_params;
    return form.data();
}

void ShowCotirParams(TApserv_internal_data_item* torg) { For_cotir_params()->Open(torg); }
