#include "PulledText.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace trv::win32 {
namespace {

// The reader's stack: it holds the system parser's frames and those of the callbacks (which
// write files); reserved, not committed.
constexpr SIZE_T kStackReserve = 1024 * 1024;
constexpr SIZE_T kStackCommit = 64 * 1024;

// The fiber the thread runs. The header's inline reading of the thread's block through the
// segment register looks to the compiler like a read past an array of length zero.
void* CurrentFiber() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    return GetCurrentFiber();
#pragma GCC diagnostic pop
}

}  // namespace

PulledText::PulledText(std::function<void()> read) : read_(std::move(read)) {
    fiber_ = CreateFiberEx(kStackCommit, kStackReserve, 0, &PulledText::runFiber, this);
}

PulledText::~PulledText() {
    if (!fiber_) return;
    abandon();
    DeleteFiber(fiber_);
}

void PulledText::abandon() {
    if (!started_ || readerEnded_) return;
    abandoned_ = true;
    resume();
}

void PulledText::give(std::string_view piece) {
    if (piece.empty() || readerEnded_) return;
    piece_ = piece;
    resume();
    piece_ = {};
}

void PulledText::end() {
    textEnded_ = true;
    if (!readerEnded_) resume();
}

std::size_t PulledText::pull(char* into, std::size_t room) {
    std::size_t filled = 0;
    while (filled < room && !abandoned_) {
        if (!piece_.empty()) {
            const std::size_t length = std::min(room - filled, piece_.size());
            std::memcpy(into + filled, piece_.data(), length);
            piece_.remove_prefix(length);
            filled += length;
        } else if (textEnded_) {
            break;
        } else {
            SwitchToFiber(caller_);  // until more text comes, or its end
        }
    }
    return abandoned_ ? 0 : filled;
}

// Runs the reader until it waits for more text or ends. A thread becomes a fiber for as long
// as it runs the reader, unless it already is one (a reader fed from another reader's
// callback, or a program that runs fibers of its own).
void PulledText::resume() {
    const bool converted = !IsThreadAFiber();
    void* self = converted ? ConvertThreadToFiber(nullptr) : CurrentFiber();
    if (!self) throw std::bad_alloc();
    caller_ = self;
    started_ = true;
    SwitchToFiber(fiber_);
    if (converted) ConvertFiberToThread();
}

void __stdcall PulledText::runFiber(void* self) {
    auto& text = *static_cast<PulledText*>(self);
    text.read_();
    text.readerEnded_ = true;
    // A fiber must never return: its thread would end. It is deleted where it stands.
    for (;;) SwitchToFiber(text.caller_);
}

}  // namespace trv::win32
