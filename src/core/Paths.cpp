/*
 * Works out where the program reads and writes, depending on whether a labels folder sits in the
 * shipped directory beside the executable's folder. installed() is checked afresh on every call,
 * so the data, config, browser-module and profile paths all follow it. appDir() can be replaced
 * with setAppDirOverride(), which moves every derived path with it. prepareDataDir() creates the
 * installed data directory and seeds it with the label templates.
 */
#include "core/Paths.h"

#include "core/Convert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Empty means no override, so appDir() falls back to the executable's directory.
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

QString Paths::shippedDir()
{
    // cleanPath folds the "..": an appDir of /opt/x/bin gives /opt/x/share/tallyo.
    return QDir::cleanPath(appDir() + QStringLiteral("/../share/tallyo"));
}

bool Paths::installed()
{
    return QFileInfo(shippedDir() + QStringLiteral("/labels")).isDir();
}

QString Paths::dataDir()
{
    if (!installed())
        return appDir() + QStringLiteral("/src");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tallyo");
}

QString Paths::configFile()
{
    if (installed())
        return dataDir() + QStringLiteral("/cofing.ini");
    return currentDir() + QStringLiteral("/src/cofing.ini");
}

QString Paths::databaseFile()
{
    return dataDir() + QStringLiteral("/sql.mdb");
}

QString Paths::labelTemplate(const QString& fileName)
{
    return dataDir() + QStringLiteral("/") + fileName;
}

QString Paths::webEngineModule()
{
    if (installed())
        return QDir::cleanPath(appDir() + QStringLiteral("/../" TALLYO_INSTALLED_MODULE_DIR "/tallyo_webengine"));
    return appDir() + QStringLiteral("/tallyo_webengine");
}

QString Paths::webEngineProfileDir()
{
    if (!installed())
        return QString();
    return dataDir() + QStringLiteral("/webengine");
}

void Paths::prepareDataDir()
{
    if (!installed())
        return;
    const QString data = dataDir();
    if (!QDir().mkpath(data))
        throw TallyoError(QStringLiteral("无法创建文件夹 %1").arg(data));
    const QDir shipped(shippedDir() + QStringLiteral("/labels"));
    // Only regular *.fr3 files are copied; subfolders and other files are ignored.
    for (const QString& name : shipped.entryList({ QStringLiteral("*.fr3") }, QDir::Files)) {
        const QString target = data + QStringLiteral("/") + name;
        if (QFileInfo::exists(target))
            continue;
        QFile source(shipped.filePath(name));
        // A failed copy throws and leaves the earlier templates in place; the next run copies only
        // the rest, since those already exist.
        if (!source.copy(target))
            throw TallyoError(QStringLiteral("无法创建文件 %1: %2").arg(target, source.errorString()));
        // The shipped file is read-only for everyone; the owner edits the copy.
        QFile::setPermissions(
            target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
}
