// tallyo-server: the shop server that Tallyo's account mode talks to.
#include "SessionCommands.h"
#include "DatabaseOwner.h"
#include "SelfSignedCertificate.h"
#include "ShopBackup.h"
#include "ShopMigration.h"
#include "Postgres.h"
#include "ShopServer.h"
#include "ShopService.h"
#include "LoginStore.h"
#include "Money.h"
#include "ShopStorage.h"
#include "TallyoVersion.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* kUsage = R"(usage:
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
  tallyo-server --db FILE notice TEXT
      the one-line notice shown in the desktop's status bar
  tallyo-server --db FILE session list
  tallyo-server --db FILE session revoke PHONE
      the tills' login sessions (phone, created, last used); revoke ends all of an account's
  tallyo-server --db FILE audit [--since YYYY-MM-DD]
      who changed what: goods and prices, stock-ins, members, points, accounts, sessions
Payments go to a sandbox provider: a code is charged after the payment delay; codes
starting with "99" are declined.
)";

struct Args {
    std::vector<std::string> words; // positional
    std::vector<std::pair<std::string, std::string>> options;
    std::optional<std::string> get(const std::string& name) const
    {
        for (const auto& [k, v] : options)
            if (k == name)
                return v;
        return std::nullopt;
    }
};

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

int accountCommand(const Args& a, const std::string& db)
{
    ShopStorage storage(db, 1);
    auto conn = storage.db();
    const std::string& verb = a.words.size() > 1 ? a.words[1] : std::string();
    if (verb == "list") {
        std::cout << "phone        admin sell purchase\n";
        for (const Account& acc : accounts::list(*conn))
            std::cout << acc.phone << "  " << acc.admin << "     " << acc.sell << "    " << acc.purchase << "\n";
        return 0;
    }
    if ((verb == "remove" || verb == "unlock") && a.words.size() == 3) {
        const std::string& phone = a.words[2];
        if (!accounts::validPhone(phone))
            throw std::invalid_argument("the phone number must be 11 digits: " + phone);
        if (verb == "remove") {
            const int ended = accounts::remove(*conn, phone, nowMs());
            std::cout << "account " << phone << " removed, " << ended << " session(s) ended\n";
        } else {
            pinfailures::clear(*conn, phone);
            std::cout << "wrong PINs of " << phone << " forgotten: it may log in again from every address\n";
        }
        return 0;
    }
    if ((verb != "add" && verb != "set") || a.words.size() != 3) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string phone = a.words[2];
    std::optional<std::string> pin = a.get("pin");
    if (verb == "add") {
        if (!pin) {
            std::string line;
            std::getline(std::cin, line);
            pin = line;
        }
        Account acc { phone, rightOption(a, "admin").value_or(0), rightOption(a, "sell").value_or(0),
            rightOption(a, "purchase").value_or(0) };
        accounts::add(*conn, acc, *pin, nowMs());
        std::cout << "account " << phone << " added\n";
    } else {
        accounts::set(
            *conn, phone, pin, rightOption(a, "admin"), rightOption(a, "sell"), rightOption(a, "purchase"), nowMs());
        std::cout << "account " << phone << " changed\n";
    }
    return 0;
}

int serve(const Args& a, const std::string& db)
{
    ShopOptions options;
    options.databasePath = db;
    options.clockOutsPerDay = intOption(a, "clock-outs-per-day", 1);
    options.paymentDelayMs = intOption(a, "payment-delay-ms", 3000);
    if (options.clockOutsPerDay < 1 || options.paymentDelayMs < 0)
        throw std::invalid_argument("--clock-outs-per-day must be at least 1 and --payment-delay-ms not negative");
    if (auto limit = a.get("max-till-priced")) {
        const auto units = money::parse(*limit);
        if (!units || *units < 0)
            throw std::invalid_argument("--max-till-priced needs an amount of yuan, not \"" + *limit + "\"");
        options.maxTillPriced = *units;
    }
    const std::string host = a.get("host").value_or("0.0.0.0");
    const int port = intOption(a, "port", 8080);

    ServerOptions http;
    http.maxConnections = intOption(a, "max-connections", http.maxConnections);
    http.maxConnectionsPerAddress = intOption(a, "max-connections-per-address", http.maxConnectionsPerAddress);
    http.requestTimeoutMs = intOption(a, "request-timeout-ms", http.requestTimeoutMs);
    http.idleTimeoutMs = intOption(a, "idle-timeout-ms", http.idleTimeoutMs);
    if (http.maxConnections < 1 || http.maxConnectionsPerAddress < 1 || http.requestTimeoutMs < 1
        || http.idleTimeoutMs < 1)
        throw std::invalid_argument("connection limits and time-outs must be at least 1");
    if (auto proxies = a.get("trusted-proxy")) {
        std::size_t start = 0;
        while (start <= proxies->size()) {
            std::size_t end = proxies->find(',', start);
            if (end == std::string::npos)
                end = proxies->size();
            const std::string proxy = proxies->substr(start, end - start);
            if (ShopServer::canonicalAddress(proxy).empty())
                throw std::invalid_argument("--trusted-proxy needs IP addresses, not \"" + proxy + "\"");
            http.trustedProxies.push_back(proxy);
            start = end + 1;
        }
    }
    http.tlsCertFile = a.get("tls-cert").value_or("");
    http.tlsKeyFile = a.get("tls-key").value_or("");
    if (http.tlsCertFile.empty() != http.tlsKeyFile.empty())
        throw std::invalid_argument("--tls-cert and --tls-key go together");
    auto logFile = std::make_shared<std::ofstream>();
    if (auto path = a.get("log")) {
        logFile->open(*path, std::ios::app);
        if (!*logFile)
            throw std::invalid_argument("cannot write the log file " + *path);
    }
    auto logMutex = std::make_shared<std::mutex>();
    auto log = [logFile, logMutex](const std::string& line) {
        std::lock_guard lock(*logMutex);
        std::ostream& out = logFile->is_open() ? static_cast<std::ostream&>(*logFile) : std::cerr;
        out << line << std::endl;
    };
    http.log = log;
    options.log = log;

    // SIGINT/SIGTERM are taken by sigwait below, not by the server's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ShopService service(options);
    ShopServer server(service, http);
    const int bound = server.start(host, port);
    if (bound < 0) {
        std::cerr << "tallyo-server: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "listening on " << (server.tls() ? "https" : "http") << "://" << host << ":" << bound << "/"
              << std::endl;
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
    std::cout << "stopped" << std::endl;
    return 0;
}

}

int main(int argc, char** argv)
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
    if (!a.words.empty() && a.words[0] == "make-certificate") {
        if (a.words.size() < 4) {
            std::cerr << kUsage;
            return 2;
        }
        try {
            selfsigned::make(a.words[1], a.words[2], std::vector<std::string>(a.words.begin() + 3, a.words.end()));
        } catch (const std::exception& e) {
            std::cerr << "tallyo-server: " << e.what() << "\n";
            return 1;
        }
        std::cout << "certificate " << a.words[1] << " and key " << a.words[2] << " written\n";
        return 0;
    }
    if (!a.words.empty() && a.words[0] == "migrate") {
        const auto from = a.get("from");
        const auto to = a.get("to");
        if (!from || !to || a.words.size() != 1) {
            std::cerr << kUsage;
            return 2;
        }
        try {
            long long rows = 0;
            for (const auto& [table, count] : shopmigration::copy(*from, *to)) {
                std::cout << table << ": " << count << "\n";
                rows += count;
            }
            std::cout << rows << " rows copied from " << *from << "\n";
        } catch (const std::exception& e) {
            std::cerr << "tallyo-server: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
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
            return serve(a, *db);
        if (a.words[0] == "account")
            return accountCommand(a, *db);
        if (a.words[0] == "session")
            return sessioncommands::session(a.words, *db, nowMs(), std::cout, std::cerr);
        if (a.words[0] == "audit" && a.words.size() == 1)
            return sessioncommands::audit(a.get("since"), *db, std::cout, std::cerr);
        if (a.words[0] == "backup" && a.words.size() == 2) {
            if (PgConnection::isUri(*db)) {
                std::cerr << "tallyo-server: a PostgreSQL database is backed up with pg_dump\n";
                return 1;
            }
            shopbackup::copy(*db, a.words[1], a.get("force").has_value());
            std::cout << "backup written to " << a.words[1] << "\n";
            return 0;
        }
        if (a.words[0] == "restore" && a.words.size() == 2) {
            if (PgConnection::isUri(*db)) {
                std::cerr << "tallyo-server: a PostgreSQL database is restored with pg_restore\n";
                return 1;
            }
            const std::string kept = shopbackup::restore(*db, a.words[1], nowMs());
            std::cout << *db << " restored from " << a.words[1] << "\n";
            if (!kept.empty())
                std::cout << "the database it replaced is kept as " << kept << "\n";
            return 0;
        }
        if (a.words[0] == "notice" && a.words.size() == 2) {
            // The tills show it in one line of their status bar.
            if (a.words[1].find_first_of("\r\n") != std::string::npos) {
                std::cerr << "tallyo-server: the notice must be one line\n";
                return 1;
            }
            ShopStorage storage(*db, 1);
            auto conn = storage.db();
            notices::set(*conn, a.words[1], nowMs());
            std::cout << "notice set\n";
            return 0;
        }
        std::cerr << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tallyo-server: " << e.what() << "\n";
        return 1;
    }
}
