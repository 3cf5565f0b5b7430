// Draws the message dialog's four icons (critical, question, exclamation, information)
// and writes them as "W95MBX01.ICO" to "W95MBX04.ICO" into the folder given as argument.
// The artwork is drawn here from plain shapes, at each size the dialog and title bar use.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "IcoFile.h"

namespace {

using Drawing = std::function<void(QPainter&)>;

// Every drawing works on a 64 by 64 canvas; the painter scales it to the image size.
constexpr double kCanvas = 64.0;

// Paints the round base under three of the icons. Its pen and brush stay set on the painter, so a
// caller must choose its own before drawing on top.
void DrawDisc(QPainter& painter, QColor light, QColor dark) {
    // The light spot lies up and left of the disc's centre at (32, 32). The far edge is about 39.7
    // units away from it, so a radius of 40 spreads the gradient over the whole disc.
    QRadialGradient fill(QPointF(26, 22), 40);
    fill.setColorAt(0.0, light);
    fill.setColorAt(1.0, dark);
    painter.setPen(QPen(dark.darker(150), 2.0));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(4, 4, 56, 56));
}

void DrawCritical(QPainter& painter) {
    DrawDisc(painter, QColor(255, 110, 100), QColor(190, 20, 20));
    QPen cross(Qt::white, 7.5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    painter.drawLine(QPointF(22, 22), QPointF(42, 42));
    painter.drawLine(QPointF(42, 22), QPointF(22, 42));
}

void DrawQuestion(QPainter& painter) {
    DrawDisc(painter, QColor(120, 170, 255), QColor(25, 75, 185));
    QPainterPath hook;
    hook.moveTo(23, 25);
    // The first curve runs from the left end over the top to the right side, the second back to
    // the middle at (32, 39), above the dot.
    hook.cubicTo(23, 14, 41, 13, 41, 24);
    hook.cubicTo(41, 31, 32, 31, 32, 39);
    painter.setPen(QPen(Qt::white, 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush still holds the disc's gradient, and drawPath fills open paths too, so the hook
    // would otherwise be filled in.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hook);
    // Without a pen the dot keeps its radius of 4; the stroke's pen would add 3.25 to it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(32, 48), 4.0, 4.0);
}

void DrawExclamation(QPainter& painter) {
    QPainterPath triangle;
    triangle.moveTo(32, 4);
    triangle.lineTo(61, 57);
    triangle.lineTo(3, 57);
    triangle.closeSubpath();
    QLinearGradient fill(QPointF(32, 4), QPointF(32, 57));
    fill.setColorAt(0.0, QColor(255, 236, 120));
    fill.setColorAt(1.0, QColor(235, 175, 0));
    // Round joins reach half the pen width past a corner, so the outline spans 1.75 to 62.25
    // across and stays on the canvas.
    painter.setPen(QPen(QColor(120, 85, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPath(triangle);
    painter.setPen(QPen(Qt::black, 7.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(32, 21), QPointF(32, 38));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(32, 48), 4.0, 4.0);
}

void DrawInformation(QPainter& painter) {
    DrawDisc(painter, QColor(255, 255, 255), QColor(200, 210, 230));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 80, 200));
    painter.drawEllipse(QPointF(32, 17), 4.5, 4.5);
    // The stem, the short bar at its top left and the foot overlap; with one solid colour and no
    // pen they merge into a single letter.
    painter.drawRoundedRect(QRectF(27.5, 26, 9, 24), 2.5, 2.5);
    painter.drawRoundedRect(QRectF(23, 26, 10, 5), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(23, 46, 18, 5), 1.5, 1.5);
}

QImage Render(const Drawing& draw, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. What no shape covers must be transparent, as the icon's
    // mask is derived from the alpha values.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // For size 16 the factor is 0.25, so the disc's 2-unit outline becomes half a pixel wide and
    // shows only through antialiasing.
    painter.scale(size / kCanvas, size / kCanvas);
    draw(painter);
    // The painter has to release the image before it is handed to the caller.
    painter.end();
    return image;
}

}  // namespace

// Exits with 2 on wrong usage and with 1 at the first file that cannot be written; icons written
// before that stay in the folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::array<std::pair<const char*, Drawing>, 4> icons{{
        {"W95MBX01.ICO", DrawCritical},
        {"W95MBX02.ICO", DrawQuestion},
        {"W95MBX03.ICO", DrawExclamation},
        {"W95MBX04.ICO", DrawInformation},
    }};
    for (const auto& [name, draw] : icons) {
        std::vector<QImage> images;
        for (int size : {16, 32, 48}) images.push_back(Render(draw, size));
        const std::string path = folder + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << trv::icons::EncodeIcoFile(images);
        // Closing flushes what is still buffered, so the check after it covers a failed open, a
        // failed write and a failed flush alike.
        out.close();
        if (!out) {
            std::cerr << "cannot write " << path << '\n';
            return 1;
        }
    }
    return 0;
}
