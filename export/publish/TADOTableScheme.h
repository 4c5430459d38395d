#pragma once
// The table schemes of the publication: for every published table, what the target database
// says of it (its columns in the database's order, which are NOT NULL, which form its key) and
// the statements that write a dataset's rows into it, each value an SQL literal of the
// connection's dialect (SqlLiterals.h). Microsoft SQL Server, PostgreSQL and MySQL are written;
// Oracle and unknown dialects load but publish nothing.
//
// Threads: a scheme is loaded and its statements run on the thread that uses the connection
// (the publisher's); its statements are built from a dataset on the user-interface thread,
// where the rows are. What a load learnt is kept as an unchanging layout that the builders take
// a reference of, so a load never changes what a builder is reading.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "export/T__ADOConnection.h"

class TClientDataSet;
class TField;

struct TSchemeColumn {
    std::string name;
    int dataType = 0;  // the ODBC type number the database gives
};

// What one load of a scheme found; never changed once made.
struct TSchemeLayout {
    std::uint8_t dialect = 0;
    bool exists = false;
    bool ready = false;
    std::string keyName;
    std::vector<TSchemeColumn> columns;  // in the database's order
    std::vector<TSchemeColumn> notNull;
    std::vector<TSchemeColumn> nullable;
    std::vector<TSchemeColumn> keys;  // in the key's order
    std::vector<TSchemeColumn> data;  // every column that is no key column
    // Which of them are keys, NOT NULL, by position in columns.
    std::vector<bool> isKey;
    std::vector<bool> isNotNull;
};

class TADOTableSchemes;

class TADOTableScheme {
public:
    TADOTableScheme(std::string tableName, std::string keyIndexName);

    const std::string& TableName() const { return tableName_; }
    const std::string& KeyIndexName() const { return keyIndexName_; }
    // The last load's findings (never null).
    std::shared_ptr<const TSchemeLayout> Layout() const;
    bool Exists() const { return Layout()->exists; }
    bool Ready() const { return Layout()->ready; }
    std::string KeyName() const { return Layout()->keyName; }

    // A layout known beforehand: the statements of a dialect without its database.
    void SetLayout(std::shared_ptr<const TSchemeLayout> layout);

    bool ReconnectOnFailure = true;
    bool CloseBeforeReconnecting = true;

    // ---- on the connection's thread ----
    void Load(T__ADOConnection* connection);
    // Builds the batches and publishes them (both threads' parts at once, for a caller that has
    // the connection and the rows on one thread).
    bool PublishDataSet(TClientDataSet* dataset, bool clear, int& rowCount);
    // The part of PublishDataSet on the connection: in one transaction the clear when asked,
    // then every batch; committed only when all went.
    bool PublishBatches(const std::vector<std::string>& batches, bool clear);
    bool ExecUpsertSQL(const std::string& sql, std::string& errorText);
    bool ExecDeleteSQL(const std::string& sql, std::string& errorText);
    bool ExecSQLList(const std::vector<std::string>& list, std::string& errorText);
    bool BeginTransaction();
    void EndTransaction(bool commit);
    bool Reconnect();

    // ---- on the rows' thread ----
    // The insert-or-update of the dataset's current row.
    bool BuildUpsertSQL(TClientDataSet& dataset, std::string& sql) const;
    // The deletion of the current row by its key.
    bool BuildDeleteSQL(TClientDataSet& dataset, std::string& sql) const;
    // The deletion of every row, from the first.
    bool BuildDeleteAllSQL(TClientDataSet& dataset, std::vector<std::string>& list) const;
    // Every row from the first as its deletion, which names the row by its key, and its upsert:
    // what tells a reload's vanished, new and changed rows apart. False, with none, when the
    // scheme cannot write the dataset's rows.
    bool BuildRowStatements(TClientDataSet& dataset, std::vector<std::pair<std::string, std::string>>& rows) const;
    // The upserts of every row from the first, joined in batches of the dialect's size; rowCount
    // the dataset's rows (0 for a dialect that is not written). False, with no batch, when the
    // scheme cannot publish the dataset (not ready, no dialect, no key column in it).
    bool BuildBatches(TClientDataSet* dataset, std::vector<std::string>& batches, int& rowCount) const;

    // Statements per execution of a full publication, by dialect.
    static int BatchSize(std::uint8_t dialect);
    static std::string DeleteAllSql(const std::string& table) { return " DELETE FROM " + table; }

private:
    friend class TADOTableSchemes;
    struct TBound;  // the layout's columns matched to a dataset's fields
    bool Bind(const TSchemeLayout& layout, TClientDataSet& dataset, TBound& bound) const;
    // Binds the current layout to the dataset and writes with it; false when the scheme cannot
    // write (not ready, no dialect, no column, no key column where one is needed, an exception).
    template <class Write>
    bool Build(TClientDataSet& dataset, bool keyNeeded, Write&& write) const;
    void AppendUpsert(const TSchemeLayout& layout, const TBound& bound, std::string& sql) const;
    // The key columns' values that name the row: "[k]=v(k)" joined by " AND ", a null "[k] IS NULL".
    void AppendKeyCondition(const TSchemeLayout& layout, const TBound& bound, std::string& sql) const;
    void AppendDelete(const TSchemeLayout& layout, const TBound& bound, std::string& sql) const;
    bool Exec(T__ADOQuery& query, const std::string& sql, std::string& errorText);

    std::string tableName_;
    std::string keyIndexName_;
    T__ADOConnection* connection_ = nullptr;
    TADOTableSchemes* owner_ = nullptr;
    mutable std::mutex layoutLock_;  // guards layout_ between the loading and the building thread
    std::shared_ptr<const TSchemeLayout> layout_;
    // Made by a load that found the scheme ready; connection's thread.
    std::unique_ptr<T__ADOQuery> batchQuery_, upsertQuery_, deleteQuery_, listQuery_;
    std::unique_ptr<T__ADOCommand> deleteAllCommand_;
    bool engineWarned_ = false;  // a MySQL table without transactions is logged once
};

class TADOTableSchemes {
public:
    explicit TADOTableSchemes(T__ADOConnection* connection) : connection_(connection) {}
    TADOTableScheme* Add(const std::string& tableName, const std::string& keyIndexName);
    TADOTableScheme* FindByName(const std::string& tableName) const;
    void LoadAll();
    void Clear() { items_.clear(); }
    TADOTableScheme* Item(int index) const;
    int Count() const { return int(items_.size()); }
    T__ADOConnection* Connection() const { return connection_; }

    // The publisher's say in a scheme's reconnect: whether an attempt may be made now, and what
    // an opened connection must pass before it is used (false closes it again). Both empty: an
    // attempt whenever asked, every connection used.
    std::function<bool()> MayConnect;
    std::function<bool(T__ADOConnection&)> Opened;

private:
    T__ADOConnection* connection_;
    std::vector<std::unique_ptr<TADOTableScheme>> items_;
};
