#include "ListTextStart.h"

namespace trv::win32 {
namespace {

// The longest XML declaration held to be read; a longer one goes on as it is.
constexpr std::size_t kMostDeclarationBytes = 4096;
constexpr std::string_view kDeclarationStart = "<?xml";
constexpr std::string_view kKeyword = "DOCTYPE";

bool IsXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The declaration with the encoding it names replaced by UTF-8. One whose encoding cannot be
// read stays as it is, for the reader to judge.
std::string DeclaredAsUtf8(std::string declaration) {
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) return declaration;
    at += 8;
    while (at < declaration.size() && IsXmlBlank(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return declaration;
    ++at;
    while (at < declaration.size() && IsXmlBlank(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return declaration;
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string::npos || close == at + 1) return declaration;
    declaration.replace(at + 1, close - at - 1, "UTF-8");
    return declaration;
}

}  // namespace

void ListTextStart::take(std::string_view piece) {
    if (state_ == State::Past) {
        give_(piece);
    } else if (state_ == State::Declaration) {
        takeDeclaration(piece, false);
    } else if (state_ != State::DocumentType) {
        watch(piece);
    }
}

void ListTextStart::end() {
    if (state_ == State::Declaration) takeDeclaration({}, true);
}

void ListTextStart::takeDeclaration(std::string_view piece, bool atEnd) {
    held_.append(piece);
    const std::string_view start(held_);
    const bool mayBeOne =
        start.substr(0, kDeclarationStart.size()) == kDeclarationStart.substr(0, start.size());
    if (mayBeOne && start.size() <= kDeclarationStart.size() && !atEnd) return;
    std::string text = std::move(held_);
    std::string().swap(held_);
    if (mayBeOne && text.size() > kDeclarationStart.size() &&
        IsXmlBlank(text[kDeclarationStart.size()])) {
        const std::size_t end = text.find("?>");
        if (end == std::string::npos && text.size() <= kMostDeclarationBytes && !atEnd) {
            held_ = std::move(text);
            return;
        }
        if (end != std::string::npos) {
            give_(DeclaredAsUtf8(text.substr(0, end + 2)));
            text.erase(0, end + 2);
        }
    }
    state_ = State::Between;
    watch(text);
}

// The prolog as MsxmlDocument reads it before the root: blanks, comments and instructions,
// until a "<!DOCTYPE" or anything else.
void ListTextStart::watch(std::string_view text) {
    std::size_t at = 0;
    for (; at < text.size() && state_ != State::Past; ++at) {
        const char c = text[at];
        switch (state_) {
            case State::Between:
                if (c == '<') {
                    state_ = State::Open;
                } else if (!IsXmlBlank(c)) {
                    state_ = State::Past;
                }
                break;
            case State::Open:
                state_ = c == '?' ? State::Instruction : c == '!' ? State::Bang : State::Past;
                closing_ = "?>";
                closed_ = 0;
                break;
            case State::Bang:
                state_ = c == '-' ? State::Dash : c == 'D' ? State::Keyword : State::Past;
                matched_ = 1;
                break;
            case State::Dash:
                state_ = c == '-' ? State::Comment : State::Past;
                closing_ = "-->";
                closed_ = 0;
                break;
            case State::Keyword:
                if (c != kKeyword[matched_]) {
                    state_ = State::Past;
                } else if (++matched_ == kKeyword.size()) {
                    state_ = State::DocumentType;  // the reader gets nothing more
                    return;
                }
                break;
            case State::Comment:
            case State::Instruction:
                if (c == closing_[closed_]) {
                    if (++closed_ == closing_.size()) state_ = State::Between;
                } else if (closed_ == 0 || c != closing_[closed_ - 1]) {
                    // A repeated "-" or "?" keeps what it ends ("--->" ends a comment too).
                    closed_ = c == closing_[0] ? 1 : 0;
                }
                break;
            default:
                break;
        }
    }
    give_(text);
}

}  // namespace trv::win32
