#include "HttpService.h"

#include <httplib.h>

#include "BoundedServer.h"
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
constexpr const char* kNoSession =
    "This dealer has no open session from this address: log in first.";

// A refusal for the guess budget: 429 with the time to wait. Its body is the caller's, the
// same whether the password was right or not.
void RefuseOverBudget(httplib::Response& response, long long seconds) {
    response.status = 429;
    response.set_header("Retry-After", std::to_string(std::max(1LL, seconds)));
}

// Pages must not be framed by another site (a click on "Log off" could be taken from under
// the dealer) nor kept by a browser or proxy: one carries the session's token.
void AddPageHeaders(httplib::Response& response) {
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    response.set_header("Cache-Control", "no-store");
}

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

}  // namespace

HttpService::HttpService(TrvStore& store, ServiceSettings settings, LogSink log)
    : store_(store),
      settings_(std::move(settings)),
      account_(settings_.serviceUser, settings_.servicePasswords),
      log_(std::move(log)),
      answersToDrop_(settings_.dropUploadAnswers),
      guesses_(settings_.guesses),
      serviceRefusals_(3, std::chrono::seconds(60), settings_.guesses.clock) {}

void HttpService::install(httplib::Server& server) {
    // Routing by table instead of httplib's patterns: configured paths are plain text, never
    // regular expressions, and match without regard to letter case.
    auto route = [this](const httplib::Request& request, httplib::Response& response) {
        this->route(request, response);
    };
    server.Get(".*", route);
    server.Post(".*", route);
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        logRequest(request, response);
    });
    server.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                what = error.what();
            } catch (...) {
            }
            log_("request failed: " + what);
            response.status = 500;
            response.set_content("The TRV server could not complete the request.", kTextType);
        });
}

bool HttpService::carriesServiceAccount(const httplib::Request& request) const {
    return account_.accepts(request.get_header_value("Authorization"));
}

bool HttpService::admitServiceAccount(const httplib::Request& request) {
    // A client may first ask without credentials to learn the scheme; only offered
    // credentials are guesses.
    if (!request.has_header("Authorization")) return false;
    if (!guesses_.takeGuess(GuessChannel::ServiceAccount, {}, request.remote_addr)) return false;
    if (!carriesServiceAccount(request)) return false;
    guesses_.guessWasRight(GuessChannel::ServiceAccount, {}, request.remote_addr);
    return true;
}

PasswordVerdict HttpService::judgePassword(const httplib::Request& request, GuessChannel channel,
                                           const std::string& dealerId) {
    const std::string& address = request.remote_addr;
    if (!guesses_.takeGuess(channel, dealerId, address)) return PasswordVerdict::OverBudget;
    // No Password parameter is no password; it never matches.
    const bool right =
        !dealerId.empty() && request.has_param(wire::kPasswordParameter) &&
        store_.checkPassword(dealerId, request.get_param_value(wire::kPasswordParameter));
    if (!right) return PasswordVerdict::Wrong;
    guesses_.guessWasRight(channel, dealerId, address);
    return PasswordVerdict::Right;
}

std::optional<std::string> HttpService::sessionDealer(const httplib::Request& request,
                                                      httplib::Response& response,
                                                      std::string_view emptyRefusal) {
    std::optional<std::string> dealer = store_.sessionDealer(
        request.get_param_value(wire::kDealerIdParameter), request.remote_addr);
    if (!dealer) {
        response.status = 403;
        response.set_content(std::string(emptyRefusal), kTextType);
    }
    return dealer;
}

void HttpService::route(const httplib::Request& request, httplib::Response& response) {
    const std::optional<Exchange> exchange = settings_.paths.find(request.path);
    if (!exchange) {
        response.status = 404;
        response.set_content(NotFoundPage(), kHtmlType);
        AddPageHeaders(response);
        return;
    }
    if (IsAgentExchange(*exchange)) {
        if (!admitServiceAccount(request)) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"TRV\", charset=\"UTF-8\"");
            response.set_content("The service account was not accepted.", kTextType);
            return;
        }
        if ((request.method == "POST") != IsPost(*exchange)) {
            response.status = 405;
            response.set_header("Allow", IsPost(*exchange) ? "POST" : "GET");
            response.set_content("This address does not take a " + request.method + " request.",
                                 kTextType);
            return;
        }
    }
    handle(*exchange, request, response);
    if (response.get_header_value("Content-Type").starts_with("text/html")) {
        AddPageHeaders(response);
    }
}

void HttpService::handle(Exchange exchange, const httplib::Request& request,
                         httplib::Response& response) {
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

void HttpService::authenticate(const httplib::Request& request, httplib::Response& response) {
    const LoginDetails details{request.get_param_value(wire::kConnectionTypeParameter),
                               request.get_param_value(wire::kEntryNameParameter),
                               request.get_param_value(wire::kAgentVersionParameter)};
    const std::string dealerId = request.get_param_value(wire::kDealerIdParameter);
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Agent, dealerId);
    if (verdict == PasswordVerdict::OverBudget) {
        RefuseOverBudget(
            response, guesses_.secondsRefused(GuessChannel::Agent, dealerId, request.remote_addr));
    }
    const LoginOutcome outcome = verdict == PasswordVerdict::Right
                                     ? store_.recordLogin(dealerId, details, request.remote_addr)
                                     : LoginOutcome::Refused;
    switch (outcome) {
        case LoginOutcome::Success:
            return response.set_content("Success", kTextType);
        case LoginOutcome::Inactive:
            return response.set_content("INACTIVE", kTextType);
        case LoginOutcome::Terminated:
            return response.set_content("TERMINATED", kTextType);
        case LoginOutcome::Refused:
            return response.set_content(kLoginRefusal, kTextType);
    }
}

// The agent drops the first character of both status answers; a space stands there.
void HttpService::onlineStatus(const httplib::Request& request, httplib::Response& response) {
    const std::string dealerId = request.get_param_value(wire::kDealerIdParameter);
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Agent, dealerId);
    if (verdict == PasswordVerdict::OverBudget) {
        RefuseOverBudget(
            response, guesses_.secondsRefused(GuessChannel::Agent, dealerId, request.remote_addr));
    }
    const bool online = verdict == PasswordVerdict::Right && store_.isOnline(dealerId);
    response.set_content(online ? " True" : " False", kTextType);
}

void HttpService::dealerStatus(const httplib::Request& request, httplib::Response& response) {
    const std::string dealerId = request.get_param_value(wire::kDealerIdParameter);
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Agent, dealerId);
    if (verdict == PasswordVerdict::OverBudget) {
        // Never " Hold": the agent would hold the dealer's orders for what someone else sent.
        // The upload that follows needs the session of a login with the right password.
        RefuseOverBudget(
            response, guesses_.secondsRefused(GuessChannel::Agent, dealerId, request.remote_addr));
        response.set_content(" Refused: too many wrong passwords, try again later", kTextType);
        return;
    }
    // Orders are held for a dealer whose credentials do not check out, too.
    const std::optional<Dealer> dealer =
        verdict == PasswordVerdict::Right ? store_.findDealer(dealerId) : std::nullopt;
    const bool hold = !dealer || dealer->credit == CreditState::Hold;
    response.set_content(hold ? " Hold" : " OK", kTextType);
}

void HttpService::upload(const httplib::Request& request, httplib::Response& response) {
    if (settings_.failUploads) {
        response.status = 500;
        response.set_content(UploadRefusal("the server is set to fail every upload"), kTextType);
        return;
    }
    const std::string typedId = request.get_param_value(wire::kDealerIdParameter);
    const std::optional<Dealer> dealer =
        typedId.empty() ? std::nullopt : store_.findDealer(typedId);
    if (!dealer) {
        response.status = 403;
        response.set_content(UploadRefusal("the dealer ID \"" + typedId + "\" is not known"),
                             kTextType);
        return;
    }
    const std::optional<std::string> session = store_.sessionDealer(typedId, request.remote_addr);
    if (!session) {
        // An account that may not order says so: that is what its dealer needs to know.
        const std::string closed = OrderRefusalReason(*dealer);
        response.status = 403;
        response.set_content(UploadRefusal(closed.empty() ? "dealer \"" + typedId +
                                                                "\" has no open session from this "
                                                                "address; the agent logs in first"
                                                          : closed),
                             kTextType);
        return;
    }
    const std::string& dealerId = *session;
    // A repeat is answered as the first upload was, whatever the account's state is now:
    // its orders were stored.
    std::optional<UploadKey> key;
    if (auto named =
            wire::ParseIdempotencyKey(request.get_header_value(wire::kIdempotencyKeyHeader))) {
        key = UploadKey{*named, Sha256Hex(request.body)};
        if (auto kept = store_.findUpload(dealerId, *key, settings_.uploadKeySeconds)) {
            return answerKeptUpload(*kept, response);
        }
    }
    if (const std::string reason = OrderRefusalReason(*dealer); !reason.empty()) {
        response.status = 403;
        response.set_content(UploadRefusal(reason), kTextType);
        return;
    }
    auto parsed = ParseOrderDocument(request.body);
    if (const auto* error = std::get_if<OrderDocumentError>(&parsed)) {
        response.status = 400;
        response.set_content(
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
        BoundedServer::dropAnswer();
        log_("upload stored; its answer dropped as --drop-upload-answers asks");
    }
    response.status = answer.status;
    response.set_content(answer.text, kTextType);
}

void HttpService::answerKeptUpload(const UploadResult& kept, httplib::Response& response) {
    if (kept.outcome == UploadOutcome::KeyReused) {
        response.status = 422;
        response.set_content(UploadRefusal("the Idempotency-Key of this upload came with a "
                                           "different order document before"),
                             kTextType);
        return;
    }
    response.status = kept.answer.status;
    response.set_content(kept.answer.text, kTextType);
}

// A refused list is empty, so the agent finds nothing to store rather than a document it
// cannot read.
void HttpService::ackList(const httplib::Request& request, httplib::Response& response) {
    const std::optional<std::string> dealer = sessionDealer(request, response, "");
    if (!dealer) return;
    const std::string xml = AckListXml(store_.serveAcks(*dealer, settings_.listRecords));
    response.set_content(xml, xml.empty() ? kTextType : kXmlType);
}

bool HttpService::refuseLongNameList(const std::string& body, httplib::Response& response) const {
    if (wire::CountNames(body) <= settings_.maxConfirmedNames) return false;
    response.status = 413;
    response.set_content("A request may confirm at most " +
                             std::to_string(settings_.maxConfirmedNames) +
                             " names; nothing was changed.",
                         kTextType);
    return true;
}

void HttpService::purgeAcks(const httplib::Request& request, httplib::Response& response) {
    if (refuseLongNameList(request.body, response)) return;
    const std::optional<std::string> dealer = sessionDealer(request, response, kNoSession);
    if (!dealer) return;
    const int removed = store_.purgeAcks(*dealer, wire::SplitNameList(request.body));
    response.set_content(std::to_string(removed) + " acknowledgement file(s) purged.", kTextType);
}

void HttpService::downloadList(const httplib::Request& request, httplib::Response& response) {
    const std::optional<std::string> dealer = sessionDealer(request, response, "");
    if (!dealer) return;
    const std::string xml = DownloadListXml(
        store_.serveDownloads(*dealer, settings_.listRecords, settings_.downloadListBytes));
    response.set_content(xml, xml.empty() ? kTextType : kXmlType);
}

void HttpService::markDownloads(const httplib::Request& request, httplib::Response& response) {
    if (refuseLongNameList(request.body, response)) return;
    const std::optional<std::string> dealer = sessionDealer(request, response, kNoSession);
    if (!dealer) return;
    const int marked = store_.markDownloads(*dealer, wire::SplitNameList(request.body));
    response.set_content(std::to_string(marked) + " download(s) marked.", kTextType);
}

void HttpService::webApp(const httplib::Request& request, httplib::Response& response) {
    const std::string dealerId = request.get_param_value(wire::kDealerIdParameter);
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Browser, dealerId);
    if (verdict == PasswordVerdict::OverBudget) {
        RefuseOverBudget(response, guesses_.secondsRefused(GuessChannel::Browser, dealerId,
                                                           request.remote_addr));
        response.set_content(WebAppRefusalPage("Too many wrong passwords were tried from your "
                                               "address. Please try again later."),
                             kHtmlType);
        return;
    }
    if (verdict != PasswordVerdict::Right) {
        response.status = 403;
        response.set_content(WebAppRefusalPage(kLoginRefusal), kHtmlType);
        return;
    }
    const std::string token = store_.touchSession(dealerId);
    const std::optional<Dealer> dealer = store_.findDealer(dealerId);
    if (token.empty() || !dealer) {
        response.status = 403;
        response.set_content(WebAppRefusalPage("The dealer account is not active."), kHtmlType);
        return;
    }
    response.set_content(WebAppPage(*dealer, settings_.paths.route(Exchange::WebApp), token),
                         kHtmlType);
}

void HttpService::webAppLogOff(const httplib::Request& request, httplib::Response& response) {
    httplib::Params form;
    httplib::detail::parse_query_text(request.body, form);
    auto value = [&form](const std::string& name) {
        const auto found = form.find(name);
        return found == form.end() ? std::string() : found->second;
    };
    const std::string dealerId = value(wire::kDealerIdParameter);
    if (!store_.logOffWithToken(dealerId, value("Token"))) {
        response.status = 403;
        response.set_content(WebAppRefusalPage("This session has ended already."), kHtmlType);
        return;
    }
    response.set_content(LoggedOffPage(dealerId), kHtmlType);
}

void HttpService::downloadComplete(const httplib::Request& request, httplib::Response& response) {
    response.set_content(DownloadCompletePage(request.get_param_value(wire::kDealerIdParameter)),
                         kHtmlType);
}

void HttpService::logRequest(const httplib::Request& request, const httplib::Response& response) {
    LoggedRequest logged;
    logged.method = request.method;
    logged.path = request.path;
    // httplib keeps the query in a sorted map; the order of the request line is kept by
    // re-reading the target.
    const std::string_view target = request.target;
    if (const auto question = target.find('?'); question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const std::size_t equals = pair.find('=');
            logged.query.emplace_back(
                httplib::detail::decode_url(std::string(pair.substr(0, equals)), true),
                equals == std::string_view::npos
                    ? std::string()
                    : httplib::detail::decode_url(std::string(pair.substr(equals + 1)), true));
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    logged.remoteAddress = request.remote_addr;
    logged.status = response.status;
    logged.bodyBytes = request.body.size();
    if (response.status == 401 && request.has_header("Authorization")) {
        for (const std::string& line :
             serviceRefusals_.admit(request.remote_addr, FormatRequestLogLine(logged))) {
            log_(line);
        }
        return;
    }
    log_(FormatRequestLogLine(logged));
}

}  // namespace trv::server
