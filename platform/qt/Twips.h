#pragma once

#include <QRect>
#include <QSize>

namespace trv::qt {

// Window layouts are given in twips (1/1440 inch); this turns them into pixels at the
// screen's resolution (15 twips are one pixel at 96 dots per inch).
class Twips {
  public:
    explicit Twips(double dotsPerInch) : dotsPerInch_(dotsPerInch) {}

    int pixels(int twips) const { return static_cast<int>(twips * dotsPerInch_ / 1440.0 + 0.5); }
    QSize size(int width, int height) const { return {pixels(width), pixels(height)}; }
    QRect rect(int left, int top, int width, int height) const {
        return {pixels(left), pixels(top), pixels(width), pixels(height)};
    }

    // The resolution of the screen the program's windows appear on.
    static Twips ofPrimaryScreen();

  private:
    double dotsPerInch_;
};

// Moves a window of the given client size to the middle of the primary screen.
QPoint CentredOnScreen(QSize clientSize);
// Where a window of the given client size goes below a centred window of `centredHeight`
// (and a gap of `gap`), centred across; at the bottom of the screen where that is too low.
QPoint BelowCentreOfScreen(QSize clientSize, int centredHeight, int gap);

}  // namespace trv::qt
