/*
 * Parses the bytes sent to a receipt printer into an EscPosDecoded by scanning left to right: a
 * recognised command prefix is consumed along with its fixed argument bytes, a raster command
 * along with its header and bitmap, a line feed closes the pending text, and every other byte
 * joins the text. Each finished line is converted from GB18030 through iconv. The tall flag holds
 * across lines until the next size command and is recorded per line.
 */
#include "EscPosDecoder.h"

#include <iconv.h>

namespace {
QString gb18030ToString(const QByteArray& in)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    QByteArray source = in;
    // GB18030 input takes at least one byte per character and UTF-8 at most four, so four bytes
    // per input byte always leave room; on a conversion error the whole input is shown as hex
    // instead.
    QByteArray out(in.size() * 4 + 4, '\0');
    char* inPtr = source.data();
    size_t inLeft = static_cast<size_t>(source.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return QStringLiteral("<not GB18030: %1>").arg(QString::fromLatin1(in.toHex()));
    // outLeft counts unused room, so with a 12-byte buffer and 9 left, 3 bytes are kept.
    out.truncate(out.size() - static_cast<int>(outLeft));
    return QString::fromUtf8(out);
}
} // namespace

EscPosDecoded decodeEscPos(const QByteArray& b)
{
    EscPosDecoded d;
    QByteArray text;
    bool tall = false;
    // Past the end at returns -1, which matches no command byte, so a prefix cut off at the end of
    // b is never taken as a command.
    auto at = [&](qsizetype i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : -1; };
    qsizetype i = 0;
    while (i < b.size()) {
        const int c = at(i);
        const int c1 = at(i + 1);
        if (c == 0x1b && c1 == '@') {
            d.commands << QStringLiteral("init");
            i += 2;
        } else if (c == 0x1c && c1 == '&') {
            d.commands << QStringLiteral("chinese");
            i += 2;
        } else if (c == 0x1b && c1 == '3' && i + 2 < b.size()) {
            d.commands << QStringLiteral("spacing %1").arg(at(i + 2));
            i += 3;
        } else if (c == 0x1b && c1 == 'E' && i + 2 < b.size()) {
            d.commands << (at(i + 2) & 1 ? QStringLiteral("bold on") : QStringLiteral("bold off"));
            i += 3;
        } else if (c == 0x1d && c1 == '!' && i + 2 < b.size()) {
            // Any nonzero low nibble counts as tall: 0x01 gives tall on, 0x10 tall off.
            tall = (at(i + 2) & 0x0f) != 0;
            d.commands << (tall ? QStringLiteral("tall on") : QStringLiteral("tall off"));
            i += 3;
        } else if (c == 0x1b && c1 == 'p' && i + 4 < b.size()) {
            d.commands << QStringLiteral("kick");
            // The on and off bytes are doubled into milliseconds, so an argument of 50 gives 100.
            d.kicks.push_back({ at(i + 2), at(i + 3) * 2, at(i + 4) * 2 });
            i += 5;
        } else if (c == 0x1d && c1 == 'V' && i + 2 < b.size()) {
            d.commands << QStringLiteral("cut");
            // A mode byte of 65 or more is followed by one more byte: 1d 56 42 n consumes four
            // bytes, 1d 56 00 only three.
            i += at(i + 2) >= 65 ? 4 : 3;
        } else if (c == 0x1d && c1 == 'v' && at(i + 2) == '0' && i + 7 < b.size()) {
            // Width in bytes and height in dots are both little-endian: width bytes 30 00 give 48
            // bytes, that is 384 dots across.
            const int rowBytes = at(i + 4) | (at(i + 5) << 8);
            const int rows = at(i + 6) | (at(i + 7) << 8);
            i += 8;
            QImage image(rowBytes * 8, rows, QImage::Format_Mono);
            image.fill(Qt::color0);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < rowBytes * 8; ++x)
                    if (at(i + y * rowBytes + x / 8) & (0x80 >> (x % 8)))
                        image.setPixel(x, y, Qt::color1);
            i += static_cast<qsizetype>(rowBytes) * rows;
            d.images << image;
            d.commands << QStringLiteral("image");
        } else if (c == 0x1b || c == 0x1d || c == 0x1c || c == 0x10) {
            // Any other prefix byte is logged with the byte after it, and scanning resumes two
            // bytes on.
            d.unknown.append(b.mid(i, 2));
            i += 2;
        } else if (c == '\n') {
            d.lines << gb18030ToString(text);
            d.tallLines << tall;
            d.commands << QStringLiteral("line");
            text.clear();
            ++i;
        } else {
            text.append(b[i]);
            ++i;
        }
    }
    // Text after the last line feed is kept apart, so an unterminated line is not reported as a
    // printed line.
    d.unterminatedText = gb18030ToString(text);
    return d;
}
