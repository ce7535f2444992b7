#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Reads back what a receipt printer was sent: the commands in order, the text lines
// (GB18030, as the printer reads them), raster images and drawer kicks. Bytes that are
// no command this program sends end up in `unknown`.
struct EscPosDecoded {
    struct Kick {
        int pin, onMs, offMs;
    };
    // "init", "chinese", "spacing N", "tall on|off", "bold on|off", "line", "image", "cut", "kick".
    QStringList commands;
    QStringList lines;
    QList<bool> tallLines; // per line: printed twice as tall
    QList<QImage> images; // 1 bit a dot, black = Qt::color1
    QList<Kick> kicks;
    QByteArray unknown;
    QString unterminatedText; // text after the last line feed
};

EscPosDecoded decodeEscPos(const QByteArray& bytes);
