/*
 * Runs a private PostgreSQL server for tests. The constructor makes a temporary folder, runs
 * initdb into it, starts pg_ctl on a free loopback port with a private socket folder, and launches
 * a background shell watcher. If this process dies without cleaning up, the watcher stops the
 * server and removes the folder. run passes each command through runuser when the process is root.
 * start and stop keep m_running up to date, and the destructor reads it to stop the server before
 * removing the folder. psql and freshDatabase reach the server through the psql client, addressed
 * by URI.
 */
#include "PgTestCluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

int freePort()
{
    // Binding port 0 on loopback lets the kernel pick an unused port, which getsockname reads
    // back. The socket is then closed, and 0 is returned if either call failed.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

std::string binFolder()
{
    // TALLYO_PG_BIN wins. Otherwise the newest listed version folder that has initdb is used, and
    // /usr/bin is the last resort.
    if (const char* env = std::getenv("TALLYO_PG_BIN"))
        return env;
    for (const char* v : { "17", "16", "15", "14", "13" }) {
        const std::string dir = std::string("/usr/lib/postgresql/") + v + "/bin";
        if (fs::exists(dir + "/initdb"))
            return dir;
    }
    return "/usr/bin";
}

// Single quotes for the shell.
std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}

PgTestCluster::PgTestCluster(bool durable)
    : m_bin(binFolder())
    , m_durable(durable)
{
    char pattern[] = "/tmp/tallyo-pg-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the folder's path.
    if (!mkdtemp(pattern)) {
        m_error = "cannot make a temporary folder";
        return;
    }
    m_dir = pattern;
    if (geteuid() == 0) {
        // The server refuses to run as root: the folder belongs to the postgres user.
        const passwd* pw = getpwnam("postgres");
        if (!pw || chown(m_dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = "no postgres user to run the database server as";
            return;
        }
    }
    // Trust authentication with superuser postgres lets URIs carry no password. The log file is
    // kept for diagnosing a failure.
    if (!run(shellQuoted(m_bin + "/initdb") + " -D " + shellQuoted(m_dir + "/data")
            + " -U postgres --auth=trust --locale=C --encoding=UTF8 -N > " + shellQuoted(m_dir + "/initdb.log")
            + " 2>&1")) {
        m_error = "initdb failed (see " + m_dir + "/initdb.log)";
        return;
    }
    // The socket folder passed with -k in start must exist before the server starts.
    run("mkdir " + shellQuoted(m_dir + "/socket"));
    if (!start())
        return;
    // Should this process end without stopping the server (a crash, an abort), a watcher
    // stops it and removes the folder.
    const std::string stopNow = (geteuid() == 0 ? "runuser -u postgres -- " : "") + shellQuoted(m_bin + "/pg_ctl")
        + " -D " + shellQuoted(m_dir + "/data") + " -m immediate stop";
    // Polls /proc/<pid> once a second. It acts only if the folder still exists, which the
    // destructor removes on a normal exit. The trailing & lets system return at once.
    const std::string watcher = "(while [ -d /proc/" + std::to_string(getpid()) + " ]; do sleep 1; done; if [ -d "
        + shellQuoted(m_dir) + " ]; then " + stopNow + "; rm -rf " + shellQuoted(m_dir) + "; fi) > /dev/null 2>&1 &";
    if (std::system(watcher.c_str()) != 0)
        m_error = "cannot start the watcher of the database server";
}

PgTestCluster::~PgTestCluster()
{
    // Immediate mode skips the shutdown checkpoint, since the data is removed right after.
    if (m_running)
        run(shellQuoted(m_bin + "/pg_ctl") + " -D " + shellQuoted(m_dir + "/data")
            + " -m immediate -w stop > /dev/null 2>&1");
    if (!m_dir.empty()) {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        fs::remove_all(m_dir, ec);
    }
}

bool PgTestCluster::run(const std::string& command) const
{
    // The whole command is quoted for sh -c, so its redirections also run as postgres.
    const std::string line = (geteuid() == 0 ? "runuser -u postgres -- sh -c " + shellQuoted(command) : command);
    return std::system(line.c_str()) == 0;
}

bool PgTestCluster::start()
{
    if (m_dir.empty() || !fs::exists(m_dir + "/data"))
        return false;
    // The port is picked once and kept, so a restart after stop listens on the same port and
    // earlier URIs stay valid.
    if (m_port == 0)
        m_port = freePort();
    std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(m_port) + " -k " + m_dir
        + "/socket -c max_connections=200";
    if (!m_durable)
        options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // -w -t 30 waits up to 30 seconds for the server to accept connections before reporting.
    m_running = run(shellQuoted(m_bin + "/pg_ctl") + " -D " + shellQuoted(m_dir + "/data") + " -l "
        + shellQuoted(m_dir + "/server.log") + " -o " + shellQuoted(options) + " -w -t 30 start > /dev/null 2>&1");
    if (!m_running)
        m_error = "pg_ctl start failed (see " + m_dir + "/server.log)";
    return m_running;
}

bool PgTestCluster::stop()
{
    // Fast mode ends sessions but keeps the data, so start can bring the server back.
    const bool stopped = run(shellQuoted(m_bin + "/pg_ctl") + " -D " + shellQuoted(m_dir + "/data")
        + " -m fast -w -t 30 stop > /dev/null 2>&1");
    if (stopped)
        m_running = false;
    return stopped;
}

std::string PgTestCluster::uri(const std::string& database) const
{
    return "postgresql://postgres@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string PgTestCluster::psql(const std::string& database, const std::string& sql) const
{
    // rfind with position 0 is a prefix test: a full URI is used as given, and a plain name gets
    // this server's URI.
    const std::string target = database.rfind("postgresql://", 0) == 0 ? database : uri(database);
    // -X skips any psqlrc; -A -t give unaligned output without headers; ON_ERROR_STOP makes an SQL
    // error end the run; 2>&1 returns errors in the output.
    const std::string cmd = shellQuoted(m_bin + "/psql") + " -X -q -A -t -v ON_ERROR_STOP=1 " + shellQuoted(target)
        + " -c " + shellQuoted(sql) + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    // Trailing newlines are stripped, so a single value compares directly.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string PgTestCluster::freshDatabase()
{
    // The process id plus a counter gives each call a new name. The CREATE output is not checked.
    const std::string name = "shop" + std::to_string(getpid()) + "_" + std::to_string(++m_databases);
    psql("postgres", "CREATE DATABASE " + name);
    return uri(name);
}

PgTestCluster& PgTestCluster::shared()
{
    // A function-local static: built on first call and destroyed at program exit, which stops the
    // server.
    static PgTestCluster cluster;
    return cluster;
}

bool PgTestCluster::chosen()
{
    const char* env = std::getenv("TALLYO_TEST_DB");
    // Only the exact value "postgresql" selects it; an unset variable means no.
    return env && std::string(env) == "postgresql";
}
