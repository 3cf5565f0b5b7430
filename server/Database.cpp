/*
 * Holds what the database backends share: the lock of a single connection, the store of prepared
 * statements, row inserts, and the guards Statement and Transaction. A Statement takes its
 * prepared statement from the store by SQL text and puts it back when it goes; a Transaction
 * begins a write and rolls back unless committed. Callers take lock() first and let the hold go
 * last, because both guards still use the connection in their destructors.
 */
#include "Database.h"

namespace trv::server {

// The mutex is not recursive: a thread that holds the connection must not call this again, and the
// hold must end on the thread that took it.
ConnectionHold Database::lock() {
    mutex_.lock();
    return ConnectionHold([this] { mutex_.unlock(); });
}

// For table acks and columns id and body this gives INSERT INTO acks (id, body) VALUES (?1, ?2).
// The names go into the text as they are.
std::string InsertRowSql(std::string_view table, const std::vector<std::string_view>& columns) {
    std::string sql = "INSERT INTO " + std::string(table) + " (";
    std::string parameters;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + std::string(columns[i]);
        parameters += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
    }
    return sql + ") VALUES (" + parameters + ")";
}

void BindRowValue(PreparedStatement& statement, int index, const RowValue& value) {
    switch (value.kind) {
        case RowValue::Kind::Null:
            statement.bindNull(index);
            break;
        case RowValue::Kind::Text:
            statement.bindTextView(index, value.bytes);
            break;
        case RowValue::Kind::Blob:
            statement.bindBlobView(index, value.bytes);
            break;
        case RowValue::Kind::Integer:
            statement.bindInteger(index, value.number);
            break;
    }
}

void Database::insertRows(std::string_view table, const std::vector<std::string_view>& columns,
                          std::size_t rows, const RowValues& valuesOf) {
    const std::string sql = InsertRowSql(table, columns);
    std::unique_ptr<PreparedStatement> insert = takeStatement(sql);
    // One vector serves all the rows, so valuesOf must set every column each time; a value it
    // leaves alone is still that of the row before.
    std::vector<RowValue> values(columns.size());
    for (std::size_t row = 0; row < rows; ++row) {
        valuesOf(row, values);
        for (std::size_t i = 0; i < values.size(); ++i) {
            BindRowValue(*insert, static_cast<int>(i + 1), values[i]);
        }
        insert->step();
        insert->reset();
    }
    keepStatement(sql, std::move(insert));
}

std::unique_ptr<PreparedStatement> Database::takeStatement(std::string_view sql) {
    const auto found = kept_.find(std::string(sql));
    // An entry stays with an empty list while its statements are in use, so a second use of the
    // same SQL at that time prepares another one.
    if (found != kept_.end() && !found->second.empty()) {
        std::unique_ptr<PreparedStatement> statement = std::move(found->second.back());
        found->second.pop_back();
        return statement;
    }
    return prepare(sql);
}

void Database::keepStatement(std::string sql, std::unique_ptr<PreparedStatement> statement) {
    // Clearing before storing also lets go of views bound without a copy, whose bytes the caller
    // may free next.
    statement->clear();
    kept_[std::move(sql)].push_back(std::move(statement));
}

bool IsPostgresUri(std::string_view target) {
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::string ShownTarget(std::string_view target) {
    if (!IsPostgresUri(target)) return std::string(target);
    std::string shown(target);
    const std::size_t scheme = shown.find("://") + 3;
    const std::size_t hostEnd = shown.find_first_of("/?", scheme);
    // The last @ before the path or query ends the user part, so an @ within the password is
    // hidden with it.
    const std::size_t at = shown.rfind('@', hostEnd == std::string::npos ? shown.size() : hostEnd);
    if (at != std::string::npos && at >= scheme) {
        // Without a colon before the @ there is only a user name, which stays visible.
        const std::size_t colon = shown.find(':', scheme);
        if (colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // Searched only now, because the replacement above may have moved the query.
    const std::size_t query = shown.find('?');
    if (query == std::string::npos) return shown;
    for (std::size_t amp = query; amp != std::string::npos; amp = shown.find('&', amp + 1)) {
        constexpr std::string_view kKey = "password=";
        if (shown.compare(amp + 1, kKey.size(), kKey) != 0) continue;
        const std::size_t begin = amp + 1 + kKey.size();
        const std::size_t end = shown.find('&', begin);
        shown.replace(begin, (end == std::string::npos ? shown.size() : end) - begin, "***");
    }
    return shown;
}

Statement::Statement(Database& db, std::string_view sql)
    : db_(db), sql_(sql), statement_(db.takeStatement(sql)) {}

Statement::~Statement() {
    try {
        db_.keepStatement(std::move(sql_), std::move(statement_));
    } catch (...) {
        // The statement is dropped instead of kept; the next use prepares it again.
    }
}

Statement& Statement::bind(int index, std::string_view text) {
    statement_->bindText(index, text);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    statement_->bindBlob(index, bytes);
    return *this;
}

Statement& Statement::bindView(int index, std::string_view text) {
    statement_->bindTextView(index, text);
    return *this;
}

Statement& Statement::bindBlobView(int index, std::string_view bytes) {
    statement_->bindBlobView(index, bytes);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
    statement_->bindInteger(index, number);
    return *this;
}

Statement& Statement::bindNull(int index) {
    statement_->bindNull(index);
    return *this;
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.beginWrite();
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.execute("ROLLBACK");
        } catch (...) {
            // Nothing more can be done in a destructor; the database rolls back on close.
        }
    }
}

void Transaction::commit() {
    db_.execute("COMMIT");
    // Set only once COMMIT has succeeded; if it throws, the destructor still sends a rollback.
    done_ = true;
}

}  // namespace trv::server
