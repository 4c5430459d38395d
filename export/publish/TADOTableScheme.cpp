/*
 * Reads a table's columns and key from the database, then writes and runs the statements that
 * bring a dataset's rows into it. Running needs a Load that found the table ready, since it makes
 * the query objects; building needs only a layout, which SetLayout can also supply. A build binds
 * the layout to the dataset's fields once and appends SQL through those pointers, so moving the
 * dataset's cursor changes the values written. The runners execute finished strings inside a
 * transaction and reconnect only while it begins. The list owns the schemes and loads them on its
 * one connection.
 */
#include "export/publish/TADOTableScheme.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "export/publish/SqlLiterals.h"
#include "foundation/DebugLog.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

// The layout's columns matched to the fields of one dataset, in the database's order.
struct TADOTableScheme::TBound {
    // Both pointers are borrowed, the first from the layout and the second from the dataset, so
    // both must outlive the binding. The field is read anew for each row.
    struct Column {
        const TSchemeColumn* column;
        TField* field;
        bool key;
        bool notNull;
    };
    std::vector<Column> columns;  // only those the dataset has
    // The two flags steer the statements: anyKey says that a row can be matched, anyData that an
    // UPDATE has something to set.
    bool anyKey = false;
    bool anyData = false;
    const TSchemeColumn* firstKey = nullptr;  // the key's first column the dataset has
};

namespace {

// Stands in wherever nothing is loaded, so layout_ is never null and Ready or Exists can read it
// without a test. Its flags are false, which makes the builders refuse.
const std::shared_ptr<const TSchemeLayout>& EmptyLayout() {
    static const std::shared_ptr<const TSchemeLayout> kEmpty = std::make_shared<TSchemeLayout>();
    return kEmpty;
}

// These are the dialects AppendUpsert has a branch for; with another it would append nothing, so
// the builders ask here first.
bool Written(std::uint8_t dialect) {
    return dialect == kDialectMSSQL || dialect == kDialectPostgreSQL || dialect == kDialectMySQL;
}

// The dialect's identifier quotes around a name, a quote inside it doubled.
void AppendName(std::uint8_t dialect, const std::string& name, std::string& out) {
    // Only the closing quote needs doubling: for Microsoft SQL Server the name a]b becomes [a]]b],
    // while a "[" inside stays single.
    const char open = dialect == kDialectMSSQL ? '[' : dialect == kDialectMySQL ? '`' : '"';
    const char close = dialect == kDialectMSSQL ? ']' : open;
    out += open;
    for (const char c : name) {
        out += c;
        if (c == close) out += c;
    }
    out += close;
}

}  // namespace

TADOTableScheme::TADOTableScheme(std::string tableName, std::string keyIndexName)
    : tableName_(std::move(tableName)), keyIndexName_(std::move(keyIndexName)), layout_(EmptyLayout()) {}

// The lock covers just the copy of the pointer. Code that needs several values of one load must
// keep one reference, because two calls may return two different layouts.
std::shared_ptr<const TSchemeLayout> TADOTableScheme::Layout() const {
    std::lock_guard guard(layoutLock_);
    return layout_;
}

// Replaces the pointer and never the content, so a reader that holds the former layout goes on
// with it undisturbed.
void TADOTableScheme::SetLayout(std::shared_ptr<const TSchemeLayout> layout) {
    std::lock_guard guard(layoutLock_);
    layout_ = std::move(layout);
}

// MySQL connections take one statement per call unless told otherwise, so there each row is its
// own batch. Elsewhere 1200 rows make three batches of 500, 500 and 200.
int TADOTableScheme::BatchSize(std::uint8_t dialect) { return dialect == kDialectMySQL ? 1 : 500; }

// ---- loading ----

void TADOTableScheme::Load(T__ADOConnection* connection) {
    // Everything from the previous load is dropped before the first early return. After a load
    // that stops halfway the runners therefore find no query object and answer false, instead of
    // using one tied to an older connection.
    connection_ = connection;
    SetLayout(EmptyLayout());
    batchQuery_.reset();
    upsertQuery_.reset();
    deleteQuery_.reset();
    listQuery_.reset();
    deleteAllCommand_.reset();
    if (!connection || !connection->Connected() || tableName_.empty()) return;
    // Filled privately and handed to SetLayout when finished, so the building thread cannot meet a
    // half-filled layout.
    auto layout = std::make_shared<TSchemeLayout>();
    layout->dialect = connection->Dialect();
    // The name is split at its first dot: "shop.orders" gives the prefix "shop" and the table
    // "orders"; without a dot the prefix stays empty and restricts nothing.
    const std::size_t dot = tableName_.find('.');
    const std::string prefix = dot == std::string::npos ? std::string() : tableName_.substr(0, dot);
    // PostgreSQL reads a prefix in a statement as the schema, and its driver knows one catalog
    // only: there the prefix restricts the schema, elsewhere the catalog.
    const bool schemaPrefix = layout->dialect == kDialectPostgreSQL;
    const std::string catalog = schemaPrefix ? std::string() : prefix;
    const std::string schema = schemaPrefix ? prefix : std::string();
    const std::string table = dot == std::string::npos ? tableName_ : tableName_.substr(dot + 1);
    using Kind = T__ADOConnection::TSchemaRowset;

    // Exactly one match counts as found. None or several leave exists false, and the layout is
    // still published so that its dialect can be read.
    const auto tables = connection->SchemaRowset(Kind::Tables, catalog, schema, table);
    layout->exists = tables && tables->rows.size() == 1;
    if (!layout->exists) {
        SetLayout(std::move(layout));
        return;
    }
    if (const auto columns = connection->SchemaRowset(Kind::Columns, catalog, schema, table)) {
        for (std::size_t r = 0; r < columns->rows.size(); ++r) {
            TSchemeColumn column{columns->Value(r, "COLUMN_NAME"), std::atoi(columns->Value(r, "DATA_TYPE").c_str())};
            // The skip comes before anything is added, which keeps columns and isNotNull at equal
            // positions; Bind indexes both with the same number.
            if (column.name.empty()) continue;
            layout->columns.push_back(column);
            // NULLABLE is the ODBC answer every driver gives; IS_NULLABLE may be left empty.
            const bool notNull =
                columns->Value(r, "NULLABLE") == "0" || SameText(columns->Value(r, "IS_NULLABLE"), "NO");
            (notNull ? layout->notNull : layout->nullable).push_back(column);
            layout->isNotNull.push_back(notNull);
        }
    }
    // The primary key is asked for only when no key index was named. A named index that is not
    // found is not replaced by the primary key: keyName stays empty and the scheme does not become
    // ready.
    if (keyIndexName_.empty())
        if (const auto keys = connection->SchemaRowset(Kind::PrimaryKeys, catalog, schema, table);
            keys && !keys->rows.empty())
            layout->keyName = keys->Value(0, "PK_NAME");
    if (const auto indexes = connection->SchemaRowset(Kind::Statistics, catalog, schema, table)) {
        if (layout->keyName.empty() && !keyIndexName_.empty())
            for (std::size_t r = 0; r < indexes->rows.size(); ++r)
                if (SameText(indexes->Value(r, "INDEX_NAME"), keyIndexName_)) layout->keyName = keyIndexName_;
        std::vector<std::pair<int, std::string>> keyColumns;
        for (std::size_t r = 0; r < indexes->rows.size(); ++r)
            if (!layout->keyName.empty() && SameText(indexes->Value(r, "INDEX_NAME"), layout->keyName))
                keyColumns.emplace_back(std::atoi(indexes->Value(r, "ORDINAL_POSITION").c_str()),
                                        indexes->Value(r, "COLUMN_NAME"));
        // The key's order is taken from the positions and not from the order in which the rows
        // arrive: (2, b), (1, a) becomes a, b.
        std::stable_sort(keyColumns.begin(), keyColumns.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, name] : keyColumns) {
            const auto at = std::find_if(layout->columns.begin(), layout->columns.end(),
                                         [&key = name](const TSchemeColumn& c) { return SameText(c.name, key); });
            // A key column missing from the column list is still kept by name, with type 0, so the
            // key does not silently get shorter.
            layout->keys.push_back(at != layout->columns.end() ? *at : TSchemeColumn{name, 0});
        }
    }
    for (const TSchemeColumn& column : layout->columns) {
        const bool key = std::any_of(layout->keys.begin(), layout->keys.end(),
                                     [&](const TSchemeColumn& k) { return SameText(k.name, column.name); });
        // Added once per column, so isKey also runs in step with columns.
        layout->isKey.push_back(key);
        if (!key) layout->data.push_back(column);
    }
    // A table without a usable key is never written: there would be no way to tell an existing row
    // from a new one.
    layout->ready = !layout->columns.empty() && !layout->keys.empty() && !layout->keyName.empty();
    if (layout->ready) {
        batchQuery_ = std::make_unique<T__ADOQuery>(false, connection);
        upsertQuery_ = std::make_unique<T__ADOQuery>(false, connection);
        deleteQuery_ = std::make_unique<T__ADOQuery>(false, connection);
        listQuery_ = std::make_unique<T__ADOQuery>(false, connection);
        deleteAllCommand_ = std::make_unique<T__ADOCommand>(connection);
        // At most two tries, ending once the command has accepted its text. The probe comes before
        // that test, so the last pass fills the parameters too.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool set = SetCommandSQL(nullptr, deleteAllCommand_.get(), DeleteAllSql(tableName_));
            // The probe gives the command's parameters the table's column types.
            T__ADOQuery probe(false, connection);
            // The condition is false for every row, so the answer carries the column descriptions
            // and no data.
            SetQuerySQL(probe, " SELECT * FROM " + tableName_ + " WHERE 0>8 ");
            if (probe.Open()) FillParamsFromFields(*deleteAllCommand_, probe, false, false);
            probe.Close();
            if (set) break;
        }
        deleteAllCommand_->Prepared = true;
        if (layout->dialect == kDialectMySQL && !engineWarned_) {
            // A table whose engine has no transactions keeps what a failed publication wrote.
            std::string sql =
                "SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON "
                "e.ENGINE=t.ENGINE WHERE t.TABLE_SCHEMA=";
            // For "shop.orders" the engine is looked up in the database shop; without a prefix
            // DATABASE() names the one the connection is using.
            if (catalog.empty())
                sql += "DATABASE()";
            else
                AppendSqlText(kDialectMySQL, catalog, sql);
            sql += " AND t.TABLE_NAME=";
            AppendSqlText(kDialectMySQL, table, sql);
            const auto engine = connection->Query(sql);
            if (engine && !engine->rows.empty() && !SameText(engine->Value(0, "TRANSACTIONS"), "YES")) {
                engineWarned_ = true;
                WriteLog(
                    1, 1,
                    "Таблица " + tableName_ + " хранится без транзакций: неудавшаяся публикация в неё не откатывается",
                    "error");
            }
        }
    }
    // The new layout becomes visible only here, after the queries and the clearing command have
    // been made.
    SetLayout(std::move(layout));
}

// ---- statements ----

bool TADOTableScheme::Bind(const TSchemeLayout& layout, TClientDataSet& dataset, TBound& bound) const {
    // Goes through the table's columns and looks each up in the dataset. A table column the
    // dataset lacks is left out of the statements, and a dataset field the table lacks is ignored.
    // Callers judge the outcome by the flags and by whether columns is empty.
    bound.columns.clear();
    bound.columns.reserve(layout.columns.size());
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        TField* field = dataset.FindField(layout.columns[i].name);
        if (!field) continue;
        bound.columns.push_back({&layout.columns[i], field, bool(layout.isKey[i]), bool(layout.isNotNull[i])});
        if (layout.isKey[i]) {
            bound.anyKey = true;
        } else {
            bound.anyData = true;
        }
    }
    for (const TSchemeColumn& key : layout.keys)
        for (const TBound::Column& c : bound.columns)
            if (c.key && SameText(c.column->name, key.name)) {
                // The outer loop follows the key's order, so the first hit is the earliest key
                // column present: for a key (b, a) and a dataset with only a, it is a.
                if (!bound.firstKey) bound.firstKey = c.column;
                break;
            }
    return true;
}

void TADOTableScheme::AppendUpsert(const TSchemeLayout& layout, const TBound& bound, std::string& sql) const {
    const std::uint8_t d = layout.dialect;
    // The table name goes in as it was given, without quotes, so a prefix and its dot remain two
    // parts of the name.
    const std::string& t = tableName_;
    // Names and values are written by separate calls. Both must use the same filter, or the values
    // would no longer stand under their columns.
    const auto list = [&](auto&& take, bool values) {
        bool first = true;
        for (const TBound::Column& c : bound.columns) {
            if (!take(c)) continue;
            if (!first) sql += ", ";
            first = false;
            if (values)
                AppendSqlValue(d, *c.field, sql);
            else
                AppendName(d, c.column->name, sql);
        }
    };
    const auto all = [](const TBound::Column&) { return true; };
    const auto keyCond = [&] { AppendKeyCondition(layout, bound, sql); };
    // Key columns are left out because they already identify the row. With no data column this
    // writes nothing, so each use depends on withData.
    const auto set = [&] {
        bool first = true;
        for (const TBound::Column& c : bound.columns) {
            if (c.key) continue;
            if (!first) sql += ", ";
            first = false;
            AppendName(d, c.column->name, sql);
            sql += '=';
            AppendSqlValue(d, *c.field, sql);
        }
    };
    // A dataset without any data column of the table writes the key-only form: an UPDATE
    // with nothing to set is no statement.
    const bool withData = bound.anyData;
    switch (d) {
        case kDialectMSSQL:
            if (withData) {
                // The key condition is written twice, once for the test and once for the UPDATE,
                // and must be the same in both. A row with id 7 is updated where [id]=7 finds it
                // and inserted with all its bound columns otherwise.
                sql += " IF EXISTS ( SELECT 0 FROM " + t + " WHERE ";
                keyCond();
                sql += " ) BEGIN    UPDATE " + t + " SET ";
                set();
                sql += "   WHERE ";
                keyCond();
                sql += " END ELSE BEGIN    INSERT INTO " + t + " ( ";
                list(all, false);
                sql += " )    VALUES ( ";
                list(all, true);
                sql += " )  END ";
            } else {
                // With key columns alone an existing row has nothing to change, so only the
                // missing one is inserted.
                sql += " IF NOT EXISTS ( SELECT 0 FROM " + t + " WHERE ";
                keyCond();
                sql += " )  INSERT INTO " + t + " ( ";
                list(all, false);
                sql += " )  VALUES ( ";
                list(all, true);
                sql += " ) ";
            }
            return;
        case kDialectPostgreSQL: {
            // A new row first gets its key and NOT NULL columns, then its data through the UPDATE.
            const auto first = [&](const TBound::Column& c) { return c.key || (withData && c.notNull); };
            sql += " INSERT INTO " + t + " ( ";
            list(first, false);
            sql += " )  SELECT ";
            list(first, true);
            // A SELECT of plain values yields one row, and this condition turns it into none when
            // the key is already there, so the INSERT then adds nothing.
            sql += " WHERE NOT EXISTS  ( SELECT 0 FROM " + t + " WHERE ";
            keyCond();
            sql += " ) ; ";
            // Runs for new and existing rows alike. For a new one it fills in the nullable columns
            // that the INSERT left out.
            if (withData) {
                sql += " UPDATE " + t + " SET ";
                set();
                sql += " WHERE ";
                keyCond();
                sql += " ; ";
            }
            return;
        }
        case kDialectMySQL:
            // MySQL finds the existing row itself through the table's unique indexes, so no key
            // condition is written. This is why its upsert can be built from a dataset without a
            // key column.
            sql += " INSERT INTO " + t + " ( ";
            list(all, false);
            sql += " )  VALUES ( ";
            list(all, true);
            sql += " ) ";
            if (withData) {
                sql += " ON DUPLICATE KEY  UPDATE ";
                set();
                sql += " ; ";
            } else if (bound.firstKey) {
                // An existing row of the key stays as it is; IGNORE would hide every other error.
                sql += " ON DUPLICATE KEY UPDATE ";
                AppendName(d, bound.firstKey->name, sql);
                sql += '=';
                AppendName(d, bound.firstKey->name, sql);
                sql += " ; ";
            }
            return;
        default: return;
    }
}

void TADOTableScheme::AppendKeyCondition(const TSchemeLayout& layout, const TBound& bound, std::string& sql) const {
    bool first = true;
    // The terms follow the table's column order, which need not be the key's. With no key column
    // bound nothing is appended, so callers must make sure of anyKey first.
    for (const TBound::Column& c : bound.columns) {
        if (!c.key) continue;
        if (!first) sql += " AND ";
        first = false;
        AppendName(layout.dialect, c.column->name, sql);
        // "=NULL" is never true: a row whose key holds a null (a unique index allows one) would
        // never be found again, its data never written after its insert and never deleted.
        if (c.field->IsNull()) {
            sql += " IS NULL";
        } else {
            sql += '=';
            AppendSqlValue(layout.dialect, *c.field, sql);
        }
    }
}

// The WHERE is written before the condition, so a binding without a key would leave the statement
// incomplete. Every builder that comes here asks Build for a key.
void TADOTableScheme::AppendDelete(const TSchemeLayout& layout, const TBound& bound, std::string& sql) const {
    sql += " DELETE FROM " + tableName_ + " WHERE ";
    AppendKeyCondition(layout, bound, sql);
}

template <class Write>
bool TADOTableScheme::Build(TClientDataSet& dataset, bool keyNeeded, Write&& write) const {
    try {
        // This reference is held until the write is over, because the binding points into the
        // layout's columns and a load on the other thread may replace the current layout
        // meanwhile.
        const std::shared_ptr<const TSchemeLayout> layout = Layout();
        if (!layout->ready || !Written(layout->dialect)) return false;
        TBound bound;
        Bind(*layout, dataset, bound);
        if ((keyNeeded && !bound.anyKey) || bound.columns.empty()) return false;
        write(*layout, bound);
        return true;
    } catch (const std::exception&) {
        // The writer may already have appended part of its text, so the callers empty their output
        // again after a false.
        return false;
    }
}

bool TADOTableScheme::BuildUpsertSQL(TClientDataSet& dataset, std::string& sql) const {
    sql.clear();
    // A MySQL upsert leaves the matching of rows to the database; the other dialects need a key
    // column for their own condition.
    const bool keyNeeded = Layout()->dialect != kDialectMySQL;
    if (Build(dataset, keyNeeded,
              [&](const TSchemeLayout& layout, const TBound& bound) { AppendUpsert(layout, bound, sql); }))
        return true;
    sql.clear();
    return false;
}

bool TADOTableScheme::BuildDeleteSQL(TClientDataSet& dataset, std::string& sql) const {
    sql.clear();
    if (Build(dataset, true,
              [&](const TSchemeLayout& layout, const TBound& bound) { AppendDelete(layout, bound, sql); }))
        return true;
    sql.clear();
    return false;
}

bool TADOTableScheme::BuildDeleteAllSQL(TClientDataSet& dataset, std::vector<std::string>& list) const {
    list.clear();
    if (Build(dataset, true, [&](const TSchemeLayout& layout, const TBound& bound) {
            // One binding serves the whole walk, since its fields give the values of whichever row
            // is current. The cursor ends up behind the last row, and a dataset without rows gives
            // true with an empty list.
            for (dataset.First(); !dataset.Eof(); dataset.Next()) {
                std::string sql;
                AppendDelete(layout, bound, sql);
                list.push_back(std::move(sql));
            }
        }))
        return true;
    list.clear();
    return false;
}

bool TADOTableScheme::BuildRowStatements(TClientDataSet& dataset,
                                         std::vector<std::pair<std::string, std::string>>& rows) const {
    rows.clear();
    if (Build(dataset, true, [&](const TSchemeLayout& layout, const TBound& bound) {
            rows.reserve(std::size_t(dataset.RecordCount()));
            for (dataset.First(); !dataset.Eof(); dataset.Next()) {
                // The reference is used up before the next row is added, so growth of the vector
                // cannot leave it dangling.
                std::pair<std::string, std::string>& row = rows.emplace_back();
                AppendDelete(layout, bound, row.first);
                AppendUpsert(layout, bound, row.second);
            }
        }))
        return true;
    rows.clear();
    return false;
}

bool TADOTableScheme::BuildBatches(TClientDataSet* dataset, std::vector<std::string>& batches, int& rowCount) const {
    batches.clear();
    rowCount = 0;
    const std::shared_ptr<const TSchemeLayout> layout = Layout();
    if (!Written(layout->dialect)) return false;
    // Counted before the refusals below, so a caller that gets false for a scheme that is not
    // ready still learns the number of rows. A missing or closed dataset counts as 0.
    rowCount = dataset && dataset->Active() ? dataset->RecordCount() : 0;
    if (!layout->ready || !dataset) return false;
    try {
        TBound bound;
        Bind(*layout, *dataset, bound);
        // Without a key column the target's rows could not be matched: nothing is touched,
        // not even by a clear.
        if (!bound.anyKey && layout->dialect != kDialectMySQL) return false;
        if (bound.columns.empty()) return false;
        // No rows is a success without batches, so a publication that asks for a clear still
        // empties the table.
        if (rowCount == 0) return true;
        const int size = BatchSize(layout->dialect);
        std::string batch;
        int inBatch = 0;
        for (dataset->First(); !dataset->Eof(); dataset->Next()) {
            AppendUpsert(*layout, bound, batch);
            if (++inBatch == size) {
                batches.push_back(std::move(batch));
                // A moved-from string has no promised content, so it is emptied before the next
                // batch is appended.
                batch.clear();
                inBatch = 0;
            }
        }
        if (inBatch > 0) batches.push_back(std::move(batch));
        return true;
    } catch (const std::exception&) {
        // Batches already finished are dropped as well, so a dataset that failed midway is not
        // published in part.
        batches.clear();
        return false;
    }
}

// ---- execution ----

bool TADOTableScheme::PublishDataSet(TClientDataSet* dataset, bool clear, int& rowCount) {
    std::vector<std::string> batches;
    // A failed build returns before any transaction begins, so the clear does not run and the
    // target keeps its rows.
    if (!BuildBatches(dataset, batches, rowCount)) return false;
    return PublishBatches(batches, clear);
}

bool TADOTableScheme::PublishBatches(const std::vector<std::string>& batches, bool clear) {
    const std::shared_ptr<const TSchemeLayout> layout = Layout();
    // The query is tested apart from the layout because SetLayout can supply a ready layout
    // without a load. Load makes deleteAllCommand_ together with batchQuery_, so one test covers
    // both.
    if (!layout->ready || !connection_ || !Written(layout->dialect) || !batchQuery_) return false;
    if (!BeginTransaction()) return false;
    bool result = true;
    try {
        if (clear) {
            // Errors are cleared before each execution, so that NoErrors afterwards speaks of this
            // step and not of an earlier one.
            connection_->ClearErrors();
            result = deleteAllCommand_->Execute() && connection_->NoErrors();
        }
        // The first failure ends the loop through result; the batches after it would be rolled
        // back anyway.
        for (std::size_t i = 0; result && i < batches.size(); ++i) {
            SetQuerySQL(*batchQuery_, batches[i]);
            connection_->ClearErrors();
            result = batchQuery_->ExecSQL() && connection_->NoErrors();
        }
    } catch (const std::exception&) {
        result = false;
    }
    // Reached after an exception too, so the transaction is closed on every path, with a rollback
    // unless all steps succeeded.
    EndTransaction(result);
    return result;
}

bool TADOTableScheme::Exec(T__ADOQuery& query, const std::string& sql, std::string& errorText) {
    errorText.clear();
    // When no transaction can begin, the answer is false and errorText stays empty.
    if (!BeginTransaction()) return false;
    bool result = false;
    try {
        SetQuerySQL(query, sql);
        connection_->ClearErrors();
        result = query.ExecSQL() && connection_->NoErrors();
        // The text is fetched before EndTransaction uses the same connection, so ending the
        // transaction cannot affect what is reported.
        if (!result) errorText = connection_->ErrorText();
    } catch (const std::exception& e) {
        errorText = connection_->ErrorTextExcept(e.what());
    }
    EndTransaction(result);
    return result;
}

bool TADOTableScheme::ExecUpsertSQL(const std::string& sql, std::string& errorText) {
    errorText.clear();
    // The query is null until a load has found the scheme ready; the test then gives false without
    // touching the connection.
    return upsertQuery_ && Exec(*upsertQuery_, sql, errorText);
}

bool TADOTableScheme::ExecDeleteSQL(const std::string& sql, std::string& errorText) {
    errorText.clear();
    return deleteQuery_ && Exec(*deleteQuery_, sql, errorText);
}

bool TADOTableScheme::ExecSQLList(const std::vector<std::string>& list, std::string& errorText) {
    errorText.clear();
    // The whole list shares one transaction, so a failure at its third statement also undoes the
    // first two. An empty list succeeds.
    if (!listQuery_ || !BeginTransaction()) return false;
    bool result = true;
    try {
        for (const std::string& sql : list) {
            SetQuerySQL(*listQuery_, sql);
            connection_->ClearErrors();
            result = listQuery_->ExecSQL() && connection_->NoErrors();
            if (!result) {
                errorText = connection_->ErrorText();
                break;
            }
        }
    } catch (const std::exception& e) {
        result = false;
        errorText = connection_->ErrorTextExcept(e.what());
    }
    EndTransaction(result);
    return result;
}

bool TADOTableScheme::BeginTransaction() {
    if (!connection_) return false;
    if (connection_->BeginTransaction()) return true;
    // Reconnecting is confined to this point, where nothing has been written yet. Midway, a new
    // connection would lack the work already done in the broken transaction.
    if (!ReconnectOnFailure) return false;
    if (CloseBeforeReconnecting)
        connection_->Close();
    else
        ResetKeepConnection(*connection_);
    // The begin is tried once more, and only if the connection was really down and could be
    // restored; a second failure is returned to the caller.
    if (!connection_->Connected() && Reconnect()) return connection_->BeginTransaction();
    return false;
}

void TADOTableScheme::EndTransaction(bool commit) {
    if (connection_) connection_->EndTransaction(commit);
}

bool TADOTableScheme::Reconnect() {
    if (!connection_) return false;
    if (connection_->Connected()) return true;
    // A scheme outside a list, or a list without this callback, may always try.
    if (owner_ && owner_->MayConnect && !owner_->MayConnect()) return false;
    WriteLog(1, 1, "Восстанавливаем соединение с базой " + connection_->GetDatabaseName(), "txt");
    try {
        connection_->OpenClean();
        // Refusal by Opened closes the connection again, so the Connected test below gives one
        // answer for a failed open, an exception and a refusal.
        if (connection_->Connected() && owner_ && owner_->Opened && !owner_->Opened(*connection_)) connection_->Close();
    } catch (const std::exception&) {
        // The open's failure is the answer below.
    }
    if (connection_->Connected()) {
        WriteLog(1, 1, "Соединение с базой " + connection_->GetServerName() + " восстановлено", "txt");
        return true;
    }
    // The first letter is the Latin C, as the operators' log filters expect it.
    WriteLog(1, 1, "Cоединение с базой " + connection_->GetServerName() + " не восстановлено", "error");
    return false;
}

// ---- the list ----

TADOTableScheme* TADOTableSchemes::Add(const std::string& tableName, const std::string& keyIndexName) {
    items_.push_back(std::make_unique<TADOTableScheme>(tableName, keyIndexName));
    // A plain pointer back to the list, so the list must stay at its address while its schemes are
    // in use. The returned scheme is owned by the list and stays valid as more are added, until
    // Clear or the list's end.
    items_.back()->owner_ = this;
    return items_.back().get();
}

TADOTableScheme* TADOTableSchemes::FindByName(const std::string& tableName) const {
    // Add does not look for duplicates; of two schemes with the same name this finds the one added
    // first.
    for (const auto& item : items_)
        if (SameText(item->TableName(), tableName)) return item.get();
    return nullptr;
}

void TADOTableSchemes::LoadAll() {
    // A null connection is allowed: Load then leaves the scheme with the empty layout.
    for (const auto& item : items_) item->Load(connection_);
}

TADOTableScheme* TADOTableSchemes::Item(int index) const {
    // An index outside the list, negative ones included, gives null instead of an out-of-range
    // access.
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)].get() : nullptr;
}
