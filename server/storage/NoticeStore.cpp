/*
 * Each notice is a new row, written in its own transaction; latest() takes the one with the
 * highest id.
 */
#include "NoticeStore.h"

namespace notices {

void set(Db& db, const std::string& text, std::int64_t nowMs)
{
    DbTransaction tx(db);
    db.prepare("INSERT INTO notices(text, at_ms) VALUES(?, ?)").bind(1, text).bind(2, nowMs).run();
    tx.commit();
}

std::optional<std::string> latest(Db& db)
{
    auto q = db.prepare("SELECT text FROM notices ORDER BY id DESC LIMIT 1");
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

}
