/*
 * Reads the till's id from a file beside the database, or makes a new UUID and saves it there
 * through QSaveFile.
 */
#include "shift/TillId.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

QString TillId::forDatabase(const QString& databaseFile)
{
    const QString path = QFileInfo(databaseFile).absoluteDir().filePath(QStringLiteral("till-id"));
    QFile in(path);
    // A file that cannot be opened, or that holds only whitespace, counts as missing, and a new id
    // replaces it.
    if (in.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(in.readAll()).trimmed();
        if (!id.isEmpty())
            return id;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(id.toLatin1() + '\n') < 0 || !out.commit())
        throw TallyoError(QStringLiteral("收银台编号无法保存: %1").arg(path));
    return id;
}
