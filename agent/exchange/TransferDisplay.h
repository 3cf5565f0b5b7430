#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/WindowToolkit.h"

namespace trv::agent {

// The transfer window of one exchange procedure after the login (the order upload, a list of
// acknowledgements or downloads): what it is doing, the file at hand and the bytes moved of
// their total. It opens at the transfer's first step (the upload's first file, the first file
// stored), or once a request has lasted more than a moment; it closes when the display goes.
// Watching the procedure's requests, it is told their bytes on the program's thread. Every
// call but `storing` belongs to the program's thread (the one that made the display).
class TransferDisplay final : public TransferWatcher {
  public:
    TransferDisplay(WindowToolkit& windows, const Clock& clock, std::string title);
    ~TransferDisplay() override;
    TransferDisplay(const TransferDisplay&) = delete;
    TransferDisplay& operator=(const TransferDisplay&) = delete;

    // The upload's files by name, where each begins in the body, and the body's length; the
    // first file (or, with none, the upload itself) is shown at once, each further one as the
    // bytes sent pass its start.
    void sendingFiles(std::vector<std::string> names, std::vector<std::uint64_t> starts,
                      std::uint64_t bodyLength);
    // The request has taken the whole body: the files not shown yet went with it.
    void allSent();
    // A received file is being stored: the first is number 1; `files` is 0 while their number
    // is not known. From the program's thread it is shown at once; from a request's thread
    // (a list stored as it arrives) at the next count the program's thread is told, or when
    // the display goes: every file once, in its order.
    void storing(const std::string& name, int number, int files);
    // The received files are being confirmed to the server: the list's bytes stay shown.
    void confirming() { confirming_ = true; }

    bool moved(const TransferCount& count) override;

    // How long a request may go before the window opens for it alone: polls that find nothing
    // never open it.
    static constexpr std::chrono::milliseconds kMoment{500};

  private:
    void show(bool step);
    void showFile(std::size_t index);
    // Shows the files a request's thread said were being stored.
    void showStoring();

    struct StoredFile {
        std::string name;
        int number;
        int files;
    };

    WindowToolkit& windows_;
    const Clock& clock_;
    std::chrono::steady_clock::time_point started_;
    TransferView view_;
    bool shown_ = false;
    bool sending_ = false;     // an upload
    bool confirming_ = false;  // a list whose files are being confirmed
    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex storingMutex_;
    std::vector<StoredFile> storing_;  // said on a request's thread, not yet shown
    // The upload's files, and the next one to show.
    std::vector<std::string> names_;
    std::vector<std::uint64_t> starts_;
    std::size_t nextFile_ = 0;
};

}  // namespace trv::agent
