/*
 * Holds at most one loaded template. loadFromFile always clears first. prepare fills a copy, so
 * the stored template stays unfilled and each output is filled afresh.
 */
#include "stock/LabelReport.h"

#include <QFileInfo>

void LabelReport::clear()
{
    m_template.reset();
    m_missingFile.clear();
}

bool LabelReport::loadFromFile(const QString& path)
{
    clear();
    // Only a path that does not exist is recorded; a bad file throws from fromFile and leaves the
    // report cleared.
    if (!QFileInfo::exists(path)) {
        m_missingFile = path;
        return false;
    }
    m_template = LabelTemplate::fromFile(path);
    return true;
}

std::optional<LabelTemplate> LabelReport::prepare(const BeforePrint& beforePrint) const
{
    if (!m_template)
        return std::nullopt;
    LabelTemplate page = *m_template;
    if (beforePrint)
        for (LabelObject& o : page.objects())
            beforePrint(o);
    return page;
}
