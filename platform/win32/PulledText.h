#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace trv::win32 {

// Runs a reader that pulls its text (the system's SAX reader reads from a stream and has no
// call to push text into) while the text is pushed in by whoever receives it. The reader runs
// on a fiber of its own, on the caller's thread: when it wants bytes that have not come yet,
// its fiber hands control back to the caller until more come. So the reader's callbacks run
// on the thread and in the COM apartment of the caller, one at a time, and what they throw
// stays on the caller's side; no piece of the text is held beyond the one being handed in.
class PulledText {
  public:
    // `read` is run once, on the fiber; it must catch whatever it throws.
    explicit PulledText(std::function<void()> read);
    ~PulledText();
    PulledText(const PulledText&) = delete;
    PulledText& operator=(const PulledText&) = delete;

    // False when the system gave no fiber.
    bool ready() const { return fiber_ != nullptr; }

    // Hands `piece` to the reader and runs it until it has taken all of it or has ended.
    void give(std::string_view piece);
    // The text is complete: runs the reader to its end.
    void end();
    // The text will not be completed: a reader still waiting for it is told so and runs to
    // its end, so that the system parser unwinds and frees what it holds.
    void abandon();
    // Whether `read` has returned.
    bool readerEnded() const { return readerEnded_; }

    // For the reader, on its fiber: fills `room` bytes of `into`, waiting for the text as it
    // comes; fewer only at the text's end. Nothing once the text has been abandoned (the
    // caller went before the text's end): the reader is to stop then.
    std::size_t pull(char* into, std::size_t room);
    bool abandoned() const { return abandoned_; }

  private:
    static void __stdcall runFiber(void* self);
    void resume();

    std::function<void()> read_;
    void* fiber_ = nullptr;
    void* caller_ = nullptr;  // the fiber that handed in the text last
    std::string_view piece_;  // what is left of the piece being handed in
    bool started_ = false;
    bool textEnded_ = false;
    bool abandoned_ = false;
    bool readerEnded_ = false;
};

}  // namespace trv::win32
