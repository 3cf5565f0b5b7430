#include "MsxmlDocument.h"

#include <windows.h>
// After windows.h, which they build on:
#include <msxml2.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>
#include <string_view>

#include "ComPointer.h"
#include "SaxListReader.h"
#include "Win32Text.h"
#include "shared/XmlNesting.h"

namespace trv::win32 {
namespace {

// Not in the import library of the cross compiler's runtime.
constexpr IID kDocument2Interface = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// A BSTR the object hands over, freed here.
class ReceivedText {
  public:
    ReceivedText() = default;
    ReceivedText(const ReceivedText&) = delete;
    ReceivedText& operator=(const ReceivedText&) = delete;
    ~ReceivedText() { SysFreeString(text_); }
    BSTR* out() { return &text_; }
    std::string utf8() const {
        return text_ ? Narrow(std::wstring_view(text_, SysStringLen(text_))) : "";
    }

  private:
    BSTR text_ = nullptr;
};

DOMNodeType TypeOf(IXMLDOMNode* node) {
    DOMNodeType type = NODE_INVALID;
    node->get_nodeType(&type);
    return type;
}

std::string ValueOf(IXMLDOMNode* node) {
    VARIANT value;
    VariantInit(&value);
    std::string text;
    if (SUCCEEDED(node->get_nodeValue(&value)) && value.vt == VT_BSTR && value.bstrVal)
        text = Narrow(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
    VariantClear(&value);
    return text;
}

// The document keeps every white space (the object would trim the text of mixed content
// otherwise); text that is nothing but white space is left out here, as no node at all.
bool IsBlankText(IXMLDOMNode* node) {
    if (TypeOf(node) != NODE_TEXT) return false;
    return ValueOf(node).find_first_not_of(" \t\r\n") == std::string::npos;
}

template <typename Visit>
void ForEachChild(IXMLDOMNode* node, Visit visit) {
    ComPointer<IXMLDOMNodeList> list;
    long length = 0;
    if (FAILED(node->get_childNodes(list.out())) || !list || FAILED(list->get_length(&length)))
        return;
    for (long i = 0; i < length; ++i) {
        ComPointer<IXMLDOMNode> child;
        if (SUCCEEDED(list->get_item(i, child.out())) && child && !IsBlankText(child.get()))
            visit(std::move(child));
    }
}

// An element's text is the text of its descendants; comments and processing instructions
// inside it are not part of it.
void AppendText(IXMLDOMNode* node, std::string& text) {
    switch (TypeOf(node)) {
        case NODE_ELEMENT:
        case NODE_DOCUMENT:
        case NODE_ENTITY_REFERENCE:
            ForEachChild(node, [&](ComPointer<IXMLDOMNode> child) {
                const DOMNodeType type = TypeOf(child.get());
                if (type == NODE_TEXT || type == NODE_CDATA_SECTION || type == NODE_ELEMENT ||
                    type == NODE_ENTITY_REFERENCE) {
                    AppendText(child.get(), text);
                }
            });
            return;
        default:
            text += ValueOf(node);
            return;
    }
}

std::string TextOf(IXMLDOMNode* node) {
    std::string text;
    AppendText(node, text);
    return text;
}

std::vector<std::unique_ptr<XmlNode>> ChildrenOf(IXMLDOMNode* node);

class MsxmlNode final : public XmlNode {
  public:
    explicit MsxmlNode(ComPointer<IXMLDOMNode> node) : node_(std::move(node)) {}

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override {
        return ChildrenOf(node_.get());
    }
    std::string text() const override { return TextOf(node_.get()); }
    bool isElement() const override { return TypeOf(node_.get()) == NODE_ELEMENT; }

  private:
    ComPointer<IXMLDOMNode> node_;
};

std::vector<std::unique_ptr<XmlNode>> ChildrenOf(IXMLDOMNode* node) {
    std::vector<std::unique_ptr<XmlNode>> children;
    ForEachChild(node, [&](ComPointer<IXMLDOMNode> child) {
        children.push_back(std::make_unique<MsxmlNode>(std::move(child)));
    });
    return children;
}

// True when a document type declaration comes before the root element. Only the prolog is
// read: the declaration, comments, processing instructions and white space.
bool HasDocumentType(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos) return false;
        std::string_view rest = text.substr(at);
        if (rest.starts_with("<!DOCTYPE")) return true;
        std::string_view end = rest.starts_with("<?")     ? "?>"
                               : rest.starts_with("<!--") ? "-->"
                                                          : "";
        if (end.empty()) return false;
        auto close = text.find(end, at + 2);
        if (close == std::string_view::npos) return false;
        at = close + end.size();
    }
}

class MsxmlDocument final : public XmlDocument {
  public:
    MsxmlDocument(std::unique_ptr<ComApartment> apartment, ComPointer<IXMLDOMDocument> document)
        : apartment_(std::move(apartment)), document_(std::move(document)) {}

    bool loadXML(std::string_view text) override;
    std::string parseErrorReason() const override { return reason_; }

    std::vector<std::unique_ptr<XmlNode>> childNodes() const override {
        return ChildrenOf(document_.get());
    }
    std::string text() const override { return TextOf(document_.get()); }

  private:
    bool refuse(std::string reason);

    std::unique_ptr<ComApartment> apartment_;  // released last
    ComPointer<IXMLDOMDocument> document_;
    std::string reason_;
};

// Refuses a text the object is never given.
bool MsxmlDocument::refuse(std::string reason) {
    // The object forgets its earlier document the same way on a failed load.
    VARIANT_BOOL ignored = VARIANT_FALSE;
    BSTR empty = SysAllocString(L"");
    document_->loadXML(empty, &ignored);
    SysFreeString(empty);
    reason_ = std::move(reason);
    return false;
}

bool MsxmlDocument::loadXML(std::string_view text) {
    reason_.clear();
    // The object's own cap on depth depends on its version and is unset by default in the
    // versions created here; the one of every build is applied before the object reads.
    if (auto refusal = NestingRefusal(text)) return refuse(std::move(*refusal));
    if (HasDocumentType(text)) return refuse("A document type declaration is not accepted");
    const std::wstring wide = Widen(text);
    BSTR source = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT result = document_->loadXML(source, &loaded);
    SysFreeString(source);
    if (SUCCEEDED(result) && loaded == VARIANT_TRUE) return true;

    ComPointer<IXMLDOMParseError> error;
    ReceivedText reason;
    if (SUCCEEDED(document_->get_parseError(error.out())) && error) error->get_reason(reason.out());
    reason_ = reason.utf8();
    while (!reason_.empty() && (reason_.back() == '\n' || reason_.back() == '\r'))
        reason_.pop_back();
    if (reason_.empty()) reason_ = "The text is not an XML document";
    return false;
}

// Nothing outside the text is ever read: no DTD, no external entity, no validation.
void Harden(IXMLDOMDocument* document) {
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    document->put_preserveWhiteSpace(VARIANT_TRUE);
    ComPointer<IXMLDOMDocument2> second;
    if (SUCCEEDED(document->QueryInterface(kDocument2Interface,
                                           reinterpret_cast<void**>(second.out())))) {
        VARIANT prohibit;
        VariantInit(&prohibit);
        prohibit.vt = VT_BOOL;
        prohibit.boolVal = VARIANT_TRUE;
        BSTR name = SysAllocString(L"ProhibitDTD");
        second->setProperty(name, prohibit);  // older objects know no such property
        SysFreeString(name);
    }
}

}  // namespace

std::unique_ptr<XmlDocument> MsxmlDocumentFactory::create() {
    auto apartment = std::make_unique<ComApartment>();
    for (const wchar_t* name : {L"MSXML.DOMDocument", L"Microsoft.XMLDOM", L"MSXML2.DOMDocument"}) {
        CLSID type;
        if (FAILED(CLSIDFromProgID(name, &type))) continue;
        ComPointer<IXMLDOMDocument> document;
        if (FAILED(CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                    reinterpret_cast<void**>(document.out()))) ||
            !document) {
            continue;
        }
        Harden(document.get());
        return std::make_unique<MsxmlDocument>(std::move(apartment), std::move(document));
    }
    return nullptr;
}

// The system's SAX reader where there is one, reading while the text arrives; the whole text
// read as a document otherwise.
std::unique_ptr<XmlListReader> MsxmlDocumentFactory::createListReader(ListRecords& records) {
    if (auto reader = NewSaxListReader(records)) return reader;
    return XmlDocumentFactory::createListReader(records);
}

}  // namespace trv::win32
