/*
 * Appends log lines to a file, or to the given stream when the path is empty. note() goes through
 * write(), which takes the mutex and picks the form of the line, and writeLocked() does the
 * output. reopen() swaps the file under the same mutex, so a line goes whole to either the old
 * file or the new one.
 */
#include "LogWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace trv::server {

namespace {

std::FILE* OpenForAppending(const std::string& path) {
    // Readable by the service's user and its group (adm reads logs on Debian), not by all.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        throw std::runtime_error("cannot open the log file " + path + ": " + std::strerror(errno));
    }
    std::FILE* file = fdopen(fd, "a");
    if (file == nullptr) {
        // A stream from fdopen owns the descriptor and closes it in fclose; with no stream, it has
        // to be closed by hand.
        close(fd);
        throw std::runtime_error("cannot open the log file " + path + ": " + std::strerror(errno));
    }
    return file;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LogWriter::LogWriter(std::ostream& standardError, std::string path, LogFormat format)
    : standardError_(standardError), path_(std::move(path)), format_(format) {
    if (!path_.empty()) file_ = OpenForAppending(path_);
}

LogWriter::~LogWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

void LogWriter::write(const std::string& line) {
    std::lock_guard lock(mutex_);
    // The first character alone decides: a line starting with a brace passes unchanged and is not
    // parsed.
    if (format_ == LogFormat::Json && !line.starts_with("{")) {
        writeLocked("{\"time\":" + JsonString(FormatLogTime(NowMs())) +
                    ",\"message\":" + JsonString(line) + "}");
    } else {
        writeLocked(line);
    }
}

void LogWriter::note(const std::string& text) {
    write("trv-server: " + text);
}

void LogWriter::reopen() {
    if (path_.empty()) return;
    // Opened before file_ is touched, so a throw here leaves the old file in use, and before the
    // lock, so writers do not wait for the open.
    std::FILE* fresh = OpenForAppending(path_);
    std::lock_guard lock(mutex_);
    std::fclose(file_);
    file_ = fresh;
}

void LogWriter::writeLocked(const std::string& line) {
    if (file_ == nullptr) {
        standardError_ << line << std::endl;
        return;
    }
    // Unbuffered in effect: a line is on disk for whoever reads the file, even if the
    // process dies next.
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace trv::server
