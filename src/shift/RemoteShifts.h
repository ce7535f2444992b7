#pragma once

#include "core/HttpGet.h"
#include "core/ReplyEnvelope.h"
#include "shift/ShiftService.h"

#include <QString>

class Database;
class OutboxWorker;

// Account mode: the till's shifts on the shop server, every request naming this till
// (X-Till-Id). The open shift and its figures ("pcShiftCurrent") and the opening
// ("pcShiftOpen") are asked at once; a request without an answer or refused raises
// ShiftRequestFailed and changes nothing. Cash put in or taken out and drawer openings
// ("pcShiftMove") go through the outbox under a key of their own, so that one made while
// the server is out is kept on the till and recorded once when it is back. The close
// ("pcShiftClose") is sent only once the outbox holds nothing still to upload, so that
// the server's figures are the drawer's; its key is made from the till, the account, the
// shift and the count, so a close asked again after a lost answer gets the first answer.
class RemoteShifts : public ShiftService {
public:
    // `worker` may be null: a cash move then waits in the outbox for the next start of one.
    RemoteShifts(QString user, QString till, Database& db, OutboxWorker* worker);

    std::optional<Shift> openShift() override;
    Amount lastLeftCash() override;
    Shift open(Amount openingFloat) override;
    ShiftOutcome moveCash(bool in, Amount amount, const QString& reason) override;
    ShiftOutcome drawerOpened() override;
    ShiftClosed close(qint64 number, const ShiftCount& count) override;

    // A shift object of the server's answers.
    static Shift shiftFromReply(const nlohmann::json& object);
    // The request of a cash move: kind "in", "out" or "drawer".
    static QString moveRequest(const QString& user, const QString& kind, Amount amount, const QString& reason);
    // One request (a GET, or the POST of its query) and the server's envelope; without
    // one, ShiftRequestFailed: NoAnswer when the server did not answer (or failed, or
    // the session is to be renewed), Refused with its word for any other HTTP status (a
    // server that has no such request answers 404).
    static ReplyEnvelope ask(const QString& request, const RequestHeaders& headers, bool post);
    // The envelope's `data` when its status is "200"; otherwise ShiftRequestFailed
    // (Refused, the server's word).
    static nlohmann::json dataOf(const ReplyEnvelope& reply);
    // The Idempotency-Key of a close: 32 hex digits.
    static QString closeKey(const QString& till, const QString& user, qint64 number, const ShiftCount& count);

private:
    ShiftOutcome move(const QString& kind, Amount amount, const QString& reason, bool wait);

    QString m_user;
    QString m_till;
    Database& m_db;
    OutboxWorker* m_worker;
    // The cash left at the till's last close, as the last "pcShiftCurrent" told it.
    std::optional<Amount> m_lastLeft;
};
