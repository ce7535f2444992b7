#pragma once

#include "Database.h"
#include "Schema.h"

#include <cstdint>
#include <string>
#include <vector>

const SubjectSchema& auditSchema();

// Who changed what: goods and prices, stock-ins, members, points, accounts, sessions,
// sales delivered under another account's session. Never PINs or secrets.
namespace audit {
// The account of changes made on the server's own command line.
constexpr const char* kConsole = "console";
// The action of an account's removal: it tells a removed account from a phone that never
// was one, and has an index of its own.
constexpr const char* kAccountRemoved = "account removed";

struct Entry {
    std::int64_t atMs = 0;
    std::string account;
    std::string action;
    std::string subject;
    std::string details;
};
// Joins the caller's transaction, so a change and its entry are kept together.
void record(Db& db, std::int64_t atMs, const std::string& account, const std::string& action,
    const std::string& subject, const std::string& details = {});
std::vector<Entry> since(Db& db, std::int64_t sinceMs);

// What the owner did with a sale a till kept after the server refused it: sent it again
// (with its sale id) or marked it handled, with the owner's note. The subject is the
// sale id; joins the caller's transaction.
constexpr const char* kKeptSaleResent = "kept sale sent again";
constexpr const char* kKeptSaleHandled = "kept sale marked handled";
void keptSaleAction(Db& db, std::int64_t atMs, const std::string& account, bool resent, const std::string& saleId,
    const std::string& note);
}
