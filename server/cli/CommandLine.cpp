#include "CommandLine.h"

#include "AccountCommands.h"
#include "GoodsCommands.h"
#include "DatabaseCommands.h"
#include "DatabaseOwner.h"
#include "Postgres.h"
#include "SalesCommands.h"
#include "ServeCommand.h"
#include "SessionCommands.h"
#include "ShiftCommands.h"
#include "TallyoVersion.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace cli {

const char* const kUsage = R"(usage:
  tallyo-server --version
  tallyo-server --db DATABASE [--host HOST] [--port PORT] [--clock-outs-per-day N] [--payment-delay-ms MS]
                [--tls-cert PEM --tls-key PEM] [--log FILE] [--max-connections N]
                [--max-connections-per-address N] [--request-timeout-ms MS] [--idle-timeout-ms MS]
                [--trusted-proxy ADDRESS[,ADDRESS...]] [--max-till-priced YUAN]
      serve the shop (default 0.0.0.0:8080); prints "listening on http://HOST:PORT/"
      (https with --tls-cert and --tls-key). One log line per request goes to --log FILE
      (appended) or to stderr. Defaults: 64 connections, 8 per client address, 10000 ms
      for a whole request, 2000 ms for an open connection to send its next request.
      DATABASE (also for the commands below, written FILE there) is a SQLite file, made
      when missing, or a PostgreSQL database given as postgresql://USER:PASSWORD@HOST:PORT/NAME;
      several instances may serve one PostgreSQL database side by side. Behind load
      balancers, --trusted-proxy names their IP addresses: requests through them count
      for the client address in X-Forwarded-For, and their connections are not held to
      the per-address limit. A sale with more than --max-till-priced (default 2000) of
      no-code goods, priced at the till, needs the owner's (admin) session.
  tallyo-server --db FILE backup OUT [--force]
      a consistent copy of the database, also while the server runs and writes (SQLite;
      a PostgreSQL database is backed up with pg_dump). OUT is never the database or a
      file beside it that it uses; an existing OUT is replaced only with --force
  tallyo-server --db FILE restore COPY
      puts COPY (a backup) in place of the database, once checked whole; only while no
      server has the database open. The replaced database is kept beside it as
      FILE.before-restore-<UTC time>
  tallyo-server migrate --from FILE --to postgresql://...
      copies the SQLite shop FILE into a new, empty PostgreSQL database in one transaction
  tallyo-server make-certificate CERT KEY NAME...
      a new key and a self-signed certificate for the server's IP addresses or host names
      (NAME...), valid 10 years: give CERT to the tills to trust
  tallyo-server --db FILE account add PHONE [--pin PIN] [--admin 0|1] [--sell 0|1] [--purchase 0|1]
      add a staff account (PHONE: 11 digits; PIN: 4-12 digits, read from stdin when omitted)
  tallyo-server --db FILE account set PHONE [--pin PIN] [--admin 0|1] [--sell 0|1] [--purchase 0|1]
      a new PIN or changed rights end the account's sessions: its tills log in again
  tallyo-server --db FILE account remove PHONE
      the account can no longer log in and its sessions end; its sales and records stay
  tallyo-server --db FILE account unlock PHONE
      forgets the account's wrong PINs at every address (ends a PIN lock-out)
  tallyo-server --db FILE account list
  tallyo-server --db FILE goods remove CODE
      the goods leave the shop: no longer sold, and the tills drop them from their copy
  tallyo-server --db FILE notice TEXT
      the one-line notice shown in the desktop's status bar
  tallyo-server --db FILE session list
  tallyo-server --db FILE session revoke PHONE
      the tills' login sessions (phone, created, last used); revoke ends all of an account's
  tallyo-server --db FILE audit [--since YYYY-MM-DD]
      who changed what: goods and prices, stock-ins, members, points, accounts, sessions
  tallyo-server --db FILE sales --since YYYY-MM-DD [--until YYYY-MM-DD]
      every sale and refund of those days (number, time, account, member, amount,
      payment) and the totals per payment method, net of refunds
  tallyo-server --db FILE shifts --since YYYY-MM-DD
      every shift closed since that day, one per line: number, till, account, opened,
      closed, expected cash, counted cash, variance (counted - expected), note
Payments go to a sandbox provider: a code is charged after the payment delay; codes
starting with "99" are declined.
)";

std::optional<std::string> Args::get(const std::string& name) const
{
    for (const auto& [k, v] : options)
        if (k == name)
            return v;
    return std::nullopt;
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int intOption(const Args& a, const std::string& name, int fallback)
{
    auto v = a.get(name);
    if (!v)
        return fallback;
    try {
        size_t used = 0;
        const int n = std::stoi(*v, &used);
        if (used != v->size())
            throw std::invalid_argument(*v);
        return n;
    } catch (const std::exception&) {
        throw std::invalid_argument("--" + name + " needs a whole number, not \"" + *v + "\"");
    }
}

std::optional<int> rightOption(const Args& a, const std::string& name)
{
    if (!a.get(name))
        return std::nullopt;
    return intOption(a, name, 0);
}

int run(int argc, char** argv)
{
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i];
        if (w == "--help" || w == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (w == "--version") {
            std::cout << "tallyo-server " << TALLYO_VERSION << "\n";
            return 0;
        }
        if (w == "--force") {
            a.options.emplace_back("force", "1");
        } else if (w.rfind("--", 0) == 0) {
            if (i + 1 >= argc) {
                std::cerr << "tallyo-server: " << w << " needs a value\n" << kUsage;
                return 2;
            }
            a.options.emplace_back(w.substr(2), argv[++i]);
        } else {
            a.words.push_back(w);
        }
    }
    if (!a.words.empty() && a.words[0] == "make-certificate")
        return makeCertificateCommand(a);
    if (!a.words.empty() && a.words[0] == "migrate")
        return migrateCommand(a);
    const auto db = a.get("db");
    if (!db) {
        std::cerr << "tallyo-server: --db FILE is required\n" << kUsage;
        return 2;
    }
    if (!PgConnection::isUri(*db)) {
        if (const std::string problem = databaseowner::problem(*db); !problem.empty()) {
            std::cerr << "tallyo-server: " << problem << "\n";
            return 1;
        }
    }
    try {
        if (a.words.empty())
            return serveCommand(a, *db);
        if (a.words[0] == "account")
            return accountCommand(a, *db);
        if (a.words[0] == "session")
            return sessioncommands::session(a.words, *db, nowMs(), std::cout, std::cerr);
        if (a.words[0] == "audit" && a.words.size() == 1)
            return sessioncommands::audit(a.get("since"), *db, std::cout, std::cerr);
        if (a.words[0] == "sales" && a.words.size() == 1)
            return salescommands::sales(a.get("since"), a.get("until"), *db, nowMs(), std::cout, std::cerr);
        if (a.words[0] == "shifts" && a.words.size() == 1)
            return shiftcommands::shifts(a.get("since"), *db, std::cout, std::cerr);
        if (a.words[0] == "backup" && a.words.size() == 2)
            return backupCommand(a, *db);
        if (a.words[0] == "restore" && a.words.size() == 2)
            return restoreCommand(a, *db);
        if (a.words[0] == "goods")
            return goodsCommand(a, *db);
        if (a.words[0] == "notice" && a.words.size() == 2)
            return noticeCommand(a, *db);
        std::cerr << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tallyo-server: " << e.what() << "\n";
        return 1;
    }
}

}
