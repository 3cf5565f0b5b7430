#include "DocumentListReader.h"

namespace trv {

bool DocumentListReader::finish() {
    const bool parsed = document_->loadXML(text_);
    std::string().swap(text_);  // the document holds the records now
    if (!parsed) return false;
    // The one element at the top is the root; what stands around it holds no records.
    std::vector<std::unique_ptr<XmlNode>> records;
    for (const auto& node : document_->childNodes()) {
        if (node->isElement()) {
            records = node->childNodes();
            break;
        }
    }
    for (const auto& record : records) {
        records_.recordStarted();
        const auto fields = record->childNodes();
        for (std::size_t index = 0; index < fields.size(); ++index) {
            records_.fieldStarted(index);
            records_.fieldText(fields[index]->takeText());
            records_.fieldEnded();
        }
        records_.recordEnded(fields.size());
    }
    return true;
}

std::unique_ptr<XmlListReader> XmlDocumentFactory::createListReader(ListRecords& records) {
    std::unique_ptr<XmlDocument> document = create();
    if (!document) return nullptr;
    return std::make_unique<DocumentListReader>(std::move(document), records);
}

}  // namespace trv
