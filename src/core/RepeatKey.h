#pragma once

#include "core/HttpGet.h"

#include <QString>
#include <QUuid>

// The Idempotency-Key of a write the till may send again after its reply was lost: the
// same request sent again before an answer came goes with the same key, so that the
// server sees the repeat and answers as it did; another request, or one after an answer,
// is a write of its own with a new key.
class RepeatKey {
public:
    // The key for `request` (the text that makes the write: the same text, the same write).
    const QString& keyFor(const QString& request)
    {
        if (request != m_request || m_key.isEmpty()) {
            m_request = request;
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
    QString m_key;
};
