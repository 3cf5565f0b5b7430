#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace trv::wire {

// The two lists the server answers with, which the agent reads by position only: a root
// element whose children are records, each record's children its fields in order. There is
// no XML declaration, since the agent takes the document's first node as the root, and no
// white space between elements. An empty queue gives the empty answer.
//
// Acknowledgement list: <acks><ack><name>NAME</name><contents>TEXT</contents></ack>...</acks>
// Download list: <downloads><download><name>STORED NAME</name><contents>BASE64</contents>
//                <description>TEXT</description></download>...</downloads>
struct RecordListShape {
    std::string_view root;
    std::string_view record;
    std::span<const std::string_view> fields;
};

inline constexpr std::string_view kAckFields[] = {"name", "contents"};
inline constexpr std::string_view kDownloadFields[] = {"name", "contents", "description"};
inline constexpr RecordListShape kAckList{"acks", "ack", kAckFields};
inline constexpr RecordListShape kDownloadList{"downloads", "download", kDownloadFields};

// Escapes text for an element's content. CR is written as a character reference so that a
// parser hands it back instead of folding CR LF into LF; characters that XML 1.0 cannot carry
// at all (the other control characters) are dropped.
std::string EscapeXmlText(std::string_view text);
void AppendEscapedXmlText(std::string& xml, std::string_view text);

// Writes a list record by record.
class RecordListWriter {
  public:
    explicit RecordListWriter(const RecordListShape& shape) : shape_(shape) {}

    // One record: as many field texts as the shape has fields, in its order.
    void add(std::initializer_list<std::string_view> fields);
    std::size_t records() const { return records_; }
    // The list; the empty text when no record was added.
    std::string take();

  private:
    const RecordListShape& shape_;
    std::string xml_;
    std::size_t records_ = 0;
};

}  // namespace trv::wire
