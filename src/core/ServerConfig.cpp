/*
 * Keeps process-wide server settings in file-level variables. The text values sit behind one
 * mutex, so a reader never copies a string while it is being written; the integer timeouts are
 * atomics, read and set without the lock. loadFromConfig fills the base URL and the CA file from
 * the configuration file, and the other values are set through their setters.
 */
#include "core/ServerConfig.h"

#include "core/IniFile.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_configMutex;
QString g_baseUrl = ServerConfig::kDefaultBaseUrl;
// Defaults in milliseconds: 5 s to connect, 20 s for the whole transfer, 1.5 s for quick requests.
std::atomic<int> g_connectMs { 5000 };
std::atomic<int> g_totalMs { 20000 };
std::atomic<int> g_quickMs { 1500 };
QString g_secret;
QString g_caFile;
} // namespace

QString ServerConfig::baseUrl()
{
    std::lock_guard lock(g_configMutex);
    return g_baseUrl;
}

void ServerConfig::setBaseUrl(const QString& url)
{
    std::lock_guard lock(g_configMutex);
    g_baseUrl = url.endsWith(u'/') ? url : url + u'/';
}

void ServerConfig::loadFromConfig(const QString& configPath)
{
    const IniFile ini(configPath);
    const QString url = ini.read(QStringLiteral("server"), QStringLiteral("baseurl")).trimmed();
    // A blank or missing key falls back to the default rather than leaving the URL "/".
    setBaseUrl(url.isEmpty() ? kDefaultBaseUrl : url);
    setCaFile(ini.read(QStringLiteral("server"), QStringLiteral("cafile")).trimmed());
}

QString ServerConfig::sessionSecret()
{
    std::lock_guard lock(g_configMutex);
    return g_secret;
}

void ServerConfig::setSessionSecret(const QString& secret)
{
    std::lock_guard lock(g_configMutex);
    g_secret = secret;
}

QString ServerConfig::caFile()
{
    std::lock_guard lock(g_configMutex);
    return g_caFile;
}

void ServerConfig::setCaFile(const QString& file)
{
    std::lock_guard lock(g_configMutex);
    g_caFile = file;
}

int ServerConfig::connectTimeoutMs()
{
    return g_connectMs;
}

int ServerConfig::totalTimeoutMs()
{
    return g_totalMs;
}

void ServerConfig::setTimeouts(int connectMs, int totalMs)
{
    // The two values are stored one after the other, so a reader between the stores can see the
    // new connect time with the old total.
    g_connectMs = connectMs;
    g_totalMs = totalMs;
}

int ServerConfig::quickTimeoutMs()
{
    return g_quickMs;
}

void ServerConfig::setQuickTimeoutMs(int ms)
{
    g_quickMs = ms;
}
