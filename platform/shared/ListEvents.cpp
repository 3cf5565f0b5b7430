#include "ListEvents.h"

namespace trv {
namespace {

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

void ListEvents::startElement() {
    endTextNode();
    if (depth_ == 0) root_ = Root::Element;
    ++depth_;
    if (root_ != Root::Element) return;
    if (depth_ == 2) {
        records_.recordStarted();
        fields_ = 0;
    } else if (depth_ == 3) {
        records_.fieldStarted(fields_++);
    }
}

void ListEvents::endElement() {
    endTextNode();
    --depth_;
    if (root_ != Root::Element) return;
    if (depth_ == 2) records_.fieldEnded();
    if (depth_ == 1) records_.recordEnded(fields_);
}

void ListEvents::markupNode(std::string_view content) {
    endTextNode();
    if (root_ != Root::Element) return;
    if (depth_ == 1) {
        records_.recordStarted();
        records_.recordEnded(0);
    } else if (depth_ == 2) {
        records_.fieldStarted(fields_++);
        records_.fieldText(content);
        records_.fieldEnded();
    }
}

void ListEvents::text(TextKind kind, std::string_view piece) {
    if (node_ != kind) endTextNode();
    node_ = kind;
    if (root_ != Root::Element || depth_ == 0) return;
    if (!told_) {
        if (kind == TextKind::Text && IsBlank(piece)) {
            // Blanks only so far: held while they may begin a text.
            if (depth_ != 1) blanks_.append(piece);
            return;
        }
        told_ = true;
        if (depth_ == 1) return;  // a record without fields, told at its end
        if (depth_ == 2) records_.fieldStarted(fields_++);
        records_.fieldText(blanks_);
        std::string().swap(blanks_);
    }
    if (depth_ >= 2) records_.fieldText(piece);
}

void ListEvents::endTextNode() {
    if (node_ == TextKind::None) return;
    if (told_ && root_ == Root::Element) {
        if (depth_ == 1) {
            records_.recordStarted();
            records_.recordEnded(0);
        } else if (depth_ == 2) {
            records_.fieldEnded();
        }
    }
    node_ = TextKind::None;
    told_ = false;
    std::string().swap(blanks_);
}

}  // namespace trv
