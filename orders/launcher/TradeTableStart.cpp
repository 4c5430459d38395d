/*
 * Creates table windows with makers that are registered against a fixed array of window rows.
 * Registration finds the row, stores the maker under a fresh id and returns a handle whose
 * destruction removes it. TradeTableStart checks the table description, finds the row and its
 * maker, creates and binds the window, enters it in the window registry and then completes its
 * title and sort orders. A launcher object offers the same function through an interface once
 * InstallTradeTableLaunchers has set it.
 */
#include "orders/launcher/TradeTableStart.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "foundation/DebugLog.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/v_table1.h"

namespace {

// The windows the launcher makes, by table (and, for the quote table, by the first letter of
// the instance name), with the caption each is made with and whether it chooses a sort order.
struct TWindowRow {
    const char* table;
    char kind;
    const char* caption;
    bool sortOrders;
};

// The maker map is keyed by the addresses of these rows, so the array must stay one static object.
// The two quote rows share a table name and differ by kind, which is why a lookup needs both.
constexpr TWindowRow kWindows[] = {
    {"tor_tab_share", 0, "Товары на торгах", true},
    {"tor_tab_zav", 0, "Заявки", true},
    {"tor_tab_sdel", 0, "Сделки", true},
    {"dep_tab_client_br", 0, "Список клиентов", true},
    {"tor_tab_mpoz", 0, "Позиции", false},
    {"tor_tab_trader_client", 0, "Адм. управление клиентами трейдеров", false},
    {"tor_tab_mpoz_client", 0, "Адм. управление лимитами трейдеров", false},
    {"tor_tab_cotir", kSummaryQuotesKind, "Итоговые котировки", true},
    {"tor_tab_cotir", kCurrentQuotesKind, "Текущие котировки", true},
};

constexpr const char* kQuoteTable = "tor_tab_cotir";

// Table and kind must both match: "tor_tab_share" is found with kind 0 only, and "tor_tab_cotir"
// with kind 0 finds nothing.
const TWindowRow* FindRow(const std::string& table, char kind) {
    const auto it = std::find_if(std::begin(kWindows), std::end(kWindows),
                                 [&](const TWindowRow& row) { return table == row.table && kind == row.kind; });
    return it == std::end(kWindows) ? nullptr : it;
}

struct TRegistered {
    std::uint64_t id = 0;
    TTableWindowMaker maker;
};

// Makers by window row; user-interface thread only.
std::map<const TWindowRow*, TRegistered>& Makers() {
    static std::map<const TWindowRow*, TRegistered> makers;
    return makers;
}

// Incremented before use, so 0 is never given to a maker and can mark an empty handle.
std::uint64_t gNextId = 0;

void LogError(const std::string& text) { WriteLog(1, 1, text, "error"); }

// The registered maker of a row; none.
const TTableWindowMaker* MakerOf(const TWindowRow* row) {
    // A null row is mapped to end(), so an unknown window and a known one without a maker both
    // give null.
    const auto it = row ? Makers().find(row) : Makers().end();
    return it == Makers().end() ? nullptr : &it->second.maker;
}

// The sort orders of a table from the store's index descriptions, "name [kod]" each.
std::vector<std::string> SortOrders(const Td_table_description& table) {
    std::vector<std::string> orders;
    Ttuz_database_xran* store = tuz_database_xran();
    std::unique_ptr<TClientDataSet> indexes =
        store ? store->get_table_component('i', table.servis, table.name) : nullptr;
    // Without a store or an index set the list stays empty, and the window is still made.
    if (!indexes) return orders;
    for (indexes->First(); !indexes->Eof(); indexes->Next())
        orders.push_back(indexes->FieldByName("name").AsString() + " [" + indexes->FieldByName("kod").AsString() + "]");
    indexes->Close();
    return orders;
}

class TTradeTableLaunchers final : public TTableWindowLaunchers {
public:
    QWidget* TradeTableStart(const std::shared_ptr<Td_table_description>& t, const std::string& instance) override {
        // The leading :: is needed: without it the name would resolve to this member, which would
        // call itself endlessly.
        return ::TradeTableStart(t, instance);
    }
    QWidget* v_table1_start_new(const std::shared_ptr<Td_table_description>& t) override {
        return ::v_table1_start_new(t);
    }
};

TTradeTableLaunchers& Launchers() {
    static TTradeTableLaunchers launchers;
    return launchers;
}

}  // namespace

TTableWindowRegistration::~TTableWindowRegistration() {
    if (id_ == 0) return;
    std::map<const TWindowRow*, TRegistered>& makers = Makers();
    // The handle keeps just the id, so the map, keyed by row, is searched by value.
    const auto it =
        std::find_if(makers.begin(), makers.end(), [this](const auto& entry) { return entry.second.id == id_; });
    if (it != makers.end()) makers.erase(it);
}

TTableWindowRegistration::TTableWindowRegistration(TTableWindowRegistration&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

TTableWindowRegistration& TTableWindowRegistration::operator=(TTableWindowRegistration&& other) noexcept {
    if (this != &other) {
        // The temporary removes the old maker when this block ends. The right-hand side of an
        // assignment has been evaluated by then, so to replace the maker of the same row, clear
        // the old handle first; otherwise the new registration is refused and the assignment drops
        // the old maker as well.
        TTableWindowRegistration gone(std::move(*this));
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

TTableWindowRegistration RegisterTableWindowMaker(const std::string& table, TTableWindowMaker maker, char kind) {
    const std::string place = "RegisterTableWindowMaker: ";
    const TWindowRow* row = FindRow(table, kind);
    if (!row) {
        LogError(place + "нет окна таблицы " + table + (kind ? std::string(" вида ") + kind : std::string()));
        return {};
    }
    // These two are called later without a test, so they are required here; SetSortOrders may be
    // left empty.
    if (!maker.Create || !maker.PostCreateForm) {
        LogError(place + "не задано создание или привязка окна таблицы " + table);
        return {};
    }
    // An existing entry is left as it is, so the first registration of a row wins. A refused
    // attempt still uses up an id, which does no harm because ids need only be unique.
    const auto [it, added] = Makers().try_emplace(row, TRegistered{++gNextId, std::move(maker)});
    if (!added) {
        LogError(place + "окно таблицы " + table + " уже зарегистрировано");
        return {};
    }
    return TTableWindowRegistration(it->second.id);
}

bool HasTableWindowMaker(const std::string& table, char kind) { return MakerOf(FindRow(table, kind)) != nullptr; }

QWidget* TradeTableStart(const std::shared_ptr<Td_table_description>& t, const std::string& instance) {
    if (!CheckTablesInitialized("") || !t) return nullptr;
    if (t->tip_xran != 1) {
        LogError("TradeTableStart: неверен тип хранения");
        return nullptr;
    }
    if (!t->memoryTable) {
        LogError("TradeTableStart: отсутствует ClientDataSet");
        return nullptr;
    }
    // The quote table's two windows are told apart by the instance's first letter; any other
    // letter has no window, as an unknown table has none.
    const char kind = t->name == kQuoteTable ? (instance.empty() ? '\0' : instance.front()) : 0;
    // For the quote table the instance "NAGOLD" looks for kind 'N', while an empty instance gives
    // 0, which no quote row has.
    const TWindowRow* row = FindRow(t->name, kind);
    if (!row) {
        LogError("TradeTableStart: неизвестное значение table_name");
        return nullptr;
    }
    const TTableWindowMaker* maker = MakerOf(row);
    if (!maker) {
        LogError("TradeTableStart: окно таблицы не построено: " + t->name + " " + instance);
        return nullptr;
    }
    // Copied: the window's code may register or drop makers while it is made.
    const TTableWindowMaker make = *maker;
    // Declared outside the try so that the handler can tell a failed creation, which leaves
    // nothing to dispose of, from a failed binding.
    QWidget* window = nullptr;
    try {
        window = make.Create(instance, row->caption);
        // A maker may decline by returning null; this ends the start without a log entry.
        if (!window) return nullptr;
        make.PostCreateForm(window, instance, t);
    } catch (const std::exception& e) {
        LogException("TradeTableStart", e, true);
        // A window goes by deleteLater, so that its own closing steps run.
        if (window) window->deleteLater();
        return nullptr;
    }
    // Reached only after binding succeeded, so a window whose binding threw is not entered.
    // Without a registry the window is still returned, but is not listed.
    if (Ttuz_msg_storage* registry = tuz_msg_storage()) {
        auto entry = std::make_unique<Tlist_window_show_item>();
        entry->window = window;
        entry->service = t->wservis;
        entry->table = t->name;
        entry->windowKind = instance;
        registry->add_window(std::move(entry));
    }
    // A title set by the maker is kept; the fallback joins service, table and instance with bars.
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(QString::fromStdString(t->wservis + "|" + t->name + "|" + instance));
    // The row's flag is tested first, so the positions window, whose flag is false, never causes
    // the index descriptions to be read.
    if (row->sortOrders && make.SetSortOrders) make.SetSortOrders(window, SortOrders(*t));
    return window;
}

void InstallTradeTableLaunchers() { set_table_window_launchers(&Launchers()); }

void RemoveTradeTableLaunchers() {
    // Clears the slot only while it still holds this object, so launchers set by other code in the
    // meantime stay in place.
    if (table_window_launchers() == &Launchers()) set_table_window_launchers(nullptr);
}
