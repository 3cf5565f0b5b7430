#include "QtApplication.h"

#include <QApplication>
#include <cstdlib>
#include <stdexcept>

namespace trv::qt {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

QtApplication::QtApplication(char* programPath) : argv_{programPath, nullptr} {
    // Without a display Qt would abort the program; say what is missing instead.
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        throw std::runtime_error(
            "there is no display to show windows on (set TRV_UI=headless to run without "
            "windows)");
    }
    application_ = std::make_unique<QApplication>(argc_, argv_.data());
    // The programs end when their own rules say so, not when a last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtApplication::~QtApplication() = default;

}  // namespace trv::qt
