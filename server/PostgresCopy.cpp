/*
 * Streams rows into a table as one binary COPY sent through libpq. CopyRowsIn starts the
 * statement, asks the caller's callback for one row at a time, and writes each value through
 * CopyStream, which gathers small pieces and passes large ones on without copying them whole.
 * Failures come in two ways: a refused value or a callback's std::exception abandons the COPY and
 * is thrown on, while a failed send only stops the rows and surfaces when FinishCopy reads the
 * results. Either way FinishCopy runs before the throw, since the connection takes no new command
 * while a COPY is open.
 */
#include "PostgresCopy.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace trv::server {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
// The binary form's header: its signature, no flags, no header extension.
constexpr std::string_view kHeader("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);

using ResultHandle = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string MessageOf(PGconn* conn, const PGresult* result) {
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    if (message.empty()) message = PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// The COPY's data: small fields gathered into one piece, large values sent from where they
// are, a piece at a time. After a failed send the rest is dropped; the result says why.
class CopyStream {
  public:
    explicit CopyStream(PGconn* conn) : conn_(conn) {}

    // With 10 bytes pending, 150,000 more flush the 10, send two pieces of 65,536 from the
    // caller's memory and leave 18,928 pending.
    void append(std::string_view bytes) {
        if (pending_.size() + bytes.size() <= kPiece) {
            pending_.append(bytes);
            return;
        }
        // What is pending goes first, or the stream's bytes would be out of order.
        flush();
        while (bytes.size() >= kPiece) {
            send(bytes.substr(0, kPiece));
            bytes.remove_prefix(kPiece);
        }
        pending_.append(bytes);
    }
    // Integers go in network byte order.
    template <typename Integer>
    void appendInteger(Integer value) {
        char bytes[sizeof(Integer)];
        auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
        // Fills from the last byte down, lowest bits first: the 16-bit value 3 becomes the bytes
        // 0, 3.
        for (std::size_t i = sizeof(Integer); i-- > 0;) {
            bytes[i] = static_cast<char>(bits & 0xFF);
            bits = static_cast<decltype(bits)>(bits >> 8);
        }
        append(std::string_view(bytes, sizeof bytes));
    }
    void flush() {
        if (pending_.empty()) return;
        send(pending_);
        pending_.clear();
    }
    bool failed() const { return failed_; }

  private:
    void send(std::string_view bytes) {
        if (failed_) return;
        if (PQputCopyData(conn_, bytes.data(), static_cast<int>(bytes.size())) != 1) {
            failed_ = true;
        }
    }

    PGconn* conn_;
    std::string pending_;
    bool failed_ = false;
};

void AppendValue(CopyStream& stream, const RowValue& value) {
    if (value.kind == RowValue::Kind::Null) {
        // A length of -1 with no bytes after it is NULL; an empty text has length 0.
        stream.appendInteger(std::int32_t{-1});
        return;
    }
    if (value.kind == RowValue::Kind::Integer) {
        stream.appendInteger(std::int32_t{8});
        stream.appendInteger(value.number);
        return;
    }
    // PostgreSQL's text holds no NUL; bytes may.
    if (value.kind == RowValue::Kind::Text && value.bytes.find('\0') != std::string_view::npos) {
        throw std::runtime_error("a text value with a NUL character cannot be stored");
    }
    // The length field is a signed 32-bit number, so 2,147,483,647 bytes is the most it can state.
    if (value.bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::runtime_error("a value too large for the database");
    }
    stream.appendInteger(static_cast<std::int32_t>(value.bytes.size()));
    stream.append(value.bytes);
}

// Ends the COPY (abandoned with `abandon`, if given) and takes its results; the first
// failure's message, or nothing.
std::string FinishCopy(PGconn* conn, const char* abandon) {
    PQputCopyEnd(conn, abandon);
    std::string failure;
    bool stillCopying = false;
    // Results are read until null, which also frees the connection for the next command.
    while (PGresult* next = PQgetResult(conn)) {
        const ResultHandle result(next, &PQclear);
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_IN) {
            // The end did not go out (the connection failed meanwhile): try once more, then
            // leave the rest to the connection's state.
            if (stillCopying) break;
            stillCopying = true;
            PQputCopyEnd(conn, abandon == nullptr ? "the copy was not ended" : abandon);
            continue;
        }
        if (status != PGRES_COMMAND_OK && failure.empty()) failure = MessageOf(conn, next);
    }
    if (abandon != nullptr && failure.empty()) failure = abandon;
    return failure;
}

}  // namespace

void CopyRowsIn(PGconn* conn, std::string_view table, const std::vector<std::string_view>& columns,
                std::size_t rows, const Database::RowValues& valuesOf) {
    std::string sql = "COPY " + std::string(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + std::string(columns[i]);
    }
    sql += ") FROM STDIN (FORMAT binary)";
    {
        const ResultHandle started(PQexec(conn, sql.c_str()), &PQclear);
        if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
            throw std::runtime_error("database statement failed: " +
                                     MessageOf(conn, started.get()));
        }
    }
    CopyStream stream(conn);
    try {
        stream.append(kHeader);
        // One vector serves all rows, so the callback must set each element or the previous row's
        // value stays. Its views need to last only until the row is appended.
        std::vector<RowValue> values(columns.size());
        for (std::size_t row = 0; row < rows && !stream.failed(); ++row) {
            valuesOf(row, values);
            stream.appendInteger(static_cast<std::int16_t>(values.size()));
            for (const RowValue& value : values) AppendValue(stream, value);
        }
        // A field count of -1 in place of a row's marks the end of the data.
        stream.appendInteger(std::int16_t{-1});
        stream.flush();
    } catch (const std::exception& refused) {
        // The server fails the whole COPY with this text, so rows already sent are not kept.
        FinishCopy(conn, refused.what());
        throw;
    }
    // Rows the server refuses, for a broken constraint say, are reported here, after the sending.
    const std::string failure = FinishCopy(conn, nullptr);
    if (!failure.empty()) throw std::runtime_error("database statement failed: " + failure);
}

}  // namespace trv::server
