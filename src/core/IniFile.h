#pragma once

#include <QString>
#include <QStringList>

// A small INI reader/writer that keeps values verbatim (commas, '=', quotes, leading
// blanks, Chinese) and leaves every other line of the file as it was.
class IniFile {
public:
    explicit IniFile(QString path);

    // Empty text for a missing file, section or key.
    QString read(const QString& section, const QString& key) const;
    // Writes at once: the file is on disk when the call returns. Raises TallyoError when
    // the file cannot be written.
    void write(const QString& section, const QString& key, const QString& value);

private:
    QStringList loadLines() const;

    QString m_path;
};
