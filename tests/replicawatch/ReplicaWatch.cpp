#include "tests/replicawatch/ReplicaWatch.h"

#include <QSocketNotifier>

#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "shell/main/TorgMainFormData.h"

namespace {

// The watcher's own message: a watched table changed, its rows are looked at anew.
constexpr MessageId kLookAgain = WM_APP + 1301;
const char* const kWatched[] = {"tor_tab_sdel_all", "tor_tab_cotir", "tor_tab_cotir_best"};

void Line(std::FILE* out, const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

// A value as one cell of a line.
std::string Cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

class TReplicaWatch final : public MessageTarget {
public:
    TReplicaWatch(std::FILE* out, Ttuz_database_xran& store, std::string wservis)
        : out_(out), wservis_(std::move(wservis)) {
        CreateHandle();
        for (const char* name : kWatched) {
            const std::shared_ptr<Td_table_description> t = store.find_table(name, wservis_);
            // Only an active memory table gives a window its clone cursor.
            if (!t || t->state.load() != TTableState::Active || t->tip_xran != 1) continue;
            auto table = std::make_unique<Table>(*this, name);
            if (!store.clone_cursor_get(name, wservis_, &table->cursor)) continue;
            table->cursor.AddListener(table.get());
            table->rows = Rows(table->cursor);
            tables_.push_back(std::move(table));
        }
    }
    ~TReplicaWatch() override {
        DestroyHandle();
        // The close may have freed the store, or its tables, which forgot their clones then.
        Ttuz_database_xran* store = tuz_database_xran();
        for (const std::unique_ptr<Table>& table : tables_) {
            table->cursor.RemoveListener(table.get());
            if (store && store->find_table(table->name, wservis_))
                store->clone_cursor_free(table->name, wservis_, &table->cursor);
        }
    }

    std::string Names() const {
        std::string names;
        for (const std::unique_ptr<Table>& table : tables_) names += (names.empty() ? "" : ", ") + table->name;
        return names;
    }

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg != kLookAgain) return 0;
        for (const std::unique_ptr<Table>& table : tables_) Tell(*table);
        return 0;
    }

private:
    using RowTexts = std::map<std::string, std::string>;  // by the row's bookmark

    struct Table final : TDataSetListener {
        Table(TReplicaWatch& watch, std::string tableName) : owner(watch), name(std::move(tableName)) {}
        void DataSetNotice(TClientDataSet&, TDataChange change, int, const TBookmark&) override {
            if (change != TDataChange::Scrolled) PostCoalesced(owner.Handle(), kLookAgain, 0, 0);
        }
        TReplicaWatch& owner;
        const std::string name;
        TClientDataSet cursor;  // the clone, as a grid's
        RowTexts rows;          // as last told
    };

    // Every row's fields, read through the watcher's own cursor, which no one else moves.
    static RowTexts Rows(TClientDataSet& cursor) {
        RowTexts rows;
        if (!cursor.Active()) return rows;
        for (cursor.First(); !cursor.Eof(); cursor.Next()) {
            std::string text;
            for (int i = 0; i < cursor.FieldCount(); ++i) {
                const TField& field = cursor.Fields(i);
                text += "\t" + field.FieldName() + "=" + Cell(field.AsString());
            }
            rows[cursor.GetBookmark().ToText()] = text;
        }
        return rows;
    }

    void Tell(Table& table) {
        // A reload under way ends with a notice of its own; its rows are looked at then.
        const std::shared_ptr<Td_table_description> t =
            tuz_database_xran() ? tuz_database_xran()->find_table(table.name, wservis_) : nullptr;
        if (!t || t->Loading()) return;
        RowTexts now = Rows(table.cursor);
        for (const auto& [row, text] : now) {
            const auto before = table.rows.find(row);
            if (before == table.rows.end())
                Line(out_, "Изменение\t" + table.name + "\t+" + text);
            else if (before->second != text)
                Line(out_, "Изменение\t" + table.name + "\t*" + text);
        }
        for (const auto& [row, text] : table.rows)
            if (!now.count(row)) Line(out_, "Изменение\t" + table.name + "\t-" + text);
        table.rows = std::move(now);
    }

    std::FILE* out_;
    const std::string wservis_;
    std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace

int WatchReplica(std::FILE* out) {
    const TClientLogon* logon = ClientLogon();
    Ttuz_database_xran* store = tuz_database_xran();
    if (!logon || !store) {
        Line(out, "Ошибка: нет реплики для наблюдения");
        return 1;
    }
    bool inputOpen = true;
    {
        TReplicaWatch watch(out, *store, logon->torgsystem);
        Line(out, "Наблюдение реплики: " + watch.Names());
        // The end of the standard input ends the watch; what it carries is not read.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                inputOpen = false;
                input.setEnabled(false);
            }
        });
        // A signal runs the program's close inside this wait.
        const auto over = [&] { return !inputOpen || CloseApplicationDone() || ApplicationTerminated(); };
        while (!over()) pumpFor(1000, over);
    }
    Line(out, "Наблюдение окончено");
    return 0;
}
