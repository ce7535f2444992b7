#include "sales/ReceiptSettings.h"

#include "core/UDm.h"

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
