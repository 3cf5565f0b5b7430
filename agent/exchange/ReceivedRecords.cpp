#include "ReceivedRecords.h"

#include "platform/Failure.h"

namespace trv::agent {

std::vector<std::unique_ptr<XmlNode>> RecordsOf(const XmlDocument& document) {
    // A well-formed document has exactly one element at its top; what stands around it (the
    // declaration, comments, processing instructions) holds no records.
    for (const auto& node : document.childNodes()) {
        if (node->isElement()) return node->childNodes();
    }
    return {};
}

std::vector<std::string> RecordFields(XmlNode& record, std::size_t count,
                                      const std::string& source) {
    auto children = record.childNodes();
    if (children.size() < count) throw MissingFields(children.size(), count, source);
    std::vector<std::string> fields;
    fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i) fields.push_back(children[i]->takeText());
    return fields;
}

Failure MissingFields(std::size_t found, std::size_t count, const std::string& source) {
    return Failure(error::kObjectVariableNotSet, source,
                   "Object variable or With block variable not set: a record has " +
                       std::to_string(found) + " of its " + std::to_string(count) + " fields");
}

}  // namespace trv::agent
