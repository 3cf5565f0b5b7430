// A server's answer read as the acknowledgement list and as the download list, the way the
// exchanges read them: parsed strictly, split into records and fields, each file name made
// storable, acknowledgements converted to the code page and downloads decoded from base64,
// all stored in memory. No file may land outside its folder, and no accepted document may
// nest deeper than the limit.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "MemoryFileSystem.h"
#include "base/Text.h"
#include "exchange/AnswerText.h"
#include "exchange/ReceivedRecords.h"
#include "exchange/ServerFileName.h"
#include "platform/Failure.h"
#include "platform/XmlDocument.h"
#include "posix/Base64FileDecoder.h"
#include "posix/IconvCodec.h"
#include "posix/LibXmlDocument.h"

namespace {

constexpr const char* kTitle = "Parcelon";

// Everything the stores wrote lies directly in `folder`, under a name that is a file's.
void CheckStoredIn(const trv::fuzz::MemoryFileSystem& files, const std::string& folder) {
    for (const auto& [path, bytes] : files.files) {
        trv::fuzz::Check(path.starts_with(folder), "a file stored outside its folder");
        const std::string name = path.substr(folder.size());
        trv::fuzz::Check(!name.empty() && name != "." && name != ".." &&
                             name.find_first_of("/\\:") == std::string::npos,
                         "a stored name that is not a plain file name");
    }
}

// No node of an accepted document lies below the deepest element the limit allows: the
// count made before parsing agrees with the parser. The walk keeps its own stack.
void CheckDepth(const trv::XmlDocument& document) {
    std::vector<std::pair<std::unique_ptr<trv::XmlNode>, std::size_t>> pending;
    for (auto& node : document.childNodes()) pending.emplace_back(std::move(node), 1);
    while (!pending.empty()) {
        auto [node, level] = std::move(pending.back());
        pending.pop_back();
        trv::fuzz::Check(level <= trv::kMaxXmlElementDepth + 1,
                         "an accepted document nests deeper than the limit");
        for (auto& child : node->childNodes()) pending.emplace_back(std::move(child), level + 1);
    }
}

void StoreAcknowledgements(const trv::XmlDocument& document) {
    const trv::posix::IconvCodec codec;
    const std::string uUmlaut = codec.toUtf8("\xFC");
    trv::fuzz::MemoryFileSystem files;
    try {
        for (const auto& record : trv::agent::RecordsOf(document)) {
            const auto fields = trv::agent::RecordFields(*record, 2, kTitle);
            const std::string name = trv::agent::StorableFileName(fields[0], kTitle);
            const std::string contents = trv::ReplaceIgnoringCase(
                trv::agent::WithCrLfLineBreaks(fields[1]), "&uuml;", uUmlaut);
            files.writeFileDurably(trv::agent::PathInFolder("/acks", name),
                                   codec.fromUtf8(contents));
        }
    } catch (const trv::Failure&) {
    }
    CheckStoredIn(files, "/acks/");
}

void StoreDownloads(const trv::XmlDocument& document) {
    trv::fuzz::MemoryFileSystem files;
    trv::posix::Base64FileDecoderFactory decoders(files);
    const auto decoder = decoders.create();
    try {
        for (const auto& record : trv::agent::RecordsOf(document)) {
            const auto fields = trv::agent::RecordFields(*record, 3, kTitle);
            const std::string name = trv::agent::StorableFileName(fields[0], kTitle);
            decoder->decode(trv::agent::WithCrLfLineBreaks(fields[1]),
                            trv::agent::PathInFolder("/modem/", name));
        }
    } catch (const trv::Failure&) {
    }
    CheckStoredIn(files, "/modem/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static trv::posix::LibXmlDocumentFactory factory;
    const auto document = factory.create();
    const bool parsed = document->loadXML(trv::fuzz::AsText(data, size));
    trv::fuzz::Check(parsed == document->parseErrorReason().empty(),
                     "a refused text comes with a reason, an accepted one without");
    if (!parsed) return 0;
    CheckDepth(*document);
    document->text();
    StoreAcknowledgements(*document);
    StoreDownloads(*document);
    return 0;
}
