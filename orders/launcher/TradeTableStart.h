#pragma once
// The window launcher of the table windows: the lists of instruments, orders, deals, positions
// and clients, the two administration windows and the two quote windows. The registry of table
// windows (session/datamodule/msg_proc.h) brings an open window forward or, once its table is
// ready, asks TradeTableStart for a new one; TradeTableStart makes it through the maker that
// the window's own library registered for the table, binds it, registers it and fills its sort
// orders. A table that no window is built for yet has no maker: its openers stay disabled and the
// registry gets no window. Tables outside the launcher's list open in the plain table viewer.
// User-interface thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Td_table_description;

// The quote table's windows are told apart by the first letter of their instance names.
inline constexpr char kCurrentQuotesKind = 'N';
inline constexpr char kSummaryQuotesKind = 'I';

// How a table window is made. Every window library registers one for each of its windows.
struct TTableWindowMaker {
    // Makes the window, not shown, under the instance name with the launcher's caption; none
    // when it cannot.
    std::function<QWidget*(const std::string& instance, const std::string& caption)> Create;
    // The window's bind routine (its PostCreateForm): binds it to the stored table under the
    // instance name. What it raises is logged and the window is dropped.
    std::function<void(QWidget* window, const std::string& instance,
                       const std::shared_ptr<Td_table_description>& table)>
        PostCreateForm;
    // Takes the table's sort orders, "name [kod]" each, in the order of the store's index
    // descriptions; asked only of the windows that choose a sort order. Empty: not asked.
    std::function<void(QWidget* window, const std::vector<std::string>& orders)> SetSortOrders;
};

// A registered maker, until the handle goes. Owned by whoever registered it.
class TTableWindowRegistration {
public:
    TTableWindowRegistration() = default;
    ~TTableWindowRegistration();
    TTableWindowRegistration(TTableWindowRegistration&& other) noexcept;
    TTableWindowRegistration& operator=(TTableWindowRegistration&& other) noexcept;
    TTableWindowRegistration(const TTableWindowRegistration&) = delete;
    TTableWindowRegistration& operator=(const TTableWindowRegistration&) = delete;

    // Whether the registration took (it is refused for a table outside the launcher's list,
    // a maker without Create or PostCreateForm, or a window already registered).
    bool Registered() const { return id_ != 0; }

private:
    friend TTableWindowRegistration RegisterTableWindowMaker(const std::string& table, TTableWindowMaker maker,
                                                             char kind);
    explicit TTableWindowRegistration(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

// Registers the maker of the window of a table: for tor_tab_cotir one per kind letter
// (kCurrentQuotesKind, kSummaryQuotesKind), for every other table kind 0. A refusal is logged.
[[nodiscard]] TTableWindowRegistration RegisterTableWindowMaker(const std::string& table, TTableWindowMaker maker,
                                                                char kind = 0);
// Whether a maker is registered for the table's window (of that kind for tor_tab_cotir).
bool HasTableWindowMaker(const std::string& table, char kind = 0);

// Makes, binds and registers the window of a stored table under an instance name; none, logged,
// when the tables are not initialised (the user is told), the table is not a memory table or
// has no dataset, or no window is made for the table (or the quote instance's letter).
QWidget* TradeTableStart(const std::shared_ptr<Td_table_description>& table, const std::string& instance);

// The registry of table windows opens its windows through TradeTableStart and, for the tables
// without a launcher's window, through the plain table viewer; installed while the client runs.
void InstallTradeTableLaunchers();
void RemoveTradeTableLaunchers();
