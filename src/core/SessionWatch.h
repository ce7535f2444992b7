#pragma once

#include <QObject>
#include <QString>

// Tells the windows that the shop server refused the session (HTTP 401 to a request
// that carried it): expired or revoked. Emitted from whichever thread made the request.
class SessionWatch : public QObject {
    Q_OBJECT
public:
    static SessionWatch* instance();
    void notifyRefused(const QString& secret) { emit refused(secret); }

signals:
    // `secret`: the refused session's secret (a newer login may have replaced it).
    void refused(const QString& secret);
};
