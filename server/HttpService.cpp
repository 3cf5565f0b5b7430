#include "HttpService.h"

#include "HtmlPages.h"
#include "OrderDocument.h"
#include "RecordList.h"
#include "RequestLog.h"
#include "UploadKey.h"
#include "wire/IdempotencyKeyHeader.h"
#include "wire/NameList.h"
#include "wire/QueryParameters.h"

namespace trv::server {

namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kLoginRefusal = "Invalid Dealer ID or Password";

bool IsAgentExchange(Exchange exchange) {
    return exchange != Exchange::WebApp && exchange != Exchange::DownloadComplete;
}

bool IsPost(Exchange exchange) {
    return exchange == Exchange::Upload || exchange == Exchange::PurgeAcks ||
           exchange == Exchange::MarkDownloads;
}

// The agent counts an upload answer of more than 200 characters as a failure, so every
// refusal is written out in full and stays above that length.
std::string UploadRefusal(std::string_view reason) {
    return "The TRV server did not accept the order upload, and none of the order files in it "
           "was stored. Reason: " +
           std::string(reason) +
           ". Please send the tagged orders again; if this message appears again, call the TRV "
           "help desk and quote the reason given here.";
}

// Why an account may not send orders now, or empty text when it may.
std::string OrderRefusalReason(const Dealer& dealer) {
    switch (dealer.account) {
        case AccountState::Terminated:
            return "the account of dealer \"" + dealer.id + "\" has been terminated";
        case AccountState::Inactive:
            return "the account of dealer \"" + dealer.id + "\" is inactive";
        case AccountState::Active:
            break;
    }
    if (dealer.credit == CreditState::Hold) {
        return "the account of dealer \"" + dealer.id +
               "\" is on credit hold; please call the credit department";
    }
    return {};
}

void RefuseServiceAccount(HttpAnswer& response) {
    response.status = 401;
    response.setHeader("WWW-Authenticate", "Basic realm=\"TRV\", charset=\"UTF-8\"");
    response.setContent("The service account was not accepted.", kTextType);
}

}  // namespace

HttpService::HttpService(TrvStore& store, ServiceSettings settings, LogSink log)
    : store_(store),
      settings_(std::move(settings)),
      account_(std::make_shared<const ServiceAccount>(settings_.serviceUser,
                                                      settings_.servicePasswords)),
      log_(std::move(log)),
      answersToDrop_(settings_.dropUploadAnswers) {}

RequestHandler::Admission HttpService::admit(const HttpRequest& request) const {
    Admission admission;
    admission.trusted = carriesServiceAccount(request);
    const std::optional<Exchange> exchange = settings_.paths.find(request.path);
    // Refused on its head: a body sent without the account is never read.
    if (exchange && IsAgentExchange(*exchange) && !admission.trusted) {
        admission.refusal.emplace();
        RefuseServiceAccount(*admission.refusal);
    }
    return admission;
}

HttpAnswer HttpService::answer(HttpRequest& request) {
    HttpAnswer response;
    try {
        route(request, response);
    } catch (const std::exception& error) {
        log_(std::string("request failed: ") + error.what());
        response = HttpAnswer();
        response.status = 500;
        response.setContent("The TRV server could not complete the request.", kTextType);
    }
    return response;
}

void HttpService::logExchange(const HttpRequest& request, const HttpAnswer& answer) {
    logRequest(request, answer);
}

void HttpService::replaceServicePasswords(std::vector<std::string> passwords) {
    auto account =
        std::make_shared<const ServiceAccount>(settings_.serviceUser, std::move(passwords));
    std::lock_guard lock(accountMutex_);
    account_ = std::move(account);
}

bool HttpService::carriesServiceAccount(const HttpRequest& request) const {
    std::shared_ptr<const ServiceAccount> account;
    {
        std::lock_guard lock(accountMutex_);
        account = account_;
    }
    return account->accepts(request.header("Authorization"));
}

void HttpService::route(const HttpRequest& request, HttpAnswer& response) {
    const std::optional<Exchange> exchange = settings_.paths.find(request.path);
    if (!exchange) {
        response.status = 404;
        response.setContent(NotFoundPage(), kHtmlType);
        return;
    }
    if (IsAgentExchange(*exchange)) {
        if (!carriesServiceAccount(request)) return RefuseServiceAccount(response);
        if ((request.method == "POST") != IsPost(*exchange)) {
            response.status = 405;
            response.setHeader("Allow", IsPost(*exchange) ? "POST" : "GET");
            response.setContent("This address does not take a " + request.method + " request.",
                                kTextType);
            return;
        }
    }
    handle(*exchange, request, response);
}

void HttpService::handle(Exchange exchange, const HttpRequest& request, HttpAnswer& response) {
    switch (exchange) {
        case Exchange::Authenticate:
            return authenticate(request, response);
        case Exchange::OnlineStatus:
            return onlineStatus(request, response);
        case Exchange::DealerStatus:
            return dealerStatus(request, response);
        case Exchange::Upload:
            return upload(request, response);
        case Exchange::AckList:
            return ackList(request, response);
        case Exchange::PurgeAcks:
            return purgeAcks(request, response);
        case Exchange::DownloadList:
            return downloadList(request, response);
        case Exchange::MarkDownloads:
            return markDownloads(request, response);
        case Exchange::WebApp:
            return request.method == "POST" ? webAppLogOff(request, response)
                                            : webApp(request, response);
        case Exchange::DownloadComplete:
            return downloadComplete(request, response);
    }
}

void HttpService::authenticate(const HttpRequest& request, HttpAnswer& response) {
    const LoginDetails details{request.param(wire::kConnectionTypeParameter),
                               request.param(wire::kEntryNameParameter),
                               request.param(wire::kAgentVersionParameter)};
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    const LoginOutcome outcome =
        dealerId.empty() ? LoginOutcome::Refused
                         : store_.login(dealerId, request.param(wire::kPasswordParameter), details);
    switch (outcome) {
        case LoginOutcome::Success:
            return response.setContent("Success", kTextType);
        case LoginOutcome::Inactive:
            return response.setContent("INACTIVE", kTextType);
        case LoginOutcome::Terminated:
            return response.setContent("TERMINATED", kTextType);
        case LoginOutcome::Refused:
            return response.setContent(kLoginRefusal, kTextType);
    }
}

// The agent drops the first character of both status answers; a space stands there.
void HttpService::onlineStatus(const HttpRequest& request, HttpAnswer& response) {
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    const bool online = store_.checkPassword(dealerId, request.param(wire::kPasswordParameter)) &&
                        store_.isOnline(dealerId);
    response.setContent(online ? " True" : " False", kTextType);
}

void HttpService::dealerStatus(const HttpRequest& request, HttpAnswer& response) {
    // Orders are held for a dealer whose credentials do not check out, too.
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    const std::optional<Dealer> dealer =
        store_.checkPassword(dealerId, request.param(wire::kPasswordParameter))
            ? store_.findDealer(dealerId)
            : std::nullopt;
    const bool hold = !dealer || dealer->credit == CreditState::Hold;
    response.setContent(hold ? " Hold" : " OK", kTextType);
}

void HttpService::upload(const HttpRequest& request, HttpAnswer& response) {
    if (settings_.failUploads) {
        response.status = 500;
        response.setContent(UploadRefusal("the server is set to fail every upload"), kTextType);
        return;
    }
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    const std::optional<Dealer> dealer =
        dealerId.empty() ? std::nullopt : store_.findDealer(dealerId);
    if (!dealer) {
        response.status = 403;
        response.setContent(UploadRefusal("the dealer ID \"" + dealerId + "\" is not known"),
                            kTextType);
        return;
    }
    // A repeat is answered as the first upload was, whatever the account's state is now:
    // its orders were stored.
    std::optional<UploadKey> key;
    if (auto named = wire::ParseIdempotencyKey(request.header(wire::kIdempotencyKeyHeader))) {
        key = UploadKey{*named, Sha256Hex(request.body)};
        if (auto kept = store_.findUpload(dealerId, *key, settings_.uploadKeySeconds)) {
            return answerKeptUpload(*kept, response);
        }
    }
    if (const std::string reason = OrderRefusalReason(*dealer); !reason.empty()) {
        response.status = 403;
        response.setContent(UploadRefusal(reason), kTextType);
        return;
    }
    auto parsed = ParseOrderDocument(request.body);
    if (const auto* error = std::get_if<OrderDocumentError>(&parsed)) {
        response.status = 400;
        response.setContent(
            UploadRefusal("the order document is not well-formed XML (" + error->reason + ")"),
            kTextType);
        return;
    }
    const auto& files = std::get<std::vector<OrderFile>>(parsed);
    const UploadAnswer answer{200, std::to_string(files.size()) + " order file(s) received."};
    if (key) {
        const UploadResult result = store_.storeUpload(dealerId, files, settings_.queueOrderAcks,
                                                       *key, answer, settings_.uploadKeySeconds);
        if (result.outcome != UploadOutcome::Stored) return answerKeptUpload(result, response);
    } else {
        store_.storeOrders(dealerId, files, settings_.queueOrderAcks);
    }
    if (answersToDrop_.fetch_sub(1) > 0) {
        response.dropConnection = true;
        log_("upload stored; its answer dropped as --drop-upload-answers asks");
    }
    response.status = answer.status;
    response.setContent(answer.text, kTextType);
}

void HttpService::answerKeptUpload(const UploadResult& kept, HttpAnswer& response) {
    if (kept.outcome == UploadOutcome::KeyReused) {
        response.status = 422;
        response.setContent(UploadRefusal("the Idempotency-Key of this upload came with a "
                                          "different order document before"),
                            kTextType);
        return;
    }
    response.status = kept.answer.status;
    response.setContent(kept.answer.text, kTextType);
}

void HttpService::ackList(const HttpRequest& request, HttpAnswer& response) {
    const std::string xml = AckListXml(
        store_.serveAcks(request.param(wire::kDealerIdParameter), settings_.listRecords));
    response.setContent(xml, xml.empty() ? kTextType : kXmlType);
}

bool HttpService::refuseLongNameList(const std::string& body, HttpAnswer& response) const {
    if (wire::CountNames(body) <= settings_.maxConfirmedNames) return false;
    response.status = 413;
    response.setContent("A request may confirm at most " +
                            std::to_string(settings_.maxConfirmedNames) +
                            " names; nothing was changed.",
                        kTextType);
    return true;
}

void HttpService::purgeAcks(const HttpRequest& request, HttpAnswer& response) {
    if (refuseLongNameList(request.body, response)) return;
    const int removed = store_.purgeAcks(request.param(wire::kDealerIdParameter),
                                         wire::SplitNameList(request.body));
    response.setContent(std::to_string(removed) + " acknowledgement file(s) purged.", kTextType);
}

void HttpService::downloadList(const HttpRequest& request, HttpAnswer& response) {
    const std::string xml =
        DownloadListXml(store_.serveDownloads(request.param(wire::kDealerIdParameter),
                                              settings_.listRecords, settings_.downloadListBytes));
    response.setContent(xml, xml.empty() ? kTextType : kXmlType);
}

void HttpService::markDownloads(const HttpRequest& request, HttpAnswer& response) {
    if (refuseLongNameList(request.body, response)) return;
    const int marked = store_.markDownloads(request.param(wire::kDealerIdParameter),
                                            wire::SplitNameList(request.body));
    response.setContent(std::to_string(marked) + " download(s) marked.", kTextType);
}

void HttpService::webApp(const HttpRequest& request, HttpAnswer& response) {
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    if (dealerId.empty() ||
        !store_.checkPassword(dealerId, request.param(wire::kPasswordParameter))) {
        response.status = 403;
        response.setContent(WebAppRefusalPage(kLoginRefusal), kHtmlType);
        return;
    }
    const std::string token = store_.touchSession(dealerId);
    const std::optional<Dealer> dealer = store_.findDealer(dealerId);
    if (token.empty() || !dealer) {
        response.status = 403;
        response.setContent(WebAppRefusalPage("The dealer account is not active."), kHtmlType);
        return;
    }
    response.setContent(WebAppPage(*dealer, settings_.paths.route(Exchange::WebApp), token),
                        kHtmlType);
}

void HttpService::webAppLogOff(const HttpRequest& request, HttpAnswer& response) {
    HttpRequest form;
    form.query = ParseQueryText(request.body);
    auto value = [&form](std::string_view name) { return form.param(name); };
    const std::string dealerId = value(wire::kDealerIdParameter);
    if (!store_.logOffWithToken(dealerId, value("Token"))) {
        response.status = 403;
        response.setContent(WebAppRefusalPage("This session has ended already."), kHtmlType);
        return;
    }
    response.setContent(LoggedOffPage(dealerId), kHtmlType);
}

void HttpService::downloadComplete(const HttpRequest& request, HttpAnswer& response) {
    response.setContent(DownloadCompletePage(request.param(wire::kDealerIdParameter)), kHtmlType);
}

void HttpService::logRequest(const HttpRequest& request, const HttpAnswer& response) {
    LoggedRequest logged;
    logged.method = request.method;
    logged.path = request.path;
    logged.query = request.query;
    logged.remoteAddress = request.remoteAddress;
    logged.status = response.status;
    logged.bodyBytes = request.body.size();
    log_(FormatRequestLogLine(logged));
}

}  // namespace trv::server
