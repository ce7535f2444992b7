/*
 * Saves and loads the label design as keys of the "barcode" configuration section through IniFile.
 * save always writes all eleven line keys, and load always returns exactly eleven lines.
 */
#include "stock/LabelDesign.h"

#include "core/IniFile.h"

namespace {
const QString kSection = QStringLiteral("barcode");
}

void LabelDesign::save(const QString& configPath) const
{
    IniFile ini(configPath);
    ini.write(kSection, QStringLiteral("Edit_title"), title);
    ini.write(kSection, QStringLiteral("Edit_lingshoujia"), retailPrice);
    ini.write(kSection, QStringLiteral("Edit_barcode"), barcode);
    for (int i = 0; i < kLineCount; ++i)
        ini.write(kSection, QStringLiteral("Edit%1").arg(i + 1), i < lines.size() ? lines[i] : QString());
}

LabelDesign LabelDesign::load(const QString& configPath)
{
    const IniFile ini(configPath);
    LabelDesign d;
    d.title = ini.read(kSection, QStringLiteral("Edit_title"));
    d.retailPrice = ini.read(kSection, QStringLiteral("Edit_lingshoujia"));
    for (int i = 0; i < kLineCount; ++i)
        d.lines << ini.read(kSection, QStringLiteral("Edit%1").arg(i + 1));
    return d;
}
