// What the owner does with a sale a till kept after the server refused it.
#include "Endpoints.h"

namespace shopendpoints {

namespace {
    constexpr size_t kMaxNoteCharacters = 200;

    // pcOutboxAudit: the owner sent a refused sale again ("resend") or marked it handled
    // ("handled", with a note); the audit keeps who, when, the sale id and the note. An
    // Idempotency-Key makes a repeat after a lost reply recorded once.
    void auditKeptSale(Context& c)
    {
        const Account acc = c.account(Admin);
        const std::string saleId = c.need("sale_id");
        if (!idempotency::validKey(saleId))
            refuse("400", "销售编号无效");
        const std::string action = c.need("action");
        if (action != "resend" && action != "handled")
            refuse("400", "参数错误: action");
        const std::string note(shoptext::trimmed(c.optional("note", kMaxNoteCharacters).value_or("")));
        if (action == "handled" && note.empty())
            refuse("400", "请填写处理说明");
        const auto write = c.keyedWrite("pcOutboxAudit", "sale_id=" + saleId + "\naction=" + action + "\nnote=" + note);
        auto& db = c.db();
        DbTransaction tx(db);
        if (c.answeredBefore(db, acc, write))
            return;
        audit::keptSaleAction(db, c.now, acc.phone, action == "resend", saleId, note);
        c.ok("已记录");
        c.keepAnswer(db, acc, write);
        tx.commit();
    }
} // namespace

void registerOutboxEndpoints(EndpointTable& e)
{
    e["pcOutboxAudit"] = auditKeptSale;
}

} // namespace shopendpoints
