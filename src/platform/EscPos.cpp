/*
 * Builds ESC/POS command byte strings and converts text between Qt strings and GB18030 through
 * iconv. Each command function returns a new QByteArray that callers join in the order the printer
 * should act on them. Text lines go through toGb18030. Pictures are flattened onto white and
 * packed into a GS v 0 raster with one bit per dot.
 */
#include "platform/EscPos.h"

#include <QPainter>

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr char ESC = 0x1b;
constexpr char GS = 0x1d;
constexpr char FS = 0x1c;

// Each int is cut to its low byte, so only values 0 to 255 come through unchanged.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// iconv in one go; `fallback` replaces an input sequence the target cannot carry.
QByteArray convert(const char* to, const char* from, const QByteArray& input, const QByteArray& fallback, int unitSize)
{
    iconv_t cd = iconv_open(to, from);
    // When iconv_open fails the result is an empty array, not the input unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QByteArray();
    QByteArray out;
    QByteArray in = input;
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char buffer[1024];
    // Converts through a 1 KB buffer. E2BIG only means the buffer filled, so the loop keeps what
    // was written and goes on.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<int>(sizeof buffer - outLeft));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: skip one unit of the input and put the fallback in.
            out.append(fallback);
            // Skips one unit: 4 bytes for UTF-32 input, so a whole character is dropped, and 1
            // byte for GB18030 input, so conversion resumes at the next byte.
            const size_t skip = std::min(inLeft, static_cast<size_t>(unitSize));
            inPtr += skip;
            inLeft -= skip;
        }
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // The call with null input flushes any shift-state reset sequence into the output.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<int>(sizeof buffer - outLeft));
    iconv_close(cd);
    return out;
}
} // namespace

QByteArray EscPos::toGb18030(const QString& text)
{
    // UTF-32 in, so an unconvertible character is skipped whole.
    QByteArray utf32;
    // toUcs4 joins surrogate pairs, so each character becomes one little-endian 4-byte unit:
    // U+4E2D gives 2D 4E 00 00.
    for (char32_t c : text.toUcs4())
        for (int shift : { 0, 8, 16, 24 })
            utf32.append(static_cast<char>((c >> shift) & 0xff));
    return convert("GB18030", "UTF-32LE", utf32, "?", 4);
}

QString EscPos::fromGb18030(const QByteArray& bytes)
{
    return QString::fromUtf8(convert("UTF-8", "GB18030", bytes, "\xef\xbf\xbd", 1));
}

int EscPos::cells(const QString& text)
{
    int n = 0;
    for (char32_t c : text.toUcs4())
        n += c < 0x80 ? 1 : 2;
    return n;
}

QByteArray EscPos::initialise()
{
    return bytes({ ESC, '@', FS, '&' });
}

QByteArray EscPos::lineSpacing(int dots)
{
    // The clamp keeps n within one byte: 300 becomes 255 and -4 becomes 0.
    return bytes({ ESC, '3', std::clamp(dots, 0, 255) });
}

QByteArray EscPos::doubleHeight(bool on)
{
    return bytes({ GS, '!', on ? 0x01 : 0x00 });
}

QByteArray EscPos::bold(bool on)
{
    return bytes({ ESC, 'E', on ? 1 : 0 });
}

QByteArray EscPos::line(const QString& text)
{
    return toGb18030(text) + '\n';
}

QByteArray EscPos::raster(const QImage& picture, int widthDots, int heightDots)
{
    if (picture.isNull() || widthDots <= 0 || heightDots <= 0)
        return QByteArray();
    QImage canvas(widthDots, heightDots, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The painter lives in its own scope so it has finished before the scan lines are read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(canvas.rect(), picture);
    }
    // Each row packs 8 dots per byte, leftmost dot in the top bit. A width of 300 dots gives (300
    // + 7) / 8 = 38 bytes, and the 4 spare bits stay 0, which is white.
    const int rowBytes = (widthDots + 7) / 8;
    // After mode 0 come the width in bytes and the height in dots, each as a low byte then a high
    // byte.
    QByteArray out = bytes({ GS, 'v', '0', 0, rowBytes & 0xff, rowBytes >> 8, heightDots & 0xff, heightDots >> 8 });
    for (int y = 0; y < heightDots; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int byte = 0; byte < rowBytes; ++byte) {
            unsigned char bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = byte * 8 + bit;
                // A grey level below 128 prints black. Transparency was already flattened when the
                // picture was drawn onto the white canvas.
                if (x < widthDots && qGray(row[x]) < 128)
                    bits |= 0x80 >> bit;
            }
            out.append(static_cast<char>(bits));
        }
    }
    return out;
}

QByteArray EscPos::cut()
{
    return bytes({ GS, 'V', 66, 0 });
}

QByteArray EscPos::drawerKick()
{
    return bytes({ ESC, 'p', 0, 25, 250 });
}
