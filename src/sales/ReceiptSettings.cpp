/*
 * Reads the Receipt section of the configuration file key by key, and writes single keys back. It
 * also loads the receipt's QR picture. When the picture cannot be used, it sets imgcheck to "0" in
 * the file so the problem surfaces once.
 */
#include "sales/ReceiptSettings.h"

#include "core/UDm.h"

#include <QFileInfo>
#include <QImageReader>

// Values are kept as raw text; the inline helpers in the header interpret them.
ReceiptSettings ReceiptSettings::load(const QString& configPath)
{
    ReceiptSettings s;
    s.title = ReadIniString(configPath, kSection, QStringLiteral("title"));
    s.tip = ReadIniString(configPath, kSection, QStringLiteral("tip"));
    s.imgcheck = ReadIniString(configPath, kSection, QStringLiteral("imgcheck"));
    s.imgpath = ReadIniString(configPath, kSection, QStringLiteral("imgpath"));
    s.printer = ReadIniString(configPath, kSection, QStringLiteral("printer"));
    s.paperwidth = ReadIniString(configPath, kSection, QStringLiteral("paperwidth"));
    s.cashdrawer = ReadIniString(configPath, kSection, QStringLiteral("cashdrawer"));
    return s;
}

void ReceiptSettings::write(const QString& configPath, const QString& key, const QString& value)
{
    WriteIniString(configPath, kSection, key, value);
}

ReceiptPicture ReceiptPicture::prepare(const QString& configPath)
{
    ReceiptPicture result;
    ReceiptSettings settings = ReceiptSettings::load(configPath);
    // The empty path is tested before picture(), so an empty path gives NoPath and rewrites
    // imgcheck even when the picture was already off.
    if (settings.imgpath.isEmpty()) {
        result.outcome = Outcome::NoPath;
        ReceiptSettings::write(configPath, QStringLiteral("imgcheck"), QStringLiteral("0"));
        return result;
    }
    // Picture switched off: the outcome stays Off and the image stays null.
    if (!settings.picture())
        return result;
    // The isFile test keeps directories and absent paths away from the reader. Either case ends as
    // a null image and Missing.
    result.image = QFileInfo(settings.imgpath).isFile() ? QImageReader(settings.imgpath).read() : QImage();
    if (result.image.isNull()) {
        result.outcome = Outcome::Missing;
        ReceiptSettings::write(configPath, QStringLiteral("imgcheck"), QStringLiteral("0"));
    } else {
        result.outcome = Outcome::Loaded;
    }
    return result;
}
