#include "BufferingHttpClient.h"

#include <utility>

namespace trv {

void BufferingHttpClient::send(std::string_view body) {
    TextBodySource source(body);
    send(source);
}

std::string BufferingHttpClient::takeResponseText() {
    std::string text = decodeBody(std::move(body_), charset_);
    // Its memory goes, whether it was moved out or decoded (assigning "" would keep it).
    std::string().swap(body_);
    return text;
}

void BufferingHttpClient::clearAnswer() {
    status_ = 0;
    reason_.clear();
    body_.clear();
    charset_.clear();
}

}  // namespace trv
