#pragma once

// Decorators of the file system and the HTTP client that forward every call to the real
// backend and fail one chosen fallible call the way the system itself fails it. A test runs
// a procedure once per fallible call (N = 1, 2, ... until a run no longer reaches call N) and
// checks after each run that nothing was lost and the failure was reported.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "SystemUnderTest.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"

namespace trv::test {

// Which fallible call fails. Calls are counted only while the plan is armed, so that the
// set-up of a run does not use up the numbers.
class FaultPlan {
  public:
    // The call to fail, counting from 1; 0 fails none.
    void failCall(std::size_t number) { failing_ = number; }
    void arm(bool armed) { armed_ = armed; }

    // Counts one fallible call (`what` names it for the test's messages); true when it is
    // the one to fail.
    bool fails(const std::string& what);

    // Whether the chosen call came, what it was, and the description of the failure it
    // raised.
    bool hit() const { return !failedCall_.empty(); }
    const std::string& failedCall() const { return failedCall_; }
    const std::string& failure() const { return failure_; }
    void recordFailure(std::string description) { failure_ = std::move(description); }

  private:
    std::size_t failing_ = 0;
    std::size_t counted_ = 0;
    bool armed_ = true;
    std::string failedCall_;
    std::string failure_;
};

// The real file system with one call failing, "disk full" or "access denied", with the
// system's own numbers and texts. What a failed call leaves behind is what the real call
// leaves when the system refuses it at that point:
// - writeFile and appendFile that run out of space have written part of the bytes (the
//   first half here). Denied access refuses them at the open: nothing changes.
// - writeFileDurably and copyFile write beside the target and remove their temporary file
//   when they fail: nothing changes.
// - writeFilesDurably counts one call per file. When file k fails, the files before it go
//   through the real batch (which puts them in place) and then file k's failure is raised:
//   that is what the real batch does when it cannot write file k's temporary. A failure of
//   the batch's common flush, which drops every file, looks like a failure of the first.
// - Every other call fails before it does anything.
// A disk-full plan counts only the calls that take space; an access-denied plan counts
// every call that can fail.
class FaultyFileSystem final : public FileSystem {
  public:
    // `failureSource` is the source the real backend names in its failures.
    FaultyFileSystem(FileSystem& real, std::string failureSource, FileFault fault, FaultPlan& plan)
        : real_(real), source_(std::move(failureSource)), fault_(fault), plan_(plan) {}

    std::string readFile(const std::string& path) override;
    void writeFile(const std::string& path, std::string_view bytes) override;
    void writeFileDurably(const std::string& path, std::string_view bytes) override;
    void writeFilesDurably(const std::vector<FileToWrite>& files) override;
    void appendFile(const std::string& path, std::string_view bytes) override;
    void removeFile(const std::string& path) override;
    void renameFile(const std::string& from, const std::string& to) override;
    bool exists(const std::string& path) override { return real_.exists(path); }
    std::optional<std::uint64_t> fileSize(const std::string& path) override {
        return real_.fileSize(path);
    }
    std::optional<DirectoryEntry> findEntry(const std::string& path) override {
        return real_.findEntry(path);
    }
    std::vector<DirectoryEntry> listFolder(const std::string& folder) override;
    bool readableByOthers(const std::string& path) override;
    void copyFile(const std::string& from, const std::string& to) override;
    void createFolder(const std::string& path) override;
    void removeFolder(const std::string& path) override;
    void clearAttributes(const std::string& path) override;

  private:
    // Counts the call when the plan's fault applies to it; true when it is to fail.
    bool failsNow(bool takesSpace, const std::string& what, const std::string& path);
    [[noreturn]] void fail(const std::string& path) const;

    FileSystem& real_;
    std::string source_;
    FileFault fault_;
    FaultPlan& plan_;
};

enum class HttpFault {
    // The connection is reset before the server has the request.
    Reset,
    // The server gets the request and acts on it, but its answer never comes.
    Stall,
};

// The real HTTP client with one send failing. The failure is the real client's own: the
// failing request is sent again, by the same client, to a loopback server of the
// decorator's that resets or stalls it, so number, source and text are what the client
// raises for a reset or a stall (a stall lasts the client's stall limit). Only sends fail:
// creating and opening a client do not touch the network.
class FaultyHttpClientFactory final : public HttpClientFactory {
  public:
    FaultyHttpClientFactory(HttpClientFactory& real, HttpFault fault, FaultPlan& plan);

    std::unique_ptr<HttpClient> create(const HttpLimits& limits) override;

    // The requests whose answer reached the caller, as "METHOD /path".
    const std::vector<std::string>& answered() const { return answered_; }

  private:
    friend class FaultyHttpClient;

    HttpClientFactory& real_;
    HttpFault fault_;
    FaultPlan& plan_;
    LoopbackHttpServer faultServer_;
    std::vector<std::string> answered_;
};

}  // namespace trv::test
