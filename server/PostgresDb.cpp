#include "PostgresDb.h"

#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "PostgresCopy.h"

namespace trv::server {

namespace {

constexpr Oid kByteaOid = 17;
// A row of at most this many bytes is inserted as a statement of its own, not copied in.
constexpr std::size_t kSmallRowBytes = 64 * 1024;

using ResultHandle = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string ErrorOf(PGconn* conn) {
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// Fails unless the result reports success; the message is the server's.
void Require(PGconn* conn, const PGresult* result, std::string_view what) {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    std::string message = result ? PQresultErrorMessage(result) : ErrorOf(conn);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw std::runtime_error(std::string(what) + ": " + message);
}

// The store writes parameters as ?1, ?2, ...; PostgreSQL wants $1, $2, ... The store's SQL
// has no question marks in its literals.
std::string WithDollarParameters(std::string_view sql, int& parameterCount) {
    std::string converted;
    converted.reserve(sql.size());
    parameterCount = 0;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        if (sql[at] != '?') {
            converted += sql[at];
            continue;
        }
        std::size_t end = at + 1;
        while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
        int number = 0;
        std::from_chars(sql.data() + at + 1, sql.data() + end, number);
        if (number <= 0) throw std::logic_error("a parameter without its number");
        parameterCount = std::max(parameterCount, number);
        converted += '$';
        converted.append(sql.substr(at + 1, end - at - 1));
        at = end - 1;
    }
    return converted;
}

// A text goes in text form as a C string, and PostgreSQL's text holds no NUL either.
void RefuseNul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        throw std::runtime_error("a text value with a NUL character cannot be stored");
    }
}

}  // namespace

// A statement prepared on the connection under a name; after the connection was opened
// again (see PostgresDb::reconnectIfLost) it is prepared anew on first use.
class PostgresStatement : public PreparedStatement {
  public:
    PostgresStatement(PostgresDb& db, std::string name, std::string sql, int parameterCount)
        : db_(db),
          name_(std::move(name)),
          sql_(std::move(sql)),
          values_(static_cast<std::size_t>(parameterCount)) {
        prepare();
    }

    void bindText(int index, std::string_view text) override {
        RefuseNul(text);
        slot(index) = {text, {}, false};
        keepCopy(index);
    }
    void bindBlob(int index, std::string_view bytes) override {
        bindBlobView(index, bytes);
        keepCopy(index);
    }
    void bindTextView(int index, std::string_view text) override {
        RefuseNul(text);
        // In binary form a text goes as its bytes and length; in text form libpq would send it
        // up to its first NUL, and a view need not end with one.
        slot(index) = {text, {}, true};
    }
    void bindBlobView(int index, std::string_view bytes) override {
        slot(index) = {bytes, {}, true};
    }
    void bindInteger(int index, std::int64_t number) override {
        slot(index) = {{}, std::to_string(number), false};
        slot(index).bytes = slot(index).copy;
    }
    void bindNull(int index) override { slot(index) = {}; }
    bool step() override {
        if (!result_) run();
        return ++row_ < PQntuples(result_.get());
    }
    void reset() override {
        result_.reset();
        row_ = -1;
    }
    void clear() override {
        reset();
        for (Value& value : values_) value = {};
    }
    std::string text(int column) const override {
        const char* value = PQgetvalue(result_.get(), row_, column);
        const std::size_t length =
            static_cast<std::size_t>(PQgetlength(result_.get(), row_, column));
        if (PQftype(result_.get(), column) != kByteaOid) return std::string(value, length);
        std::size_t size = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &size);
        if (bytes == nullptr) throw std::runtime_error("cannot read bytes from the database");
        std::string decoded(reinterpret_cast<const char*>(bytes), size);
        PQfreemem(bytes);
        return decoded;
    }
    std::int64_t integer(int column) const override {
        const char* value = PQgetvalue(result_.get(), row_, column);
        const char* end = value + PQgetlength(result_.get(), row_, column);
        std::int64_t number = 0;
        std::from_chars(value, end, number);
        return number;
    }
    bool isNull(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
    std::int64_t changes() const override { return changes_; }

  private:
    // A bound parameter: the caller's bytes (see bindTextView), or a copy the statement keeps.
    // Null until bound.
    struct Value {
        std::optional<std::string_view> bytes;
        std::string copy;
        bool binary = false;
    };

    Value& slot(int index) {
        if (index < 1 || static_cast<std::size_t>(index) > values_.size()) {
            throw std::out_of_range("no such statement parameter");
        }
        return values_[static_cast<std::size_t>(index - 1)];
    }
    void keepCopy(int index) {
        Value& value = slot(index);
        value.copy.assign(*value.bytes);
        value.bytes = value.copy;
    }

    void prepare() {
        ResultHandle result(PQprepare(db_.conn_, name_.c_str(), sql_.c_str(), 0, nullptr),
                            &PQclear);
        Require(db_.conn_, result.get(), "cannot prepare statement");
        session_ = db_.session_;
    }

    void run() {
        db_.reconnectIfLost();
        if (session_ != db_.session_) prepare();
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> binary;
        for (const Value& value : values_) {
            // libpq sends a null pointer as NULL, which an empty view may hold.
            const char* bytes = !value.bytes                     ? nullptr
                                : value.bytes->data() == nullptr ? ""
                                                                 : value.bytes->data();
            values.push_back(bytes);
            lengths.push_back(value.bytes ? static_cast<int>(value.bytes->size()) : 0);
            binary.push_back(value.binary ? 1 : 0);
        }
        result_.reset(PQexecPrepared(db_.conn_, name_.c_str(), static_cast<int>(values.size()),
                                     values.data(), lengths.data(), binary.data(), 0));
        Require(db_.conn_, result_.get(), "database statement failed");
        row_ = -1;
        const char* affected = PQcmdTuples(result_.get());
        changes_ = 0;
        std::from_chars(affected, affected + std::char_traits<char>::length(affected), changes_);
    }

    PostgresDb& db_;
    std::string name_;
    std::string sql_;
    std::int64_t session_ = 0;
    // Never resized after construction: a copy's view points into its element.
    std::vector<Value> values_;
    ResultHandle result_{nullptr, &PQclear};
    int row_ = -1;
    std::int64_t changes_ = 0;
};

PostgresDb::PostgresDb(const std::string& uri) {
    conn_ = PQconnectdb(uri.c_str());
    if (conn_ == nullptr) throw std::runtime_error("cannot connect to the database: no memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message names the host and the failure, never the password the URI may hold.
        const std::string message = ErrorOf(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("cannot connect to the database: " + message);
    }
    configureSession();
    ResultHandle clock(PQexec(conn_, "SELECT EXTRACT(EPOCH FROM clock_timestamp())::float8"),
                       &PQclear);
    Require(conn_, clock.get(), "cannot read the database's clock");
    const double databaseSeconds = std::strtod(PQgetvalue(clock.get(), 0, 0), nullptr);
    const double localSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    clockOffset_ = std::llround(databaseSeconds - localSeconds);
}

PostgresDb::~PostgresDb() {
    dropStatements();
    PQfinish(conn_);
}

void PostgresDb::reconnectIfLost() {
    // Only between transactions: a transaction that lost its connection has failed already,
    // and its caller rolls back.
    if (PQstatus(conn_) != CONNECTION_BAD) return;
    if (inTransaction_) throw std::runtime_error("the database connection was lost");
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
        throw std::runtime_error("the database connection was lost: " + ErrorOf(conn_));
    }
    ++session_;
    configureSession();
}

void PostgresDb::configureSession() {
    execute("SET client_encoding = 'UTF8'");
    // The notices of the schema's "IF NOT EXISTS" would otherwise go to standard error on
    // every start.
    execute("SET client_min_messages = warning");
}

void PostgresDb::execute(std::string_view sql) {
    const bool ends = sql == "COMMIT" || sql == "ROLLBACK";
    if (ends) {
        // Whatever the outcome, the transaction is over: the server rolls back a failed one.
        inTransaction_ = false;
        if (PQstatus(conn_) == CONNECTION_BAD) {
            throw std::runtime_error("the database connection was lost");
        }
    } else {
        reconnectIfLost();
    }
    ResultHandle result(PQexec(conn_, std::string(sql).c_str()), &PQclear);
    Require(conn_, result.get(), "database statement failed");
}

void PostgresDb::beginWrite() {
    execute("BEGIN");
    inTransaction_ = true;
}

bool PostgresDb::lockDealer(std::string_view dealerId) {
    // The dealer's row lock orders the writers of its queues across every server process;
    // it leaves the row's key alone, so other dealers' rows and new rows that refer to the
    // dealer do not wait.
    Statement lock(*this, "SELECT 1 FROM dealers WHERE id = ?1 FOR NO KEY UPDATE");
    return lock.bind(1, dealerId).step();
}

std::int64_t PostgresDb::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffset_;
}

void PostgresDb::insertRows(std::string_view table, const std::vector<std::string_view>& columns,
                            std::size_t rows, const RowValues& valuesOf) {
    if (rows == 1) {
        // One small row goes as the prepared INSERT: one round trip, where a COPY takes two.
        std::vector<RowValue> values(columns.size());
        valuesOf(0, values);
        std::size_t bytes = 0;
        for (const RowValue& value : values) bytes += value.bytes.size();
        if (bytes <= kSmallRowBytes) {
            Database::insertRows(table, columns, 1,
                                 [&](std::size_t, std::vector<RowValue>& row) { row = values; });
            return;
        }
    }
    reconnectIfLost();
    CopyRowsIn(conn_, table, columns, rows, valuesOf);
}

std::unique_ptr<PreparedStatement> PostgresDb::prepare(std::string_view sql) {
    int parameterCount = 0;
    const std::string converted = WithDollarParameters(sql, parameterCount);
    reconnectIfLost();
    return std::make_unique<PostgresStatement>(*this, "trv_" + std::to_string(++nextStatement_),
                                               converted, parameterCount);
}

}  // namespace trv::server
