#pragma once

#include "stock/LabelTemplate.h"

#include <functional>
#include <optional>

// The window's one report object: cleared, loaded from a template file, then prepared
// (every object passes the before-print filling once) for printing or preview.
class LabelReport {
public:
    void clear();
    // A missing file leaves the report empty and is remembered in missingFile(); a file
    // that is not a template raises TallyoError.
    bool loadFromFile(const QString& path);

    bool isEmpty() const { return !m_template.has_value(); }
    const QString& missingFile() const { return m_missingFile; }
    const std::optional<LabelTemplate>& labelTemplate() const { return m_template; }

    using BeforePrint = std::function<void(LabelObject&)>;
    // The page to output: the template with each object passed to beforePrint just
    // before it is output. Nothing for an empty report.
    std::optional<LabelTemplate> prepare(const BeforePrint& beforePrint) const;

private:
    std::optional<LabelTemplate> m_template;
    QString m_missingFile;
};
