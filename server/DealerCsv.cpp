#include "DealerCsv.h"

#include <unordered_map>

#include "base/Text.h"

namespace trv::server {

namespace {

struct CsvRow {
    int line = 0;
    std::vector<std::string> fields;
};

// Splits the text into rows of fields; a quoted field may run over several lines, so each
// row keeps the line it started on. An unclosed quote is an error of that row.
std::vector<CsvRow> SplitCsv(std::string_view text, std::vector<std::string>& errors) {
    std::vector<CsvRow> rows;
    CsvRow row{1, {}};
    std::string field;
    bool quoted = false;
    bool fieldStarted = false;
    int line = 1;
    auto endRow = [&] {
        if (fieldStarted || !row.fields.empty()) {
            row.fields.push_back(std::move(field));
            rows.push_back(std::move(row));
        }
        field.clear();
        fieldStarted = false;
        row = CsvRow{line, {}};
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
            fieldStarted = true;
        } else if (c == ',') {
            row.fields.push_back(std::move(field));
            field.clear();
            fieldStarted = true;
        } else if (c == '\n') {
            ++line;
            endRow();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        errors.push_back("line " + std::to_string(row.line) + ": a quoted field is not closed");
        return rows;
    }
    endRow();
    return rows;
}

bool IsHeader(const CsvRow& row) {
    return !row.fields.empty() && EqualsIgnoringCase(TrimSpaces(row.fields[0]), "identifier");
}

bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

DealerCsv ParseDealerCsv(std::string_view text) {
    DealerCsv result;
    const std::vector<CsvRow> rows = SplitCsv(text, result.errors);
    std::unordered_map<std::string, int> seen;  // lower-case identifier, its line
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const CsvRow& row = rows[index];
        if (index == 0 && IsHeader(row)) continue;
        const std::string where = "line " + std::to_string(row.line) + ": ";
        if (row.fields.size() < 2 || row.fields.size() > 4) {
            result.errors.push_back(where + "expected identifier,password[,account[,credit]]");
            continue;
        }
        DealerRecord dealer;
        dealer.line = row.line;
        dealer.id = TrimSpaces(row.fields[0]);
        dealer.password = row.fields[1];
        const std::string account = row.fields.size() > 2 ? TrimSpaces(row.fields[2]) : "";
        const std::string credit = row.fields.size() > 3 ? TrimSpaces(row.fields[3]) : "";
        std::string wrong;
        if (dealer.id.empty()) {
            wrong = "the identifier is empty";
        } else if (HasControlCharacter(dealer.id)) {
            wrong = "the identifier holds a control character";
        } else if (dealer.password.empty()) {
            wrong = "the password is empty";
        } else if (!account.empty() && !ParseAccountState(account)) {
            wrong = "account must be active, inactive or terminated, not \"" + account + "\"";
        } else if (!credit.empty() && !ParseCreditState(credit)) {
            wrong = "credit must be ok or hold, not \"" + credit + "\"";
        } else if (const auto [first, added] = seen.emplace(ToLowerAscii(dealer.id), row.line);
                   !added) {
            wrong =
                "dealer " + dealer.id + " is on line " + std::to_string(first->second) + " already";
        }
        if (!wrong.empty()) {
            result.errors.push_back(where + wrong);
            continue;
        }
        if (!account.empty()) dealer.account = *ParseAccountState(account);
        if (!credit.empty()) dealer.credit = *ParseCreditState(credit);
        result.dealers.push_back(std::move(dealer));
    }
    return result;
}

}  // namespace trv::server
