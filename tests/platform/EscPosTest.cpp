/*
 * Checks the ESC/POS command builders and GB18030 encoding against fixed byte sequences, and the
 * cell count given to text. It also checks raster images by decoding them back with decodeEscPos,
 * and the parsing of printer keys into PrinterAddress. The raster test renders a known picture and
 * compares each decoded dot with the source pixel it maps to, skipping only the narrow band where
 * scaling may blend. The address test checks a parsed key's fields only once its kind matches, so
 * one wrong kind yields one failure.
 */
#include "EscPosDecoder.h"

#include "platform/EscPos.h"
#include "platform/PrinterAddress.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {
// Lets expected bytes be written as hex text.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}
} // namespace

// Byte sequences as printer manuals and the GB18030 code tables give them.
TEST(EscPos, CommandsAndGb18030BytesAreThoseThePrinterExpects)
{
    struct Case {
        const char* name;
        QByteArray actual, expected;
    };
    const Case cases[] = {
        { "ESC @, FS &", EscPos::initialise(), hex("1b401c26") },
        { "ESC 3 30", EscPos::lineSpacing(30), hex("1b331e") },
        { "GS ! tall", EscPos::doubleHeight(true), hex("1d2101") },
        { "GS ! normal", EscPos::doubleHeight(false), hex("1d2100") },
        { "ESC E 1", EscPos::bold(true), hex("1b4501") },
        { "GS V 66 0", EscPos::cut(), hex("1d564200") },
        { "ESC p 0 25 250", EscPos::drawerKick(), hex("1b700019fa") },
        { "ASCII", EscPos::toGb18030(QStringLiteral("A1 -*:")), QByteArray("A1 -*:") },
        { "欢迎光临", EscPos::toGb18030(QStringLiteral("欢迎光临")), hex("bbb6d3adb9e2c1d9") },
        { "元 and the ellipsis", EscPos::toGb18030(QStringLiteral("元…")), hex("d4aaa1ad") },
        { "beyond the BMP (4 bytes)", EscPos::toGb18030(QString::fromUcs4(U"\U00020000")), hex("95328236") },
        { "line feed", EscPos::line(QStringLiteral("件")), hex("bcfe0a") },
    };
    // Both sides are compared as space-separated hex, so a failure prints the differing bytes
    // readably.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual.toHex(' '), c.expected.toHex(' ')) << c.name;
    // Chinese text, ASCII punctuation and digits must come back unchanged from encoding and then
    // decoding.
    EXPECT_EQ(EscPos::fromGb18030(EscPos::toGb18030(QStringLiteral("会员价总金额:25.5元"))),
        QStringLiteral("会员价总金额:25.5元"));
}

TEST(EscPos, CellsCountChineseTwiceAndLatinOnce)
{
    // Example: the case of nine counts 4 for its first two Chinese characters, 1 each for the
    // colon and the two ASCII brackets, and 2 for the Chinese one inside. The ellipsis counts two,
    // and the character beyond the BMP counts two although it is one character in two UTF-16
    // units.
    const std::pair<QString, int> cases[] = {
        { QString(), 0 },
        { QStringLiteral("--------"), 8 },
        { QStringLiteral("商品"), 4 },
        { QStringLiteral("会员:(是)"), 9 },
        { QStringLiteral("可乐…"), 6 },
        { QString::fromUcs4(U"\U00020000a"), 3 },
    };
    for (const auto& [text, n] : cases)
        EXPECT_EQ(EscPos::cells(text), n) << text.toStdString();
}

TEST(EscPos, RasterImageKeepsTheDarkDotsWhereThePictureHasThem)
{
    // Left half black, right half white with a transparent square in it.
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.fillRect(0, 0, 32, 32, Qt::black);
        // Source mode writes the transparent pixels as they are; under the default SourceOver, a
        // transparent fill would leave the white untouched.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(40, 8, 8, 8, Qt::transparent);
    }
    // Unscaled, scaled up to a width that is no multiple of 8, and scaled down to an odd size.
    for (const QSize size : { QSize(64, 32), QSize(125, 120), QSize(13, 7) }) {
        SCOPED_TRACE(size.width());
        const QByteArray bytes = EscPos::raster(picture, size.width(), size.height());
        const EscPosDecoded d = decodeEscPos(bytes);
        ASSERT_EQ(d.images.size(), 1);
        EXPECT_TRUE(d.unknown.isEmpty());
        const QImage& image = d.images[0];
        // Rows are whole bytes of 8 dots, so the width rounds up: 125 gives 128 and 13 gives 16.
        EXPECT_EQ(image.width(), (size.width() + 7) / 8 * 8);
        EXPECT_EQ(image.height(), size.height());
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // In the decoded image, index 1 is a printed dot.
                const bool black = image.pixelIndex(x, y) == 1;
                // Dots past the picture's width pad the row and stay white; near the
                // edge between the halves scaling may blend.
                const double sx = (x + 0.5) * 64.0 / size.width();
                if (x >= size.width())
                    wrong += black;
                else if (sx < 30 || sx > 34)
                    wrong += black != (sx < 32);
            }
        EXPECT_EQ(wrong, 0);
    }
    // A null image yields no bytes at all, not an empty raster command.
    EXPECT_TRUE(EscPos::raster(QImage(), 100, 100).isEmpty());
}

TEST(PrinterAddressTest, ReadsEveryFormOfThePrinterKey)
{
    using K = PrinterAddress::Kind;
    struct Case {
        QString text;
        K kind;
        QString host;
        int port;
        QString pathOrQueue;
        QString display;
    };
    // Every kind but Network still reports the default port 9100. Blank text means the system
    // printer, surrounding spaces and a trailing slash are dropped, and a device path must be
    // absolute.
    const Case cases[] = {
        { QString(), K::System, {}, 9100, {}, QStringLiteral("默认打印机") },
        { QStringLiteral("   "), K::System, {}, 9100, {}, QStringLiteral("默认打印机") },
        { QStringLiteral("escpos://192.168.1.50:9100"), K::Network, QStringLiteral("192.168.1.50"), 9100, {},
            QStringLiteral("192.168.1.50:9100") },
        { QStringLiteral(" escpos://pos-printer.local:9101/ "), K::Network, QStringLiteral("pos-printer.local"), 9101,
            {}, QStringLiteral("pos-printer.local:9101") },
        { QStringLiteral("escpos://10.0.0.9"), K::Network, QStringLiteral("10.0.0.9"), 9100, {},
            QStringLiteral("10.0.0.9:9100") },
        { QStringLiteral("escpos://[fe80::1]:9100"), K::Network, QStringLiteral("fe80::1"), 9100, {},
            QStringLiteral("[fe80::1]:9100") },
        { QStringLiteral("escpos:/dev/usb/lp0"), K::Device, {}, 9100, QStringLiteral("/dev/usb/lp0"),
            QStringLiteral("/dev/usb/lp0") },
        { QStringLiteral("escpos-cups:POS58"), K::CupsQueue, {}, 9100, QStringLiteral("POS58"),
            QStringLiteral("CUPS 队列 POS58") },
        { QStringLiteral("escpos://host:0"), K::Invalid, {}, 9100, {}, {} },
        { QStringLiteral("escpos://host:70000"), K::Invalid, {}, 9100, {}, {} },
        { QStringLiteral("escpos://host:abc"), K::Invalid, {}, 9100, {}, {} },
        { QStringLiteral("escpos://:9100"), K::Invalid, {}, 9100, {}, {} },
        { QStringLiteral("escpos:dev/usb/lp0"), K::Invalid, {}, 9100, {}, {} },
        { QStringLiteral("escpos-cups:"), K::Invalid, {}, 9100, {}, {} },
        { QStringLiteral("HP_LaserJet"), K::Invalid, {}, 9100, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const PrinterAddress a = PrinterAddress::parse(c.text);
        EXPECT_EQ(a.kind, c.kind);
        // With the wrong kind the other fields mean nothing, so they are left unchecked.
        if (a.kind != c.kind)
            continue;
        // escPos() holds for the three direct kinds only.
        EXPECT_EQ(a.escPos(), c.kind != K::System && c.kind != K::Invalid);
        if (c.kind == K::Network) {
            EXPECT_EQ(a.host, c.host);
            EXPECT_EQ(a.port, c.port);
        }
        if (c.kind == K::Device) {
            EXPECT_EQ(a.path, c.pathOrQueue);
        }
        if (c.kind == K::CupsQueue) {
            EXPECT_EQ(a.queue, c.pathOrQueue);
        }
        if (c.kind != K::Invalid) {
            EXPECT_EQ(a.display(), c.display);
        }
    }
}
