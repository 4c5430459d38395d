#include "tests/appserver/TableModel.h"

#include "tests/appserver/AppPacket.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace appserver {

namespace {

// A change later than a vdat is later by this much: the packets and the terminal keep a vdat to
// the millisecond.
constexpr std::int64_t kVdatStep = 1;

std::size_t FieldIndex(const Table& table, const std::string& name) {
    for (std::size_t i = 0; i < table.fields.size(); ++i)
        if (table.fields[i].name == name) return i;
    return table.fields.size();
}

std::int64_t RowVdat(const TableRow& row, std::size_t field) {
    return field < row.size() && row[field] ? DateTimeMs(*row[field]) : 0;
}

RecordSpec TableRecord(const std::string& tip, const std::string& wservis, const std::string& server,
                       std::shared_ptr<const std::string> data, bool encipher) {
    RecordSpec rs;
    rs.enciphered = encipher;
    rs.ver = 3;
    rs.clas = "tabl";
    rs.tip = tip;
    rs.wservis = wservis;
    // From the application server: the terminal finds the session's crypto context by it.
    rs.sour = server;
    rs.shared = std::move(data);
    return rs;
}

}  // namespace

std::int64_t RequestVdat(const Packet& packet) {
    const std::string bytes = packet.BlobOf("vdat");
    if (bytes.size() != 8) return 0;
    std::uint64_t raw = 0;
    std::memcpy(&raw, bytes.data(), 8);
    const double ms = std::bit_cast<double>(raw);
    // The terminal's date-time 0 is the day 1899-12-30.
    static const std::int64_t kZero = DateTimeMs("1899-12-30");
    return std::isfinite(ms) && std::llround(ms) > kZero ? std::llround(ms) : 0;
}

void TableModel::Add(const std::string& wservis, const std::string& name, Table table) {
    Stored stored;
    stored.vdatField = FieldIndex(table, "vdat");
    if (stored.vdatField == table.fields.size())
        throw std::runtime_error("TableModel: в таблице " + wservis + "/" + name + " нет поля vdat");
    for (const TableRow& row : table.rows) stored.latest = std::max(stored.latest, RowVdat(row, stored.vdatField));
    stored.table = std::move(table);
    std::lock_guard<std::mutex> hold(lock_);
    Stored& kept = tables_[{wservis, name}];
    // A terminal may still hold a vdat of the table replaced.
    stored.told = kept.told;
    kept = std::move(stored);
}

void TableModel::Load(std::string_view file) {
    std::istringstream in(ScenarioFileText(file));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::vector<ScriptWord> words = SplitScriptLine(line);
        if (words.empty()) continue;
        if (words.size() == 2 && words[0].text == "server") {
            server_ = words[1].text;
            continue;
        }
        const std::string where = std::string(file) + ":" + std::to_string(number) + ": ";
        if (words.size() == 2 && words[0].text == "day") {
            try {
                writtenDay_ = DateTimeMs(words[1].text);
            } catch (const std::exception& e) {
                throw std::runtime_error(where + "нужно day YYYY-MM-DD: " + e.what());
            }
            continue;
        }
        if (words.size() == 7 && words[0].text == "change") {
            if (!Change(words[1].text, words[2].text, words[3].text, words[4].text, words[5].text, words[6].text))
                throw std::runtime_error(where + "нет строки " + words[3].text + "=" + words[4].text + " или поля " +
                                         words[5].text + " в " + words[1].text + "/" + words[2].text);
            continue;
        }
        if (words.size() != 4 || (words[0].text != "table" && words[0].text != "large"))
            throw std::runtime_error(where +
                                     "нужно table WSERVIS NAME TABLEFILE, large WSERVIS NAME KEYFIELD, change WSERVIS "
                                     "NAME KEYFIELD KEY FIELD VALUE, server NAME или day YYYY-MM-DD");
        if (words[0].text == "table")
            Add(words[1].text, words[2].text, LoadTable(words[3].text));
        else
            large_.push_back({words[1].text, words[2].text, words[3].text});
    }
}

std::string TableModel::NextVdat(Stored& stored, std::int64_t at) const {
    const std::int64_t now = at != 0 ? at : calendar_ ? calendar_->Now() : stored.latest + kVdatStep;
    const std::int64_t vdat = std::max(now, stored.told + kVdatStep);
    stored.latest = std::max(stored.latest, vdat);
    return DateTimeText(vdat);
}

void TableModel::Told(const std::string& wservis, const std::string& name, std::int64_t vdat) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it != tables_.end()) it->second.told = std::max(it->second.told, vdat);
}

namespace {

// Moves field f of every row by `by` ms, a date field keeping only its date. A placeholder the
// answer fills ({server_time}) is not a date yet and stays.
void ShiftField(std::vector<TableRow>& rows, std::size_t f, std::int64_t by, bool date) {
    for (TableRow& row : rows) {
        if (f >= row.size() || !row[f] || row[f]->find('{') != std::string::npos) continue;
        const std::string moved = DateTimeText(DateTimeMs(*row[f]) + by);
        *row[f] = date ? moved.substr(0, 10) : moved;
    }
}

}  // namespace

void TableModel::MoveToDay(std::int64_t day) {
    if (writtenDay_ == 0) return;
    const std::int64_t by = day - writtenDay_;
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [key, stored] : tables_) {
        Table& table = stored.table;
        for (std::size_t f = 0; f < table.fields.size(); ++f) {
            const bool date = table.fields[f].type == kDateFieldType;
            if (date || table.fields[f].type == kDateTimeFieldType) ShiftField(table.rows, f, by, date);
        }
        stored.latest = 0;
        for (const TableRow& row : table.rows) stored.latest = std::max(stored.latest, RowVdat(row, stored.vdatField));
        stored.wholeParts.clear();
    }
    writtenDay_ = day;
}

void TableModel::UseCalendar(DayCalendar calendar) {
    std::lock_guard<std::mutex> hold(lock_);
    calendar_ = calendar;
    const std::int64_t start = calendar.Now();
    for (auto& [key, stored] : tables_) {
        if (stored.latest < start) continue;
        // The whole table moves back, so that a terminal's request for what changed since a
        // version it holds still finds every later change.
        const std::int64_t by = start - kVdatStep - stored.latest;
        ShiftField(stored.table.rows, stored.vdatField, by, false);
        stored.latest += by;
        stored.wholeParts.clear();
    }
}

bool TableModel::Change(const std::string& wservis, const std::string& name, const std::string& keyField,
                        const std::string& key, const std::string& field, const std::string& value) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it == tables_.end()) return false;
    Stored& s = it->second;
    const std::size_t k = FieldIndex(s.table, keyField);
    const std::size_t f = FieldIndex(s.table, field);
    if (k == s.table.fields.size() || f == s.table.fields.size()) return false;
    for (TableRow& row : s.table.rows)
        if (row[k] && *row[k] == key) {
            row[f] = value;
            row[s.vdatField] = NextVdat(s);
            s.wholeParts.clear();
            return true;
        }
    return false;
}

void TableModel::Append(const std::string& wservis, const std::string& name, TableRow row) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it == tables_.end()) throw std::runtime_error("TableModel: нет таблицы " + wservis + "/" + name);
    Stored& s = it->second;
    row.resize(s.table.fields.size());
    row[s.vdatField] = NextVdat(s);
    s.table.rows.push_back(std::move(row));
    s.wholeParts.clear();
}

namespace {

TableModel::NamedRow Named(const Table& table, const TableRow& row) {
    TableModel::NamedRow named;
    for (std::size_t i = 0; i < table.fields.size() && i < row.size(); ++i)
        if (row[i]) named[table.fields[i].name] = *row[i];
    return named;
}

bool Matches(const Table& table, const TableRow& row, const TableModel::NamedRow& match) {
    for (const auto& [field, value] : match) {
        const std::size_t f = FieldIndex(table, field);
        if (f == table.fields.size() || f >= row.size() || !row[f] || *row[f] != value) return false;
    }
    return true;
}

}  // namespace

TableModel::NamedRow TableModel::Put(const std::string& wservis, const std::string& name,
                                     const std::vector<std::string>& keyFields, const NamedRow& row, std::int64_t at) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it == tables_.end()) throw std::runtime_error("TableModel: нет таблицы " + wservis + "/" + name);
    Stored& s = it->second;
    NamedRow key;
    for (const std::string& k : keyFields)
        if (const auto v = row.find(k); v != row.end()) key.insert(*v);
    auto target = std::find_if(s.table.rows.begin(), s.table.rows.end(),
                               [&](const TableRow& r) { return Matches(s.table, r, key); });
    if (target == s.table.rows.end()) {
        s.table.rows.emplace_back(s.table.fields.size());
        target = s.table.rows.end() - 1;
    }
    for (const auto& [field, value] : row) {
        const std::size_t f = FieldIndex(s.table, field);
        if (f == s.table.fields.size())
            throw std::runtime_error("TableModel: в таблице " + wservis + "/" + name + " нет поля " + field);
        (*target)[f] = value;
    }
    (*target)[s.vdatField] = NextVdat(s, at);
    s.wholeParts.clear();
    return Named(s.table, *target);
}

std::vector<TableModel::NamedRow> TableModel::Remove(const std::string& wservis, const std::string& name,
                                                     const NamedRow& match) {
    std::vector<NamedRow> removed;
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it == tables_.end()) return removed;
    Stored& s = it->second;
    std::erase_if(s.table.rows, [&](const TableRow& r) {
        if (!Matches(s.table, r, match)) return false;
        removed.push_back(Named(s.table, r));
        return true;
    });
    if (!removed.empty()) s.wholeParts.clear();
    return removed;
}

std::size_t TableModel::Clear(const std::string& wservis, const std::string& name, const NamedRow& match,
                              const std::vector<std::string>& fields) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it == tables_.end()) throw std::runtime_error("TableModel: нет таблицы " + wservis + "/" + name);
    Stored& s = it->second;
    std::vector<std::size_t> cleared;
    for (const std::string& field : fields) {
        cleared.push_back(FieldIndex(s.table, field));
        if (cleared.back() == s.table.fields.size())
            throw std::runtime_error("TableModel: в таблице " + wservis + "/" + name + " нет поля " + field);
    }
    std::size_t changed = 0;
    for (TableRow& row : s.table.rows) {
        if (!Matches(s.table, row, match)) continue;
        for (const std::size_t f : cleared) row[f].reset();
        row[s.vdatField] = NextVdat(s);
        ++changed;
    }
    if (changed > 0) s.wholeParts.clear();
    return changed;
}

void TableModel::Grow(const std::string& wservis, const std::string& name, const std::string& keyField,
                      std::size_t rows) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it == tables_.end() || it->second.table.rows.empty()) return;
    Stored& s = it->second;
    const std::size_t k = FieldIndex(s.table, keyField);
    if (k == s.table.fields.size()) throw std::runtime_error("TableModel: нет поля " + keyField);
    const std::size_t base = s.table.rows.size();
    s.wholeParts.clear();
    s.table.rows.reserve(base + rows);
    for (std::size_t i = 0; i < rows; ++i) {
        TableRow row = s.table.rows[i % base];
        row[k] = std::to_string(1000000 + base + i);
        row[s.vdatField] = NextVdat(s, s.latest + kVdatStep);
        s.table.rows.push_back(std::move(row));
    }
}

void TableModel::GrowLarge(std::size_t rows) {
    for (const Large& l : large_) Grow(l.wservis, l.name, l.keyField, rows);
}

Table TableModel::Rows(const std::string& wservis, const std::string& name) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    return it == tables_.end() ? Table{} : it->second.table;
}

std::vector<std::pair<std::string, std::string>> TableModel::Tables() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [key, stored] : tables_) keys.push_back(key);
    return keys;
}

std::vector<Action> TableModel::Answer(const Record& request, std::size_t rowsPerPart) const {
    Packet packet;
    std::string fault;
    if (!ReadPacket(request.data, packet, fault) || packet.rows.size() != 1) return {};
    const std::string name = packet.TextOf("table");
    const std::string wservis = packet.TextOf("wservis");
    const std::int64_t since = RequestVdat(packet);
    Transmission t;
    t.split = Split::EachPiece;
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tables_.find({wservis, name});
    if (it == tables_.end()) {
        Packet error;
        error.Text("text", "таблица не найдена: " + wservis + "/" + name)
            .Text("server", server_)
            .Int("nomer", -1)
            .Text("wservis", wservis)
            .Text("table", name);
        t.pieces.emplace_back(
            TableRecord("err1", wservis, server_, std::make_shared<const std::string>(WritePacket(error)), encipher_));
        return {t};
    }
    const Stored& s = it->second;
    // Whatever the answer holds, the terminal may now hold the table's latest vdat.
    s.told = std::max(s.told, s.latest);
    const std::size_t perPart = std::max<std::size_t>(1, rowsPerPart);
    std::vector<std::shared_ptr<const std::string>> fresh;
    const std::vector<std::shared_ptr<const std::string>>* packets = &fresh;
    if (since != 0) {
        fresh = PartPackets(s, wservis, name, since, perPart);
    } else {
        const auto cached = s.wholeParts.find(perPart);
        packets = cached != s.wholeParts.end()
                      ? &cached->second
                      : &s.wholeParts.emplace(perPart, PartPackets(s, wservis, name, 0, perPart)).first->second;
    }
    t.pieces.reserve(packets->size());
    for (const auto& packet : *packets) t.pieces.emplace_back(TableRecord("sen1", wservis, server_, packet, encipher_));
    // Moved, not listed: a list would copy every piece once more.
    std::vector<Action> answer;
    answer.push_back(std::move(t));
    return answer;
}

std::vector<std::shared_ptr<const std::string>> TableModel::PartPackets(const Stored& stored,
                                                                        const std::string& wservis,
                                                                        const std::string& name, std::int64_t since,
                                                                        std::size_t perPart) {
    std::vector<const TableRow*> changed;
    for (const TableRow& row : stored.table.rows)
        if (since == 0 || RowVdat(row, stored.vdatField) > since) changed.push_back(&row);
    const std::size_t total = std::max<std::size_t>(1, (changed.size() + perPart - 1) / perPart);
    std::vector<std::shared_ptr<const std::string>> packets;
    packets.reserve(total);
    for (std::size_t part = 0; part < total; ++part) {
        Table slice{stored.table.fields, {}};
        for (std::size_t r = part * perPart; r < changed.size() && r < (part + 1) * perPart; ++r)
            slice.rows.push_back(*changed[r]);
        const std::string soprov = std::string(part + 1 == total ? "3" : "1") + ";" + name + ";" + wservis + ";" +
                                   (part == 0 && since == 0 ? "new" : "");
        packets.push_back(std::make_shared<const std::string>(DatasetPacket(soprov, &slice)));
    }
    return packets;
}

Rule TableModel::Get1Rule(std::size_t rowsPerPart) const {
    return Rule{"tabl", "get1", 0, [this, rowsPerPart](const Record& r) { return Answer(r, rowsPerPart); }};
}

}  // namespace appserver
