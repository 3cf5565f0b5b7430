#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ErrorReport.h"
#include "TextStart.h"
#include "platform/HttpClient.h"
#include "platform/XmlDocument.h"

namespace trv::agent {

// A list answer (acknowledgements, downloads) taken while it arrives: its text goes to a list
// reader, which tells the records it finds; its characters are counted; and its start is kept,
// as much of it as a report can show, for an answer that proves to be no list.
class ListAnswer final : public AnswerSink {
  public:
    // The records to tell: given once at the start, and again, fresh, when the answer starts
    // over after part of an earlier one was told (a redirect, an authentication round), so
    // that what was made of that part goes with the records it replaces.
    using FreshRecords = std::function<ListRecords&()>;

    // Makes the reader now (the exchanges obtain their parser before their client); a
    // parser that cannot be made is the failure of a missing object, from `source`.
    ListAnswer(XmlDocumentFactory& xml, FreshRecords freshRecords, std::string source);

    void begin(std::uint64_t declaredBytes) override;
    void receive(std::string_view text) override;

    // The answer's length in characters.
    std::size_t characters() const { return characters_; }
    // Whether the whole answer was a list (see XmlListReader::finish).
    bool finish() { return reader_->finish(); }
    std::string parseErrorReason() const { return reader_->parseErrorReason(); }
    // The answer's text: whole when it is no longer than a log entry can be, otherwise its
    // start and how many characters were left out.
    std::string text() const;

  private:
    void startReading();

    XmlDocumentFactory& xml_;
    FreshRecords freshRecords_;
    std::string source_;
    std::unique_ptr<XmlListReader> reader_;
    bool told_ = false;
    std::size_t characters_ = 0;
    TextStart start_{kLongestLogEntry};
};

}  // namespace trv::agent
