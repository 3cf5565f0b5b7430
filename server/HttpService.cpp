/*
 * Answers dealers' agents and browsers by turning a request's path into an exchange and the
 * store's results into a status, a body and an outcome label. admit judges the service account on
 * the head alone; route later relies on the request's serviceAccount flag, so the guess is not
 * counted twice. Handlers then either judge a password against the guess budget or look for an
 * open session of the dealer at the client's address. The service account can be replaced while
 * requests run, so it is read and swapped under accountMutex_.
 */
#include "HttpService.h"

#include "ExchangeName.h"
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
// One text for an unknown dealer, a wrong password and, in a login answer to the agent, a spent
// budget, so the body does not tell them apart.
constexpr const char* kLoginRefusal = "Invalid Dealer ID or Password";
constexpr const char* kNoSession =
    "This dealer has no open session from this address: log in first.";

// A refusal for the guess budget: 429 with the time to wait. Its body is the caller's, the
// same whether the password was right or not.
void RefuseOverBudget(HttpAnswer& response, long long seconds) {
    response.status = 429;
    response.outcome = "over_budget";
    // The back-off can run out between the refusal and the question how long it lasts, which then
    // gives 0; the client is still told to wait 1 second.
    response.setHeader("Retry-After", std::to_string(std::max(1LL, seconds)));
}

// Pages must not be framed by another site (a click on "Log off" could be taken from under
// the dealer) nor kept by a browser or proxy: one carries the session's token.
void AddPageHeaders(HttpAnswer& response) {
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Content-Security-Policy", "frame-ancestors 'none'");
    response.setHeader("Cache-Control", "no-store");
}

void RefuseServiceAccount(HttpAnswer& response) {
    response.status = 401;
    response.outcome = "service_account_refused";
    // A 401 must name a scheme; this is how a client that first asks without credentials learns to
    // send Basic ones.
    response.setHeader("WWW-Authenticate", "Basic realm=\"TRV\", charset=\"UTF-8\"");
    response.setContent("The service account was not accepted.", kTextType);
}

// Names the exceptions, so an exchange added later asks for the service account and has its method
// checked unless it is listed here.
bool IsAgentExchange(Exchange exchange) {
    return exchange != Exchange::WebApp && exchange != Exchange::DownloadComplete;
}

// The exchanges that change stored data on the agent's word and carry a body. route uses this both
// to refuse a method and to fill in the Allow header, so a new POST exchange has to be added here.
bool IsPost(Exchange exchange) {
    return exchange == Exchange::Upload || exchange == Exchange::PurgeAcks ||
           exchange == Exchange::MarkDownloads;
}

// The agent counts an upload answer of more than 200 characters as a failure, so every
// refusal is written out in full and stays above that length.
std::string UploadRefusal(std::string_view reason) {
    // The fixed words alone come to more than 220 characters, so even an empty reason stays above
    // 200. Whoever shortens them has to count again.
    return "The TRV server did not accept the order upload, and none of the order files in it "
           "was stored. Reason: " +
           std::string(reason) +
           ". Please send the tagged orders again; if this message appears again, call the TRV "
           "help desk and quote the reason given here.";
}

// Why an account may not send orders now, or empty text when it may.
std::string OrderRefusalReason(const Dealer& dealer) {
    // The account's state is looked at before its credit: an inactive dealer who is also on hold
    // reads that the account is inactive.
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

// The initialisers after settings_ read the member, because the parameter has been moved from by
// then. Members are initialised in the order they are declared, so settings_ has to stay declared
// ahead of those that use it.
HttpService::HttpService(TrvStore& store, ServiceSettings settings, LogSink log)
    : store_(store),
      settings_(std::move(settings)),
      account_(std::make_shared<const ServiceAccount>(settings_.serviceUser,
                                                      settings_.servicePasswords)),
      log_(std::move(log)),
      answersToDrop_(settings_.dropUploadAnswers),
      guesses_(settings_.guesses),
      serviceRefusals_(3, std::chrono::seconds(60), settings_.guesses.clock) {}

RequestHandler::Admission HttpService::admit(const HttpRequest& request) {
    Admission admission;
    const std::optional<Exchange> exchange = settings_.paths.find(request.path);
    // A login records itself (and may write what a full password check passed); a POST
    // changes what is stored. The polls only read.
    admission.writes = request.method == "POST" || exchange == Exchange::Authenticate;
    // An unknown path or a browser's page is not refused here even without the account; whether it
    // is carried is only noted. route gives the unknown path its 404.
    if (!exchange || !IsAgentExchange(*exchange)) {
        admission.trusted = carriesServiceAccount(request);
        return admission;
    }
    // Refused on its head: a body sent without the account is never read.
    admission.trusted = admitServiceAccount(request);
    if (!admission.trusted) {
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
        // Starts over with an empty answer, so no header, status or label a handler had set before
        // it threw reaches the client. The error's own text goes to the log alone.
        response = HttpAnswer();
        response.status = 500;
        response.outcome = "failed";
        response.setContent("The TRV server could not complete the request.", kTextType);
    }
    return response;
}

void HttpService::logExchange(const HttpRequest& request, const HttpAnswer& answer) {
    logRequest(request, answer);
}

void HttpService::logTlsFailure(const std::string& peer, const std::string& reason) {
    log_("TLS handshake failed with " + peer + ": " + reason);
}

void HttpService::replaceServicePasswords(std::vector<std::string> passwords) {
    // Built before the lock is taken, so requests wait only for the swap of a pointer. A request
    // that has already copied the old pointer finishes its check against the old passwords.
    auto account =
        std::make_shared<const ServiceAccount>(settings_.serviceUser, std::move(passwords));
    std::lock_guard lock(accountMutex_);
    account_ = std::move(account);
}

bool HttpService::carriesServiceAccount(const HttpRequest& request) const {
    std::shared_ptr<const ServiceAccount> account;
    {
        std::lock_guard lock(accountMutex_);
        // The copied pointer keeps this account alive after the lock is released, even if
        // replaceServicePasswords swaps in another one during the check.
        account = account_;
    }
    return account->accepts(request.header("Authorization"));
}

bool HttpService::admitServiceAccount(const HttpRequest& request) {
    // A client may first ask without credentials to learn the scheme; only offered
    // credentials are guesses.
    if (!request.hasHeader("Authorization")) return false;
    // The budget is asked before the credentials are looked at, so during a back-off the right
    // account is turned away as well.
    if (!guesses_.takeGuess(GuessChannel::ServiceAccount, {}, request.remoteAddress)) return false;
    if (!carriesServiceAccount(request)) return false;
    // An agent sends the account with each of its requests. Without this, the charges of accepted
    // requests would add up and lock it out; with no dealer named, the source's whole count is
    // cleared.
    guesses_.guessWasRight(GuessChannel::ServiceAccount, {}, request.remoteAddress);
    return true;
}

PasswordVerdict HttpService::judgePassword(const HttpRequest& request, GuessChannel channel,
                                           const std::string& dealerId) {
    const std::string& address = request.remoteAddress;
    // An empty dealer ID is still charged, but to the source alone, and it can never come out
    // right. A wrong guess simply keeps the charge made here.
    if (!guesses_.takeGuess(channel, dealerId, address)) return PasswordVerdict::OverBudget;
    // No Password parameter is no password; it never matches.
    const bool right = !dealerId.empty() && request.hasParam(wire::kPasswordParameter) &&
                       store_.checkPassword(dealerId, request.param(wire::kPasswordParameter));
    if (!right) return PasswordVerdict::Wrong;
    guesses_.guessWasRight(channel, dealerId, address);
    return PasswordVerdict::Right;
}

std::optional<std::string> HttpService::sessionDealer(const HttpRequest& request,
                                                      HttpAnswer& response,
                                                      std::string_view emptyRefusal) {
    // The session is looked up by dealer and client address together, and no password is asked
    // for. On an empty result the 403 answer is already written, so the caller only has to return.
    // The name handed back is the store's, which callers use from there on instead of the typed
    // one.
    std::optional<std::string> dealer =
        store_.sessionDealer(request.param(wire::kDealerIdParameter), request.remoteAddress);
    if (!dealer) {
        response.status = 403;
        response.outcome = "no_session";
        response.setContent(std::string(emptyRefusal), kTextType);
    }
    return dealer;
}

void HttpService::route(HttpRequest& request, HttpAnswer& response) {
    const std::optional<Exchange> exchange = settings_.paths.find(request.path);
    if (!exchange) {
        response.status = 404;
        response.outcome = "not_found";
        response.setContent(NotFoundPage(), kHtmlType);
        AddPageHeaders(response);
        return;
    }
    if (IsAgentExchange(*exchange)) {
        // The account was checked (and the client's guess counted) on the request's head.
        if (!request.serviceAccount) return RefuseServiceAccount(response);
        // Compares POST with anything else: a GET to Upload and a POST to AckList are both
        // refused, while a HEAD passes wherever GET does.
        if ((request.method == "POST") != IsPost(*exchange)) {
            response.status = 405;
            response.outcome = "wrong_method";
            response.setHeader("Allow", IsPost(*exchange) ? "POST" : "GET");
            response.setContent("This address does not take a " + request.method + " request.",
                                kTextType);
            return;
        }
    }
    handle(*exchange, request, response);
    // Done after the handler because only its content type shows whether it made a page. The 404
    // above returns early and therefore adds the headers itself.
    if (response.contentType.starts_with("text/html")) {
        AddPageHeaders(response);
    }
}

void HttpService::handle(Exchange exchange, HttpRequest& request, HttpAnswer& response) {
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
            // The start page and its "Log off" form share one address, so the method alone decides
            // which of the two is meant.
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
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Agent, dealerId);
    // Does not return: the verdict also leads to LoginOutcome::Refused below, which gives this
    // answer the body of a wrong password. Only the 429 and its Retry-After differ.
    if (verdict == PasswordVerdict::OverBudget) {
        RefuseOverBudget(response, guesses_.secondsRefused(GuessChannel::Agent, dealerId,
                                                           request.remoteAddress));
    }
    // The store records a login only after a right password. It can still report the account as
    // inactive or terminated, and those answers keep status 200, so the agent has to read the
    // result from the body.
    const LoginOutcome outcome = verdict == PasswordVerdict::Right
                                     ? store_.recordLogin(dealerId, details, request.remoteAddress)
                                     : LoginOutcome::Refused;
    switch (outcome) {
        case LoginOutcome::Success:
            response.outcome = "login";
            return response.setContent("Success", kTextType);
        case LoginOutcome::Inactive:
            response.outcome = "account_inactive";
            return response.setContent("INACTIVE", kTextType);
        case LoginOutcome::Terminated:
            response.outcome = "account_terminated";
            return response.setContent("TERMINATED", kTextType);
        case LoginOutcome::Refused:
            // Keeps the "over_budget" label that RefuseOverBudget may have set.
            if (response.outcome.empty()) response.outcome = "login_refused";
            return response.setContent(kLoginRefusal, kTextType);
    }
}

// The agent drops the first character of both status answers; a space stands there.
void HttpService::onlineStatus(const HttpRequest& request, HttpAnswer& response) {
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Agent, dealerId);
    if (verdict == PasswordVerdict::OverBudget) {
        RefuseOverBudget(response, guesses_.secondsRefused(GuessChannel::Agent, dealerId,
                                                           request.remoteAddress));
    }
    // A wrong password, a spent budget and a dealer who is offline all give " False"; the store is
    // asked only once the password was right. The log label tells the cases apart.
    const bool online = verdict == PasswordVerdict::Right && store_.isOnline(dealerId);
    if (response.outcome.empty()) {
        response.outcome = verdict != PasswordVerdict::Right ? "login_refused"
                           : online                          ? "online"
                                                             : "offline";
    }
    response.setContent(online ? " True" : " False", kTextType);
}

void HttpService::dealerStatus(const HttpRequest& request, HttpAnswer& response) {
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Agent, dealerId);
    if (verdict == PasswordVerdict::OverBudget) {
        // Never " Hold": the agent would hold the dealer's orders for what someone else sent.
        // The upload that follows needs the session of a login with the right password.
        RefuseOverBudget(response, guesses_.secondsRefused(GuessChannel::Agent, dealerId,
                                                           request.remoteAddress));
        response.setContent(" Refused: too many wrong passwords, try again later", kTextType);
        return;
    }
    // Orders are held for a dealer whose credentials do not check out, too.
    const std::optional<Dealer> dealer =
        verdict == PasswordVerdict::Right ? store_.findDealer(dealerId) : std::nullopt;
    // The test for a missing dealer comes first, so credit is read only from one that was found.
    // Only credit counts here: a closed account without a hold gets " OK" and is stopped later, in
    // upload.
    const bool hold = !dealer || dealer->credit == CreditState::Hold;
    response.outcome = !dealer ? "login_refused" : hold ? "credit_hold" : "ok";
    response.setContent(hold ? " Hold" : " OK", kTextType);
}

// The steps run in a fixed order: known dealer, open session, repeat of an earlier upload, state
// of the account, parsing, storing. Nothing is stored until all the checks have passed, which is
// what the refusal text promises the dealer.
void HttpService::upload(HttpRequest& request, HttpAnswer& response) {
    // Every way out but the two below is a refusal.
    response.outcome = "upload_refused";
    if (settings_.failUploads) {
        response.status = 500;
        response.setContent(UploadRefusal("the server is set to fail every upload"), kTextType);
        return;
    }
    const std::string typedId = request.param(wire::kDealerIdParameter);
    const std::optional<Dealer> dealer =
        typedId.empty() ? std::nullopt : store_.findDealer(typedId);
    if (!dealer) {
        response.status = 403;
        response.setContent(UploadRefusal("the dealer ID \"" + typedId + "\" is not known"),
                            kTextType);
        return;
    }
    const std::optional<std::string> session = store_.sessionDealer(typedId, request.remoteAddress);
    if (!session) {
        // An account that may not order says so: that is what its dealer needs to know.
        const std::string closed = OrderRefusalReason(*dealer);
        response.status = 403;
        response.setContent(UploadRefusal(closed.empty() ? "dealer \"" + typedId +
                                                               "\" has no open session from this "
                                                               "address; the agent logs in first"
                                                         : closed),
                            kTextType);
        return;
    }
    // From here on the store is addressed by the name the session gave, not by the ID as typed.
    // This is a reference into session, which must outlive it.
    const std::string& dealerId = *session;
    // A repeat is answered as the first upload was, whatever the account's state is now:
    // its orders were stored.
    std::optional<UploadKey> key;
    if (auto named = wire::ParseIdempotencyKey(request.header(wire::kIdempotencyKeyHeader))) {
        // The key is paired with a hash of the body as received, taken before the in-place parse.
        // The same key with the same document is a repeat; with another document it is a reused
        // key and is refused. Without a usable key the upload goes through storeOrders and a
        // repeat is not recognised.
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
    // The files are views into the body, which stays until the store has written them: it is
    // the upload's only copy.
    auto parsed = ParseOrderDocumentInPlace(request.body);
    if (const auto* error = std::get_if<OrderDocumentError>(&parsed)) {
        // Too large and badly formed are kept apart: 413 passes on the parser's reason alone, 400
        // puts it inside a sentence about the XML.
        response.status = error->tooLarge ? 413 : 400;
        response.setContent(
            UploadRefusal(error->tooLarge ? error->reason
                                          : "the order document is not well-formed XML (" +
                                                error->reason + ")"),
            kTextType);
        return;
    }
    // A reference into parsed, whose files in turn point into request.body; neither may be moved
    // or changed before the store call returns.
    const auto& files = std::get<std::vector<OrderFile>>(parsed);
    // Composed before storing because storeUpload takes it along with the key, so that a repeat
    // can be given the same words. Three files give "3 order file(s) received."
    const UploadAnswer answer{200, std::to_string(files.size()) + " order file(s) received."};
    try {
        if (key) {
            const UploadResult result =
                store_.storeUpload(dealerId, files, settings_.queueOrderAcks, *key, answer,
                                   settings_.uploadKeySeconds);
            // The same upload may have been stored by another request since findUpload looked. The
            // store's result decides: if this call did not store the files, it is answered as a
            // repeat or as a reused key.
            if (result.outcome != UploadOutcome::Stored) return answerKeptUpload(result, response);
        } else {
            store_.storeOrders(dealerId, files, settings_.queueOrderAcks);
        }
    } catch (const StorageLimitReached& full) {
        response.status = 507;
        response.setContent(UploadRefusal(full.what()), kTextType);
        return;
    }
    response.outcome = "upload_stored";
    // fetch_sub returns the count before the subtraction: starting at 2, the first two stored
    // uploads lose their answer and the third gets it. Repeats return earlier and use up none of
    // the count, so a client that sends a dropped upload again with its key gets the kept answer.
    if (answersToDrop_.fetch_sub(1) > 0) {
        response.dropConnection = true;
        log_("upload stored; its answer dropped as --drop-upload-answers asks");
    }
    response.status = answer.status;
    response.setContent(answer.text, kTextType);
}

void HttpService::answerKeptUpload(const UploadResult& kept, HttpAnswer& response) {
    // A reused key keeps the "upload_refused" label set at the start of upload. Otherwise the
    // status and text of the first answer are sent again and only the label says it was a repeat.
    if (kept.outcome == UploadOutcome::KeyReused) {
        response.status = 422;
        response.setContent(UploadRefusal("the Idempotency-Key of this upload came with a "
                                          "different order document before"),
                            kTextType);
        return;
    }
    response.outcome = "upload_repeated";
    response.status = kept.answer.status;
    response.setContent(kept.answer.text, kTextType);
}

// A refused list is empty, so the agent finds nothing to store rather than a document it
// cannot read.
void HttpService::ackList(const HttpRequest& request, HttpAnswer& response) {
    const std::optional<std::string> dealer = sessionDealer(request, response, "");
    if (!dealer) return;
    const std::string xml = AckListXml(store_.serveAcks(*dealer, settings_.listRecords));
    // The list's text can be empty, and an empty body is no XML document, so it goes out as plain
    // text.
    response.setContent(xml, xml.empty() ? kTextType : kXmlType);
}

bool HttpService::refuseLongNameList(const std::string& body, HttpAnswer& response) const {
    // Exactly the maximum still passes. When this returns true the 413 is already written and the
    // caller must return without touching the store.
    if (wire::CountNames(body) <= settings_.maxConfirmedNames) return false;
    response.status = 413;
    response.setContent("A request may confirm at most " +
                            std::to_string(settings_.maxConfirmedNames) +
                            " names; nothing was changed.",
                        kTextType);
    return true;
}

void HttpService::purgeAcks(const HttpRequest& request, HttpAnswer& response) {
    // Counted before the session lookup and before the names are split, so an overlong list costs
    // no store call and no list of strings.
    if (refuseLongNameList(request.body, response)) return;
    const std::optional<std::string> dealer = sessionDealer(request, response, kNoSession);
    if (!dealer) return;
    // The removal is asked for under the session's dealer. The answer gives the number the store
    // reports, which need not equal the number of names sent.
    const int removed = store_.purgeAcks(*dealer, wire::SplitNameList(request.body));
    response.setContent(std::to_string(removed) + " acknowledgement file(s) purged.", kTextType);
}

void HttpService::downloadList(const HttpRequest& request, HttpAnswer& response) {
    const std::optional<std::string> dealer = sessionDealer(request, response, "");
    if (!dealer) return;
    const std::string xml = DownloadListXml(
        store_.serveDownloads(*dealer, settings_.listRecords, settings_.downloadListBytes));
    response.setContent(xml, xml.empty() ? kTextType : kXmlType);
}

void HttpService::markDownloads(const HttpRequest& request, HttpAnswer& response) {
    if (refuseLongNameList(request.body, response)) return;
    const std::optional<std::string> dealer = sessionDealer(request, response, kNoSession);
    if (!dealer) return;
    // Follows the same steps as purgeAcks: first the length of the list, then the session, then
    // the store under the session's dealer.
    const int marked = store_.markDownloads(*dealer, wire::SplitNameList(request.body));
    response.setContent(std::to_string(marked) + " download(s) marked.", kTextType);
}

void HttpService::webApp(const HttpRequest& request, HttpAnswer& response) {
    const std::string dealerId = request.param(wire::kDealerIdParameter);
    // Charged to the Browser channel, so wrong passwords typed on the page do not use up what the
    // dealer's agent may spend from the same address.
    const PasswordVerdict verdict = judgePassword(request, GuessChannel::Browser, dealerId);
    if (verdict == PasswordVerdict::OverBudget) {
        RefuseOverBudget(response, guesses_.secondsRefused(GuessChannel::Browser, dealerId,
                                                           request.remoteAddress));
        // A person reads this page, so it says openly that the address has to wait, where the
        // agent's login gets the common refusal text. It is sent without judging the password, so
        // it tells nothing about it.
        response.setContent(WebAppRefusalPage("Too many wrong passwords were tried from your "
                                              "address. Please try again later."),
                            kHtmlType);
        return;
    }
    if (verdict != PasswordVerdict::Right) {
        response.status = 403;
        response.outcome = "login_refused";
        response.setContent(WebAppRefusalPage(kLoginRefusal), kHtmlType);
        return;
    }
    const std::string token = store_.touchSession(dealerId);
    const std::optional<Dealer> dealer = store_.findDealer(dealerId);
    // A right password is not enough: an empty token means there is no session to show. The second
    // test also guards the use of *dealer below.
    if (token.empty() || !dealer) {
        response.status = 403;
        response.outcome = "account_inactive";
        response.setContent(WebAppRefusalPage("The dealer account is not active."), kHtmlType);
        return;
    }
    // The form posts back to this exchange's own address, where handle passes a POST on to
    // webAppLogOff. The token travels in the form and is what the log-off is checked against.
    response.setContent(WebAppPage(*dealer, settings_.paths.route(Exchange::WebApp), token),
                        kHtmlType);
}

void HttpService::webAppLogOff(const HttpRequest& request, HttpAnswer& response) {
    // An otherwise empty request, used only so that param() can search the form's pairs. The ID
    // and the token are read from the body; the same names in the address are ignored.
    HttpRequest form;
    form.query = ParseQueryText(request.body);
    auto value = [&form](std::string_view name) { return form.param(name); };
    const std::string dealerId = value(wire::kDealerIdParameter);
    // The token decides here: no password is judged and no guess is charged. A token that no
    // longer fits is reported as a session that has ended.
    if (!store_.logOffWithToken(dealerId, value("Token"))) {
        response.status = 403;
        response.setContent(WebAppRefusalPage("This session has ended already."), kHtmlType);
        return;
    }
    response.setContent(LoggedOffPage(dealerId), kHtmlType);
}

void HttpService::downloadComplete(const HttpRequest& request, HttpAnswer& response) {
    // Repeats the ID from the address and looks nothing up, so the page needs no login. Anything
    // added from the store would need a check first.
    response.setContent(DownloadCompletePage(request.param(wire::kDealerIdParameter)), kHtmlType);
}

void HttpService::logRequest(const HttpRequest& request, const HttpAnswer& response) {
    LoggedRequest logged;
    // Wall-clock time, to place the entry in the day; the duration below uses the steady clock,
    // which a change of the system time does not bend.
    logged.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    logged.method = request.method;
    logged.path = request.path;
    // Handed over whole, a Password parameter included; nothing is masked at this point, so logged
    // must not be written out except through the formatter.
    logged.query = request.query;
    logged.remoteAddress = request.remoteAddress;
    // Taken from the query, so a log-off that carries its ID only in the form body is logged
    // without a dealer.
    logged.dealer = request.param(wire::kDealerIdParameter);
    if (const auto exchange = settings_.paths.find(request.path)) {
        logged.exchange = ExchangeName(*exchange);
    }
    logged.outcome = response.outcome;
    logged.status = response.status;
    // Not body.size(): a handler may have taken the body by now. The next line allows for the same
    // on the way out, where an empty body falls back to the count the transport kept.
    logged.bytesIn = request.bodyBytes;
    logged.bytesOut = response.body.empty() ? response.bodyBytesSent : response.body.size();
    // An unset start would count from the clock's epoch and give a meaningless duration, so the
    // field is left alone.
    if (request.startedAt != std::chrono::steady_clock::time_point()) {
        logged.duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - request.startedAt);
    }
    const LogFormat format = settings_.logFormat;
    // Refused credentials pass through serviceRefusals_, which returns the lines to write for this
    // address, so one refusal need not mean one line. A 401 without credentials is an ordinary
    // first question and is logged like other requests.
    if (response.status == 401 && request.hasHeader("Authorization")) {
        for (const std::string& line :
             serviceRefusals_.admit(request.remoteAddress, FormatRequestLogLine(logged, format))) {
            log_(line);
        }
        return;
    }
    log_(FormatRequestLogLine(logged, format));
}

}  // namespace trv::server
