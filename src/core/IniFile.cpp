/*
 * Reads and rewrites a line-based INI file without caching anything between calls, so each read
 * sees what the last write put on disk. loadLines turns the whole file into lines: UTF-8,
 * byte-order mark dropped, CRLF folded to LF. read scans those lines for the key inside a matching
 * section, and write replaces or inserts one entry line and saves every line back through
 * QSaveFile. Section and key names compare case-insensitively.
 */
#include "core/IniFile.h"

#include "core/Errors.h"

#include <QFile>
#include <QSaveFile>

namespace {

// The trimmed line must start with '[' and end with ']'; the name between them is trimmed too, so
// " [ Shop ] " gives "Shop" and "[]" gives an empty name.
bool isSectionLine(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// Splits "key=value": the key is trimmed, the value is everything after the first '='.
bool splitKey(const QString& line, QString* key, QString* value)
{
    // A line with no '=', or with only blanks before it, is not an entry; the value keeps its
    // leading blanks, so "k= a" gives " a".
    const int eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1);
    return !key->isEmpty();
}

// Values are stored on one line; a line break inside a value would split the entry.
QString oneLine(QString value)
{
    // CRLF goes first so that a Windows line break becomes one space, not two.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QStringList IniFile::loadLines() const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // The empty piece after a final newline is dropped, so a rewrite adds no blank line each time;
    // a missing or unreadable file gives no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString IniFile::read(const QString& section, const QString& key) const
{
    QString current;
    bool inSection = false;
    // inSection is set again at every header, so a key is also found in a later section of the
    // same name, and the first match in file order wins.
    for (const QString& line : loadLines()) {
        QString name;
        if (isSectionLine(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k, v;
        if (inSection && splitKey(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return QString();
}

void IniFile::write(const QString& section, const QString& key, const QString& value)
{
    QStringList lines = loadLines();
    const QString entry = key + u'=' + oneLine(value);
    int sectionStart = -1;
    // Only non-blank lines move sectionEnd, so a new key lands after the section's last entry and
    // before the blank line that separates it from the next header: for "[a]", "x=1", "", "[b]",
    // sectionEnd ends at 2.
    int sectionEnd = -1; // one past the last entry line of the section
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (isSectionLine(lines[i], &name)) {
            // The scan stops at the first header after the matching section, so write only changes
            // the first section of that name.
            if (sectionStart >= 0)
                break;
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionStart = i;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        QString k, v;
        if (splitKey(lines[i], &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            done = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (sectionStart < 0) {
            // A missing section is appended at the end, after one blank line unless the file is
            // empty or already ends with a blank line.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << u'[' + section + u']' << entry;
        } else {
            lines.insert(sectionEnd, entry);
        }
    }

    // QSaveFile writes a temporary file and replaces the real one only on commit, so a failed
    // write leaves the old file whole.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        throw TallyoError(QStringLiteral("无法写入配置文件 %1: %2").arg(m_path, f.errorString()));
    f.write((lines.join(QStringLiteral("\n")) + u'\n').toUtf8());
    if (!f.commit())
        throw TallyoError(QStringLiteral("无法写入配置文件 %1: %2").arg(m_path, f.errorString()));
}
