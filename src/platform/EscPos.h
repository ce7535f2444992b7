#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The ESC/POS commands the till sends to a thermal receipt printer, as bytes. Text is
// in GB18030, the code page of Chinese thermal printers.
namespace EscPos {
// ESC @ (clear the printer's state) followed by FS & (Chinese character mode).
QByteArray initialise();
// ESC 3 n: n dots from one line to the next.
QByteArray lineSpacing(int dots);
// GS ! n: characters twice as tall (the width stays, so a line keeps its room).
QByteArray doubleHeight(bool on);
// ESC E n.
QByteArray bold(bool on);
// The text in GB18030 followed by a line feed.
QByteArray line(const QString& text);
// GS v 0: the picture stretched to widthDots x heightDots, black where it is
// darker than mid-grey, transparent counted as white. A null picture gives nothing.
QByteArray raster(const QImage& picture, int widthDots, int heightDots);
// GS V 66 0: feed to the cutter and cut.
QByteArray cut();
// ESC p 0 t1 t2: a pulse on the drawer pin 2 (t1 x 2 ms on, t2 x 2 ms off).
QByteArray drawerKick();

// GB18030 bytes of a text (glibc iconv); characters it cannot carry become '?'.
QByteArray toGb18030(const QString& text);
QString fromGb18030(const QByteArray& bytes);
// Half-width cells a text takes in the printer's font: one for ASCII, two for the
// Chinese (double-byte) characters.
int cells(const QString& text);
}
