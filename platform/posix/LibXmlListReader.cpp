#include "LibXmlListReader.h"

#include <exception>
#include <string>
#include <string_view>

#include "LibXmlParser.h"
#include "platform/XmlDocument.h"
#include "shared/ListEvents.h"

namespace trv::posix {
namespace {

// The text is handed to the parser in pieces of at most this.
constexpr std::size_t kPieceBytes = 256 * 1024;

// How many bytes at the end of `text` begin a character that the next piece completes.
std::size_t UnfinishedCharacterBytes(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// What the callbacks reach through the parser's private pointer.
struct ReaderState {
    ListEvents events;
    std::exception_ptr failure;  // what the records threw, thrown again by feed
    bool tooDeep = false;
};

ReaderState& StateOf(void* parser) {
    return *static_cast<ReaderState*>(FindingsOf(parser).reader);
}

// Runs one event; what the records throw stops the parser and is kept.
template <typename Event>
void Guarded(void* parser, Event event) {
    ReaderState& state = StateOf(parser);
    if (state.failure) return;
    try {
        event(state.events);
    } catch (...) {
        state.failure = std::current_exception();
        xmlStopParser(static_cast<xmlParserCtxt*>(parser));
    }
}

void InstallListEvents(xmlSAXHandler& events) {
    events.startElementNs = [](void* parser, const xmlChar*, const xmlChar*, const xmlChar*, int,
                               const xmlChar**, int, int, const xmlChar**) {
        ReaderState& state = StateOf(parser);
        if (state.events.depth() >= kMaxXmlElementDepth) {
            state.tooDeep = true;
            xmlStopParser(static_cast<xmlParserCtxt*>(parser));
            return;
        }
        Guarded(parser, [](ListEvents& list) { list.startElement(); });
    };
    events.endElementNs = [](void* parser, const xmlChar*, const xmlChar*, const xmlChar*) {
        Guarded(parser, [](ListEvents& list) { list.endElement(); });
    };
    events.characters = [](void* parser, const xmlChar* text, int length) {
        Guarded(parser, [&](ListEvents& list) { list.text(TextKind::Text, ViewOf(text, length)); });
    };
    events.ignorableWhitespace = events.characters;
    events.cdataBlock = [](void* parser, const xmlChar* text, int length) {
        Guarded(parser,
                [&](ListEvents& list) { list.text(TextKind::Cdata, ViewOf(text, length)); });
    };
    events.comment = [](void* parser, const xmlChar* text) {
        Guarded(parser, [&](ListEvents& list) { list.markupNode(ViewOf(text)); });
    };
    events.processingInstruction = [](void* parser, const xmlChar*, const xmlChar* data) {
        Guarded(parser, [&](ListEvents& list) { list.markupNode(ViewOf(data)); });
    };
}

class LibXmlListReader final : public XmlListReader {
  public:
    explicit LibXmlListReader(ListRecords& records) : state_{ListEvents(records), nullptr} {
        parser_ = NewStrictPushParser(findings_);
        if (!parser_) return;
        findings_.reader = &state_;
        InstallListEvents(*parser_->sax);
    }

    bool ready() const { return parser_ != nullptr; }

    void feed(std::string_view text) override {
        while (!text.empty() && !stopped()) {
            // A character cut by the end of a piece waits for the rest of it.
            if (!unfinished_.empty()) {
                const std::size_t wanted =
                    std::min(text.size(), std::size_t{4} - unfinished_.size());
                unfinished_.append(text.substr(0, wanted));
                text.remove_prefix(wanted);
                const std::size_t open = UnfinishedCharacterBytes(unfinished_);
                if (open == unfinished_.size() && !text.empty()) continue;
                parse(std::string_view(unfinished_).substr(0, unfinished_.size() - open));
                unfinished_.erase(0, unfinished_.size() - open);
                continue;
            }
            const std::string_view piece = text.substr(0, std::min(text.size(), kPieceBytes));
            const std::size_t open = UnfinishedCharacterBytes(piece);
            text.remove_prefix(piece.size());
            parse(piece.substr(0, piece.size() - open));
            unfinished_.assign(piece.substr(piece.size() - open));
        }
        if (state_.failure) std::rethrow_exception(state_.failure);
    }

    bool finish() override {
        if (!stopped()) {
            if (!unfinished_.empty()) parse(unfinished_);
            xmlParseChunk(parser_.get(), nullptr, 0, 1);
        }
        if (state_.failure) std::rethrow_exception(state_.failure);
        if (state_.tooDeep) {
            reason_ = "Elements are nested deeper than " + std::to_string(kMaxXmlElementDepth) +
                      " levels";
        } else {
            reason_ = ParseFailureReason(*parser_, findings_);
        }
        return reason_.empty();
    }

    std::string parseErrorReason() const override { return reason_; }

  private:
    // After a fatal error, a refused document type, a text nested too deep or a failure of
    // the records, the rest is not read.
    bool stopped() const {
        return !parser_->wellFormed || findings_.documentType || state_.tooDeep || state_.failure;
    }
    void parse(std::string_view piece) {
        if (!piece.empty() && !stopped())
            xmlParseChunk(parser_.get(), piece.data(), static_cast<int>(piece.size()), 0);
    }

    ParserFindings findings_;
    ReaderState state_;
    ParserPointer parser_;
    std::string unfinished_;  // the start of a character the next piece ends
    std::string reason_;
};

}  // namespace

std::unique_ptr<XmlListReader> NewLibXmlListReader(ListRecords& records) {
    auto reader = std::make_unique<LibXmlListReader>(records);
    if (!reader->ready()) return nullptr;
    return reader;
}

}  // namespace trv::posix
