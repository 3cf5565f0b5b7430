#include "SaxListReader.h"

#include <windows.h>
// After windows.h, which they build on:
#include <msxml2.h>
#include <objbase.h>
#include <oleauto.h>

#include <exception>
#include <string>
#include <string_view>

#include "ComPointer.h"
#include "ListTextStart.h"
#include "PulledText.h"
#include "Win32Text.h"
#include "platform/XmlDocument.h"
#include "shared/ListEvents.h"

namespace trv::win32 {
namespace {

// Not in the import library of the cross compiler's runtime.
constexpr IID kReaderInterface = {
    0xA4F96ED0, 0xF829, 0x476E, {0x81, 0xC0, 0xCD, 0xC7, 0xBD, 0x2A, 0x08, 0x02}};
constexpr IID kContentHandlerInterface = {
    0x1545CDFA, 0x9E4E, 0x4497, {0xA8, 0xA4, 0x2B, 0xF7, 0xD0, 0x11, 0x2C, 0x44}};
constexpr IID kLexicalHandlerInterface = {
    0x7F85D5F5, 0x47A8, 0x4497, {0xBD, 0xA5, 0x84, 0xBA, 0x04, 0x81, 0x9E, 0xA6}};
constexpr IID kErrorHandlerInterface = {
    0xA60511C4, 0xCCF5, 0x479E, {0x98, 0xA3, 0xDC, 0x8D, 0xC5, 0x45, 0xB7, 0xD0}};

constexpr const char* kDocumentTypeRefused = "A document type declaration is not accepted";

std::string TooDeepText() {
    return "Elements are nested deeper than " + std::to_string(kMaxXmlElementDepth) + " levels";
}

// The parser's events, the records' failures and the parser's own refusal, as the SAX
// reader reports them. Its references are counted for the reader's sake only: it lives as
// long as the list reader that holds it, which releases the SAX reader first.
class SaxEvents final : public ISAXContentHandler,
                        public ISAXLexicalHandler,
                        public ISAXErrorHandler {
  public:
    explicit SaxEvents(ListRecords& records) : events_(records) {}

    // Why the text was refused, or "" when it was not; what the records threw comes first.
    std::exception_ptr failure() const { return failure_; }
    std::string refusal() const {
        if (tooDeep_) return TooDeepText();
        if (documentType_) return kDocumentTypeRefused;
        return message_;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kContentHandlerInterface)) {
            *object = static_cast<ISAXContentHandler*>(this);
        } else if (IsEqualIID(id, kLexicalHandlerInterface)) {
            *object = static_cast<ISAXLexicalHandler*>(this);
        } else if (IsEqualIID(id, kErrorHandlerInterface)) {
            *object = static_cast<ISAXErrorHandler*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // ISAXContentHandler
    HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*,
                                                 int) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                           int, ISAXAttributes*) override {
        if (events_.depth() >= kMaxXmlElementDepth) {
            tooDeep_ = true;
            return E_FAIL;
        }
        return guarded([](ListEvents& list) { list.startElement(); });
    }
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                         int) override {
        return guarded([](ListEvents& list) { list.endElement(); });
    }
    HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override {
        return guarded([&](ListEvents& list) {
            list.text(inCdata_ ? TextKind::Cdata : TextKind::Text, utf8(text, length));
        });
    }
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* text, int length) override {
        return characters(text, length);
    }
    HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t* data,
                                                    int length) override {
        return guarded([&](ListEvents& list) { list.markupNode(utf8(data, length)); });
    }
    HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override {
        // Without a DTD no entity may be left unread: the document refuses it as undefined.
        if (message_.empty()) message_ = "An entity is not defined";
        return E_FAIL;
    }

    // ISAXLexicalHandler
    HRESULT STDMETHODCALLTYPE startDTD(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                       int) override {
        documentType_ = true;
        return E_FAIL;  // before its internal subset or any external one is read
    }
    HRESULT STDMETHODCALLTYPE endDTD() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startEntity(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endEntity(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startCDATA() override {
        inCdata_ = true;
        // A section is a node even when it is empty.
        return guarded([](ListEvents& list) { list.text(TextKind::Cdata, ""); });
    }
    HRESULT STDMETHODCALLTYPE endCDATA() override {
        inCdata_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE comment(const wchar_t* text, int length) override {
        return guarded([&](ListEvents& list) { list.markupNode(utf8(text, length)); });
    }

    // ISAXErrorHandler: an error of either kind refuses the text, as the document refuses it.
    HRESULT STDMETHODCALLTYPE error(ISAXLocator*, const wchar_t* message, HRESULT) override {
        keepMessage(message);
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator*, const wchar_t* message, HRESULT) override {
        keepMessage(message);
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const wchar_t*, HRESULT) override {
        return S_OK;
    }

  private:
    // Runs one event; what the records throw stops the parser and is kept.
    template <typename Event>
    HRESULT guarded(Event event) {
        if (failure_ || tooDeep_ || documentType_) return E_FAIL;
        try {
            event(events_);
            return S_OK;
        } catch (...) {
            failure_ = std::current_exception();
            return E_FAIL;
        }
    }

    // A piece of text in UTF-8. A character the parser split between two pieces (a
    // surrogate pair) waits for its second half.
    std::string utf8(const wchar_t* text, int length) {
        std::wstring_view piece(text, length > 0 ? static_cast<std::size_t>(length) : 0);
        std::wstring joined;
        if (heldHalf_ != 0) {
            joined.assign(1, heldHalf_).append(piece);
            piece = joined;
            heldHalf_ = 0;
        }
        if (!piece.empty() && piece.back() >= 0xD800 && piece.back() <= 0xDBFF) {
            heldHalf_ = piece.back();
            piece.remove_suffix(1);
        }
        return Narrow(piece);
    }

    // On the reader's fiber, where nothing may be thrown: a failure to keep the text is kept
    // for feed to throw.
    void keepMessage(const wchar_t* message) noexcept {
        try {
            keepMessageText(message);
        } catch (...) {
            if (!failure_) failure_ = std::current_exception();
        }
    }
    void keepMessageText(const wchar_t* message) {
        if (!message_.empty()) return;
        message_ = message ? Narrow(message) : "";
        while (!message_.empty() && (message_.back() == '\n' || message_.back() == '\r'))
            message_.pop_back();
        if (message_.empty()) message_ = "The text is not an XML document";
    }

    ListEvents events_;
    std::exception_ptr failure_;
    bool tooDeep_ = false;
    bool documentType_ = false;
    bool inCdata_ = false;
    wchar_t heldHalf_ = 0;
    std::string message_;
};

// The text as the SAX reader reads it: a stream whose bytes come from what the list reader
// is fed, through PulledText. Its references are counted as SaxEvents' are.
class FedStream final : public IStream {
  public:
    explicit FedStream(PulledText& text) : text_(text) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) ||
            IsEqualIID(id, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG room, ULONG* read) override {
        const std::size_t filled = text_.pull(static_cast<char*>(into), room);
        if (read) *read = static_cast<ULONG>(filled);
        return text_.abandoned() ? E_ABORT : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  private:
    PulledText& text_;
};

void SetFeature(ISAXXMLReader* reader, const wchar_t* name, bool on) {
    reader->putFeature(name, on ? VARIANT_TRUE : VARIANT_FALSE);  // where the version knows it
}

class SaxListReader final : public XmlListReader {
  public:
    SaxListReader(std::unique_ptr<ComApartment> apartment, ComPointer<ISAXXMLReader> reader,
                  ListRecords& records)
        : apartment_(std::move(apartment)),
          events_(records),
          text_([this] { read(); }),
          start_([this](std::string_view piece) { text_.give(piece); }),
          stream_(text_),
          reader_(std::move(reader)) {}
    // A parse still under way ends before the SAX reader is released.
    ~SaxListReader() override { text_.abandon(); }
    SaxListReader(const SaxListReader&) = delete;
    SaxListReader& operator=(const SaxListReader&) = delete;

    bool ready() {
        if (!text_.ready()) return false;
        // Nothing outside the text is ever read.
        SetFeature(reader_.get(), L"http://xml.org/sax/features/external-general-entities", false);
        SetFeature(reader_.get(), L"http://xml.org/sax/features/external-parameter-entities",
                   false);
        VARIANT lexical;
        VariantInit(&lexical);
        lexical.vt = VT_UNKNOWN;
        lexical.punkVal = static_cast<ISAXLexicalHandler*>(&events_);
        return SUCCEEDED(reader_->putContentHandler(&events_)) &&
               SUCCEEDED(reader_->putErrorHandler(&events_)) &&
               SUCCEEDED(
                   reader_->putProperty(L"http://xml.org/sax/properties/lexical-handler", lexical));
    }

    void feed(std::string_view text) override {
        start_.take(text);
        if (events_.failure()) std::rethrow_exception(events_.failure());
    }

    bool finish() override {
        start_.end();
        if (start_.documentType()) {
            // The reader got nothing from the declaration on: it is not asked to judge.
            text_.abandon();
            reason_ = kDocumentTypeRefused;
            return false;
        }
        text_.end();
        if (events_.failure()) std::rethrow_exception(events_.failure());
        reason_ = events_.refusal();
        if (reason_.empty() && FAILED(result_)) reason_ = "The text is not an XML document";
        return reason_.empty();
    }

    std::string parseErrorReason() const override { return reason_; }

  private:
    // On the reader's fiber.
    void read() {
        VARIANT input;
        VariantInit(&input);
        input.vt = VT_UNKNOWN;
        input.punkVal = static_cast<IStream*>(&stream_);
        result_ = reader_->parse(input);
    }

    std::unique_ptr<ComApartment> apartment_;  // released last
    SaxEvents events_;
    PulledText text_;
    ListTextStart start_;
    FedStream stream_;
    ComPointer<ISAXXMLReader> reader_;  // released first: it holds the handlers and the stream
    HRESULT result_ = S_OK;
    std::string reason_;
};

}  // namespace

std::unique_ptr<XmlListReader> NewSaxListReader(ListRecords& records) {
    auto apartment = std::make_unique<ComApartment>();
    for (const wchar_t* name : {L"Msxml2.SAXXMLReader.3.0", L"Msxml2.SAXXMLReader.6.0"}) {
        CLSID type;
        if (FAILED(CLSIDFromProgID(name, &type))) continue;
        ComPointer<ISAXXMLReader> reader;
        if (FAILED(CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER, kReaderInterface,
                                    reinterpret_cast<void**>(reader.out()))) ||
            !reader) {
            continue;
        }
        auto list =
            std::make_unique<SaxListReader>(std::move(apartment), std::move(reader), records);
        if (!list->ready()) return nullptr;
        return list;
    }
    return nullptr;
}

}  // namespace trv::win32
