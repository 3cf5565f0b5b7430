/*
 * Lets file and HTTP calls through to the real backends except for one, which it makes fail. Calls
 * that can fail are put to a shared FaultPlan, which counts them and picks the one to fail. The
 * file decorator then raises the failure through ThrowFileFailure, while the HTTP decorator points
 * the real client at a local server that resets or stalls the request. Either way the failure's
 * description is recorded in the plan before the exception goes on to the caller. The decorators
 * hold the plan and the real backends by reference, so these must outlive them.
 */
#include "FaultInjection.h"

#include <stdexcept>

#include "platform/Failure.h"

namespace trv::test {
namespace {

// The first half of `bytes`: what a write that ran out of space got onto the disk.
std::string_view PartOf(std::string_view bytes) {
    // The division rounds down: 5 bytes give 2, and a single byte gives none. The result is a view
    // into the caller's bytes, not a copy.
    return bytes.substr(0, bytes.size() / 2);
}

// "/path" of "http://host:port/path?query".
std::string PathOf(const std::string& url) {
    const auto authority = url.find("://");
    const auto start = url.find('/', authority == std::string::npos ? 0 : authority + 3);
    if (start == std::string::npos) return "/";
    // Without a query, find gives npos and the subtraction leaves a huge count, which substr cuts
    // off at the end of the string.
    return url.substr(start, url.find('?', start) - start);
}

// "/path?query" of "http://host:port/path?query".
std::string TargetOf(const std::string& url) {
    const auto authority = url.find("://");
    const auto start = url.find('/', authority == std::string::npos ? 0 : authority + 3);
    return start == std::string::npos ? "/" : url.substr(start);
}

}  // namespace

bool FaultPlan::fails(const std::string& what) {
    if (!armed_ || failing_ == 0) return false;
    // With failing_ at 3, calls 1 and 2 pass, the third fails and the fourth passes again, because
    // counted_ goes on growing and is not reset here.
    if (++counted_ != failing_) return false;
    failedCall_ = what;
    return true;
}

bool FaultyFileSystem::failsNow(bool takesSpace, const std::string& what, const std::string& path) {
    // This test comes before plan_.fails, which would otherwise use up a number on a call the
    // fault does not apply to.
    if (fault_ == FileFault::DiskFull && !takesSpace) return false;
    return plan_.fails(what + " " + path);
}

void FaultyFileSystem::fail(const std::string& path) const {
    try {
        ThrowFileFailure(fault_, source_, path);
    } catch (const Failure& failure) {
        // The exception is caught only to note its text; the bare throw passes on the same object
        // with its type intact.
        plan_.recordFailure(failure.description());
        throw;
    }
}

std::string FaultyFileSystem::readFile(const std::string& path) {
    if (failsNow(false, "readFile", path)) fail(path);
    return real_.readFile(path);
}

void FaultyFileSystem::writeFile(const std::string& path, std::string_view bytes) {
    if (failsNow(true, "writeFile", path)) {
        // The half goes through the real backend, so it is in place by the time the failure is
        // raised. Other faults leave the file untouched.
        if (fault_ == FileFault::DiskFull) real_.writeFile(path, PartOf(bytes));
        fail(path);
    }
    real_.writeFile(path, bytes);
}

void FaultyFileSystem::writeFileDurably(const std::string& path, std::string_view bytes) {
    if (failsNow(true, "writeFileDurably", path)) fail(path);
    real_.writeFileDurably(path, bytes);
}

void FaultyFileSystem::writeFilesDurably(const std::vector<FileToWrite>& files) {
    // The files are counted before the real batch starts. With three files and the second one
    // chosen, k is 1: the batch holding only the first is written, the failure names the second,
    // and the third is not counted. With k at 0 the real backend gets an empty batch.
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!failsNow(true, "writeFilesDurably", files[k].path)) continue;
        real_.writeFilesDurably({files.begin(), files.begin() + static_cast<std::ptrdiff_t>(k)});
        fail(files[k].path);
    }
    real_.writeFilesDurably(files);
}

void FaultyFileSystem::appendFile(const std::string& path, std::string_view bytes) {
    if (failsNow(true, "appendFile", path)) {
        if (fault_ == FileFault::DiskFull) real_.appendFile(path, PartOf(bytes));
        fail(path);
    }
    real_.appendFile(path, bytes);
}

void FaultyFileSystem::removeFile(const std::string& path) {
    if (failsNow(false, "removeFile", path)) fail(path);
    real_.removeFile(path);
}

void FaultyFileSystem::renameFile(const std::string& from, const std::string& to) {
    if (failsNow(false, "renameFile", from)) fail(from);
    real_.renameFile(from, to);
}

std::vector<DirectoryEntry> FaultyFileSystem::listFolder(const std::string& folder) {
    if (failsNow(false, "listFolder", folder)) fail(folder);
    return real_.listFolder(folder);
}

bool FaultyFileSystem::readableByOthers(const std::string& path) {
    if (failsNow(false, "readableByOthers", path)) fail(path);
    return real_.readableByOthers(path);
}

void FaultyFileSystem::copyFile(const std::string& from, const std::string& to) {
    // A failed copy names its target, the file that needs the space, while a failed rename names
    // its source.
    if (failsNow(true, "copyFile", to)) fail(to);
    real_.copyFile(from, to);
}

void FaultyFileSystem::createFolder(const std::string& path) {
    if (failsNow(true, "createFolder", path)) fail(path);
    real_.createFolder(path);
}

void FaultyFileSystem::removeFolder(const std::string& path) {
    if (failsNow(false, "removeFolder", path)) fail(path);
    real_.removeFolder(path);
}

void FaultyFileSystem::clearAttributes(const std::string& path) {
    if (failsNow(false, "clearAttributes", path)) fail(path);
    real_.clearAttributes(path);
}

// Remembers what open was given, because a failing send has to open the same client a second time,
// on the fault server. It uses its factory's plan, server and list of answered requests, so the
// factory must outlive it.
class FaultyHttpClient final : public HttpClient {
  public:
    FaultyHttpClient(FaultyHttpClientFactory& factory, std::unique_ptr<HttpClient> real)
        : factory_(factory), real_(std::move(real)) {}

    void open(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password) override {
        method_ = method;
        url_ = url;
        user_ = user;
        password_ = password;
        real_->open(method, url, user, password);
    }
    void setRequestHeader(const std::string& name, const std::string& value) override {
        real_->setRequestHeader(name, value);
    }

    void send(std::string_view body) override {
        sendEach([&] { real_->send(body); });
    }
    void send(BodySource& body) override {
        sendEach([&] {
            // A stalled send runs this twice, first to the real server and then to the fault
            // server, so the source has to go back to its start each time.
            body.restart();
            real_->send(body);
        });
    }

    int status() const override { return real_->status(); }
    std::string statusText() const override { return real_->statusText(); }
    std::string responseText() const override { return real_->responseText(); }
    std::string takeResponseText() override { return real_->takeResponseText(); }

  private:
    // `sendToReal` sends the request's body through the real client as it stands opened.
    template <typename SendToReal>
    void sendEach(SendToReal sendToReal) {
        const std::string request = method_ + " " + PathOf(url_);
        if (!factory_.plan_.fails("send " + request)) {
            sendToReal();
            // Reached only when the real send returned; a send that throws leaves no entry.
            factory_.answered_.push_back(request);
            return;
        }
        // The real server gets the request first, so its effects happen, but the caller is never
        // given the answer.
        if (factory_.fault_ == HttpFault::Stall) sendToReal();
        // Method, path, query and credentials stay the same; only the host and port change.
        real_->open(method_, factory_.faultServer_.url(TargetOf(url_)), user_, password_);
        try {
            sendToReal();
        } catch (const Failure& failure) {
            factory_.plan_.recordFailure(failure.description());
            throw;
        }
        // A normal return means the fault did not take effect, so a different exception type sets
        // this apart from an injected failure.
        throw std::logic_error("the fault server answered " + request);
    }

    FaultyHttpClientFactory& factory_;
    std::unique_ptr<HttpClient> real_;
    std::string method_, url_, user_, password_;
};

FaultyHttpClientFactory::FaultyHttpClientFactory(HttpClientFactory& real, HttpFault fault,
                                                 FaultPlan& plan)
    : real_(real), fault_(fault), plan_(plan) {
    // The handler runs on the server's thread, so it takes its own copy of the fault and touches
    // nothing of the factory.
    faultServer_.handle(
        [fault](const ReceivedRequest&) { return fault == HttpFault::Reset ? Reset() : Stall(); });
}

std::unique_ptr<HttpClient> FaultyHttpClientFactory::create(const HttpLimits& limits) {
    std::unique_ptr<HttpClient> real = real_.create(limits);
    // A null client is passed on as it is, since the wrapper uses its real client without checking
    // it.
    if (!real) return nullptr;
    return std::make_unique<FaultyHttpClient>(*this, std::move(real));
}

}  // namespace trv::test
