#pragma once

#include <QString>
#include <QtGlobal>

// The shop server's base address, ending in "/". A shop points the program at its
// server with the key "baseurl" in section "server" of the configuration file.
namespace ServerConfig {
inline const QString kDefaultBaseUrl = QStringLiteral("http://127.0.0.1:8080/");
QString baseUrl();
// Reads [server] baseurl from the configuration file; empty keeps the default.
void loadFromConfig(const QString& configPath);
void setBaseUrl(const QString& url);
// Bounded time of every request: connecting, and the whole transfer.
int connectTimeoutMs();
int totalTimeoutMs();
void setTimeouts(int connectMs, int totalMs);
// The short wait of a request the cashier waits for at the counter (a scan, the member
// step) and of the probe that watches an unreachable server: connecting and the whole
// transfer. A server that does not answer within it counts as unreachable.
int quickTimeoutMs();
void setQuickTimeoutMs(int ms);
// A reply larger than this is a failed request.
constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;
// The secret of the session the shop server opened at login; once set, every request
// carries it as "Authorization: Bearer <secret>". Empty: none (local mode, before login).
QString sessionSecret();
void setSessionSecret(const QString& secret);
// A CA certificate file for an https:// base URL ([server] cafile); empty: the system's.
QString caFile();
void setCaFile(const QString& file);
}
