#pragma once

#include "core/Clock.h"
#include "core/HttpGet.h"

#include <QDate>
#include <QString>
#include <QUuid>

// The Idempotency-Key of a write the till may send again after its reply was lost: the
// same request sent again before an answer came goes with the same key, so that the
// server sees the repeat and answers as it did; another request, or one after an answer,
// is a write of its own with a new key. A key is kept for its own day only: the server
// keeps keys for weeks, and the same text on another day (tomorrow's clock-out, the next
// delivery of the same goods) is another write, not the repeat of one whose reply was lost.
class RepeatKey {
public:
    // The key for `request` (the text that makes the write: the same text, the same write).
    const QString& keyFor(const QString& request)
    {
        const QDate today = Clock::now().date();
        if (request != m_request || m_key.isEmpty() || today != m_day) {
            m_request = request;
            m_day = today;
            m_key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        return m_key;
    }
    // The same as the request's header.
    RequestHeaders headerFor(const QString& request)
    {
        return { { QByteArrayLiteral("Idempotency-Key"), keyFor(request).toLatin1() } };
    }
    // The server answered: the next request is a write of its own.
    void answered()
    {
        m_request.clear();
        m_key.clear();
    }

private:
    QString m_request;
    QDate m_day;
    QString m_key;
};
