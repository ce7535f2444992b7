#pragma once

#include <QString>

// The login poll against the shop server: every tick asks whether the QR code has been
// scanned ("pcIsLogin") and, once it has, fetches the account's rights ("pcGetAccess").
// It writes the session's user and rights; LoginMessages turns its outcomes into boxes.
class LoginPoll {
public:
    enum class Refusal {
        None,
        NoStatus, // the pcIsLogin reply carries no "status"
        NoRightsStatus, // the pcGetAccess reply carries no "status"
        RightsRefused, // pcGetAccess answered a status other than "200"
    };
    struct Outcome {
        bool accepted = false; // the scan was paired with an account: the window ends with OK
        Refusal refusal = Refusal::None;
    };

    static constexpr qint64 kTimeoutMs = 30000;

    // startTickMs: Clock::tickMs() when the login window was created.
    explicit LoginPoll(qint64 startTickMs);

    // One tick's requests. A right that is not a whole number raises ConversionError;
    // the rights before it have then already been set.
    Outcome requests(const QString& token);

    // True once, at the first check more than kTimeoutMs after the start.
    bool checkTimeout(qint64 nowTickMs);
    bool timedOut() const { return m_timedOut; }

private:
    double m_startTick;
    bool m_timedOut = false;
};
