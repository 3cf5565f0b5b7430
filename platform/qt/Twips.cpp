/*
 * Finds the primary screen's resolution for the twips conversion and works out where a window's
 * top left corner goes within the area that screen leaves free for windows.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace trv::qt {

Twips Twips::ofPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return Twips(screen ? screen->logicalDotsPerInch() : 96.0);
}

QPoint CentredOnScreen(QSize clientSize) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0};
    const QRect area = screen->availableGeometry();
    return {area.x() + (area.width() - clientSize.width()) / 2,
            area.y() + (area.height() - clientSize.height()) / 2};
}

QPoint BelowCentreOfScreen(QSize clientSize, int centredHeight, int gap) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0};
    const QRect area = screen->availableGeometry();
    // With an area 1080 high starting at 0, a centred height of 356, a gap of 40 and a window 100
    // high this gives 758; in an area 600 high, 518 exceeds the lowest place, 460, which is used
    // instead.
    const int below = area.y() + (area.height() + centredHeight) / 2 + gap;
    const int lowest = area.y() + area.height() - clientSize.height() - gap;
    return {area.x() + (area.width() - clientSize.width()) / 2, std::min(below, lowest)};
}

}  // namespace trv::qt
