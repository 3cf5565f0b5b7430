#include "HttpServerExchange.h"

#include "platform/Failure.h"

namespace trv::agent {

void HttpServerExchange::reportFailure(const std::string& sourcePrefix, const Failure& failure,
                                       const std::string& description) {
    run_.errors.ReportError(failure.number(), sourcePrefix + failure.source(), description, kShow,
                            kEnd);
    // ReportError with "end" set does not return; should that ever change, the procedure
    // still must not go on.
    throw ProgramEnd{agent_exit::kFailureReported};
}

std::unique_ptr<XmlDocument> HttpServerExchange::createDocument() {
    std::unique_ptr<XmlDocument> document;
    try {
        document = backends_.xml.create();
    } catch (const Failure&) {
        document.reset();
    }
    if (!document) {
        throw Failure(error::kObjectRequired, run_.location.programTitle,
                      "Object required: no XML document could be created");
    }
    return document;
}

}  // namespace trv::agent
