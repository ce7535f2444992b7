#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString g_appDirOverride;
}

QString Paths::appDir()
{
    if (!g_appDirOverride.isEmpty())
        return g_appDirOverride;
    return QCoreApplication::applicationDirPath();
}

QString Paths::currentDir()
{
    return QDir::currentPath();
}

void Paths::setAppDirOverride(const QString& dir)
{
    g_appDirOverride = dir;
}

QString Paths::databaseFile()
{
    return appDir() + QStringLiteral("/src/sql.mdb");
}

QString Paths::labelTemplate(const QString& fileName)
{
    return appDir() + QStringLiteral("/src/") + fileName;
}
