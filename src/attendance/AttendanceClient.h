#pragma once

#include "core/RepeatKey.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One day of a staff member's attendance, as the server writes it.
struct AttendanceRecord {
    QString date;
    QString loginTime; // login_time
    QString loginOutTime; // login_out_time
    bool operator==(const AttendanceRecord&) const = default;
};

// The outcome of an attendance request, as the window reports it.
enum class AttendanceOutcome {
    Done, // clocked in ("200" or "401"), clocked out, records or staff found
    NoReply, // the request failed
    MissingWord, // the reply lacks its required word: a failed query
    Failed, // any other status
    NoRecords, // staff list: "401"
    Empty, // a "200" reply whose array is missing or without entries
    MissingPhone, // the staff member's phone to query is empty: nothing is sent
};

// The attendance requests of the shop server. Every request carries the session user
// as "phone", also in local mode (then the local user marker).
class AttendanceClient {
public:
    enum class Reply {
        Empty, // the request failed
        MissingWord, // the reply lacks "status" (or "is_sign" for the clock-in state)
        Decoded, // a JSON object; a reply that is not one raises the decoding error
    };
    struct ClockState {
        Reply reply = Reply::Empty;
        AttendanceOutcome outcome = AttendanceOutcome::NoReply;
        bool signedIn = false; // is_sign "1"
    };
    struct Status {
        Reply reply = Reply::Empty;
        AttendanceOutcome outcome = AttendanceOutcome::NoReply;
        QString status;
    };
    struct Records {
        Reply reply = Reply::Empty;
        AttendanceOutcome outcome = AttendanceOutcome::NoReply;
        QString status;
        QList<AttendanceRecord> records;
    };
    struct Staff {
        Reply reply = Reply::Empty;
        AttendanceOutcome outcome = AttendanceOutcome::NoReply;
        QString status;
        QStringList phones;
    };

    explicit AttendanceClient(QString user);

    ClockState clockState(); // "pcSaleClick"
    Status clockIn(); // "pcGoClick"
    // "pcLoginOut", with an Idempotency-Key: one that got no reply keeps its key, and the
    // next clock-out sends it again with it, so that the server answers as it did ("下班打卡
    // 成功") when it took the first, instead of refusing a second clock-out of the day.
    Status clockOut();
    // "pcQueryLog"; with a staff phone, that member's records ("queryphone").
    Records records(const std::optional<QString>& staffPhone = std::nullopt);
    Staff staff(); // "pcGetSalePhone"

private:
    QString m_user;
    RepeatKey m_openClockOut; // the key of a clock-out, kept while it gets no reply
};
