// How much memory the Windows build's platform takes to read a list the server sends: the
// peak working set's growth over one request, the answer read as the agent reads it. Run
// under Wine by bench/windows/list_memory.sh, which serves the answers.
//
//   list_memory.exe URL streamed|whole|answer
//
// streamed: the answer handed on as it arrives (HttpClient::send with a sink) to the system's
//           list reader (the SAX reader), which tells each field's text in pieces;
// whole:    the answer gathered, then read as a document (takeResponseText and the document
//           list reader), each field's text whole, as the agent read lists before;
// answer:   the answer handed on as it arrives and dropped, read by no list reader: what the
//           HTTP client alone takes.

#include <windows.h>
// After windows.h, which it builds on:
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/BodySource.h"
#include "platform/Failure.h"
#include "platform/NativeBackends.h"
#include "shared/DocumentListReader.h"

namespace {

std::uint64_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

// Counts what a list holds and keeps none of it.
class CountedRecords final : public trv::ListRecords {
  public:
    void recordStarted() override { ++records; }
    void fieldStarted(std::size_t) override {}
    void fieldText(std::string_view piece) override {
        textBytes += piece.size();
        largestPiece = std::max<std::uint64_t>(largestPiece, piece.size());
    }
    void fieldEnded() override {}
    void recordEnded(std::size_t) override {}

    std::uint64_t records = 0;
    std::uint64_t textBytes = 0;
    std::uint64_t largestPiece = 0;  // of a field's text, as the reader told it
};

// Hands the answer to a list reader as it arrives.
class ListSink final : public trv::AnswerSink {
  public:
    explicit ListSink(trv::XmlListReader& reader) : reader_(reader) {}
    void begin(std::uint64_t) override {}
    void receive(std::string_view text) override {
        reader_.feed(text);
        answerBytes += text.size();
    }

    std::uint64_t answerBytes = 0;

  private:
    trv::XmlListReader& reader_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: list_memory URL streamed|whole|answer\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string mode = argv[2];
    const bool streamed = mode != "whole";
    try {
        auto clients = trv::MakeHttpClientFactory();
        auto documents = trv::MakeXmlDocumentFactory();
        trv::HttpLimits limits;
        limits.maxAnswerBytes = std::uint64_t{1} << 30;
        auto http = clients->create(limits);
        CountedRecords records;
        const std::uint64_t before = PeakWorkingSet();
        std::uint64_t answerBytes = 0;
        bool parsed = false;
        http->open("GET", url, "", "");
        trv::TextBodySource nothing("");
        if (mode == "answer") {
            // The answer alone, handed on and dropped: what the HTTP client holds.
            class Dropped final : public trv::AnswerSink {
              public:
                void begin(std::uint64_t) override {}
                void receive(std::string_view text) override { bytes += text.size(); }
                std::uint64_t bytes = 0;
            } dropped;
            http->send(nothing, dropped);
            parsed = true;
            answerBytes = dropped.bytes;
        } else if (streamed) {
            auto reader = documents->createListReader(records);
            ListSink sink(*reader);
            http->send(nothing, sink);
            parsed = reader->finish();
            answerBytes = sink.answerBytes;
        } else {
            http->send(nothing);
            std::string text = http->takeResponseText();
            answerBytes = text.size();
            trv::DocumentListReader reader(documents->create(), records);
            reader.feed(text);
            std::string().swap(text);
            parsed = reader.finish();
        }
        const std::uint64_t peak = PeakWorkingSet();
        std::printf(
            "%s: answer %.1f MB, %llu records, %s, largest piece of text %.1f KB; peak working "
            "set %.1f MB, grown %.1f MB\n",
            mode.c_str(), answerBytes / 1048576.0, static_cast<unsigned long long>(records.records),
            parsed ? "well-formed" : "refused", records.largestPiece / 1024.0, peak / 1048576.0,
            (peak - before) / 1048576.0);
        return parsed ? 0 : 1;
    } catch (const trv::Failure& failure) {
        std::fprintf(stderr, "list_memory: %s\n", failure.description().c_str());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "list_memory: %s\n", failure.what());
    }
    return 1;
}
