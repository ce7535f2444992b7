#pragma once

#include "core/uGetDataThread.h"

#include <QString>

// The login poll against the shop server: every tick asks whether the QR code has been
// scanned ("pcIsLogin") and, once it has, fetches the account's rights ("pcGetAccess").
// It writes the session's user, rights and secret only when the tick ends the login
// with OK; LoginMessages turns its outcomes into boxes and the window's status line.
class LoginPoll {
public:
    enum class Refusal {
        None,
        NoStatus, // the pcIsLogin reply carries no "status"
        NoRightsStatus, // the pcGetAccess reply carries no "status"
        RightsRefused, // pcGetAccess answered a status other than "200"
    };
    // What the poll last met, for the line under the QR code.
    enum class Line {
        Connecting, // no answer yet
        Waiting, // the server answers: the code waits for its scan
        Unreachable, // no connection to the server (refused, unknown host, time-out)
        Untrusted, // the server's TLS certificate is not trusted
        // Something answers at the address with an HTTP status that is no answer of the
        // shop server's (4xx, 3xx): another web service, a wrong port or path.
        NotShopServer,
        // The server (or a proxy before it) answers 5xx: it fails for now.
        ServerFailing,
        Expired, // the server says the code has expired or was used
    };
    struct Outcome {
        bool accepted = false; // the scan was paired with an account: the window ends with OK
        Refusal refusal = Refusal::None;
        // The code was scanned by another account than the one required: nothing was taken.
        bool otherAccount = false;
    };

    static constexpr qint64 kTimeoutMs = 30000;

    // startTickMs: Clock::tickMs() when the login window was created. Makes the till key.
    explicit LoginPoll(qint64 startTickMs);

    // Only a scan by this account logs in (a login again after the server ended the
    // session); empty: any account.
    void requireAccount(const QString& phone) { m_requiredAccount = phone; }

    // The code's first poll, sent before the code is shown: the server binds the code to
    // the first till key it is polled with, and only polls with that key ever receive its
    // session. Sent by the first tick only, the code would stand on screen unbound for three
    // seconds, and whoever read it off the screen (a camera) and polled first would hold
    // it. Nobody can have scanned the code yet, so the answer is not looked at; a server
    // that cannot be reached at once gets the code bound by the first tick.
    void holdCode(const QString& token);

    // One tick's requests. A reply that cannot be read (not JSON, a right that is not a
    // whole number) raises its error and leaves the session as it was.
    Outcome requests(const QString& token);

    // The secret this poll sends as "X-Till-Key" with every pcIsLogin: 128 bits from the
    // operating system's random source, 32 lower-case hex digits. The server hands the
    // token's session only to the poll that carries the key the token was first polled with.
    const QString& tillKey() const { return m_tillKey; }
    Line line() const { return m_line; }
    // The HTTP status of the last answer (0: none), what NotShopServer and ServerFailing name.
    long httpStatus() const { return m_httpStatus; }

    // True once, at the first check more than kTimeoutMs after the start.
    bool checkTimeout(qint64 nowTickMs);
    bool timedOut() const { return m_timedOut; }

    // "host:port" of a base URL, the port given or the scheme's own.
    static QString serverAddress(const QString& baseUrl);

private:
    // One pcIsLogin of the code, with the till key.
    FetchedReply poll(const QString& token, RequestLimits limits = {}) const;

    double m_startTick;
    bool m_timedOut = false;
    QString m_tillKey;
    QString m_requiredAccount;
    Line m_line = Line::Connecting;
    long m_httpStatus = 0;
};
