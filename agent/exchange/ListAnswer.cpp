/*
 * Passes each piece of an answer to the list reader while counting its characters and keeping its
 * start. An answer that begins again after text was told gets a new reader on fresh records.
 */
#include "ListAnswer.h"

#include "ErrorReport.h"
#include "base/Text.h"
#include "platform/Failure.h"

namespace trv::agent {
ListAnswer::ListAnswer(XmlDocumentFactory& xml, FreshRecords freshRecords, std::string source)
    : xml_(xml), freshRecords_(std::move(freshRecords)), source_(std::move(source)) {
    startReading();
}

void ListAnswer::startReading() {
    reader_.reset();  // before the records it tells go
    try {
        reader_ = xml_.createListReader(freshRecords_());
    } catch (const Failure&) {
        reader_.reset();
    }
    if (!reader_) {
        // Reached both when the factory throws and when it returns null.
        throw Failure(error::kObjectRequired, source_,
                      "Object required: no XML document could be created");
    }
}

void ListAnswer::begin(std::uint64_t) {
    // The first answer uses the constructor's reader, so the records are not asked for twice.
    if (told_) startReading();
    told_ = false;
    characters_ = 0;
    start_ = TextStart(kLongestLogEntry);
}

void ListAnswer::receive(std::string_view text) {
    if (text.empty()) return;
    told_ = true;
    characters_ += CharacterCount(text);
    start_.add(text);
    reader_->feed(text);
}

std::string ListAnswer::text() const {
    // With 1200 characters received and 1000 kept, the text ends in "... (200 more characters)".
    if (characters_ <= start_.characters()) return start_.text();
    return start_.text() + "... (" + std::to_string(characters_ - start_.characters()) +
           " more characters)";
}

}  // namespace trv::agent
