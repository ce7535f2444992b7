// Writes on SQLite go through one writer that commits the transactions of concurrent
// requests together: each stays all-or-nothing, none is answered before it is on disk,
// and a crash loses nothing that was acknowledged.
#include "ShopServerFixture.h"

#include "Money.h"
#include "ShopStorage.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A fresh folder for a database of its own, removed at the end.
struct TempFolder {
    fs::path dir = fs::temp_directory_path() / ("tallyo-group-commit-" + std::to_string(std::random_device()()));
    TempFolder() { fs::create_directories(dir); }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Whether the row is there for a connection of its own: what any reader, or the server
// after a restart, finds.
bool visibleOutside(const std::string& file, const std::string& key)
{
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM probe WHERE k = ?", -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            found = sqlite3_step(q) == SQLITE_ROW;
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return found;
}

// SQLite's own file system with syncs that fail on demand, as a failing disk's would.
// Registered once for the whole program; a test makes it the default while it opens a
// database, so that the database's writer syncs through it.
class FaultySyncVfs {
public:
    static FaultySyncVfs& instance()
    {
        static FaultySyncVfs vfs;
        return vfs;
    }
    void makeDefault(bool on) { sqlite3_vfs_register(on ? &m_vfs : s_real, 1); }
    void failSyncs(bool on) { s_fail = on; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    FaultySyncVfs()
    {
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        m_vfs.pNext = nullptr;
        m_vfs.zName = "tallyo-faulty-sync";
        m_vfs.szOsFile = static_cast<int>(sizeof(File)) + s_real->szOsFile;
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 0);
    }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        const int rc = s_real->xOpen(s_real, name, file->real, flags, outFlags);
        file->base.pMethods = file->real->pMethods ? &s_methods : nullptr;
        return rc;
    }

    static inline sqlite3_vfs* s_real = nullptr;
    static inline std::atomic<bool> s_fail { false };
    static const sqlite3_io_methods s_methods;
    sqlite3_vfs m_vfs {};
};

const sqlite3_io_methods FaultySyncVfs::s_methods = {
    3,
    [](sqlite3_file* f) {
        sqlite3_file* r = real(f);
        return r->pMethods->xClose(r);
    },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); },
    [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
    [](sqlite3_file* f, int flags) { return s_fail ? SQLITE_IOERR_FSYNC : real(f)->pMethods->xSync(real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
    [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
    [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
    [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
    [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
    [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
};

} // namespace

// One transaction holds the writer while six more arrive; they all become durable with
// one commit, and the two that fail leave nothing of theirs behind, not even the rows
// they wrote before failing. Each commit() returns only when its rows are there for
// everyone.
TEST(GroupCommit, TransactionsThatArriveTogetherShareOneSyncAndFailAlone)
{
    TempFolder folder;
    const std::string file = (folder.dir / "shop.db").string();
    ShopStorage storage(file, 8);
    SqliteWriter& writer = *storage.sqliteWriter();
    {
        auto db = storage.db();
        DbTransaction tx(*db);
        db->exec("CREATE TABLE probe(k TEXT PRIMARY KEY)");
        tx.commit();
    }
    const SqliteWriter::Counts before = writer.counts();

    struct Member {
        std::string key;
        bool fails; // writes its rows, then one that breaks the key
        bool committed = false;
        bool visibleOnReturn = false;
    };
    std::vector<Member> members { { "a", false }, { "b", true }, { "c", false }, { "d", true }, { "e", false },
        { "f", false } };
    auto insert = [](Db& db, const std::string& k) { db.prepare("INSERT INTO probe(k) VALUES(?)").bind(1, k).run(); };
    std::vector<std::thread> threads;
    {
        auto db = storage.db();
        DbTransaction holding(*db);
        insert(*db, "held");
        for (Member& m : members)
            threads.emplace_back([&storage, &m, &insert, &file] {
                auto lease = storage.db();
                try {
                    DbTransaction tx(*lease);
                    insert(*lease, m.key);
                    insert(*lease, m.key + "-2");
                    if (m.fails)
                        insert(*lease, "held");
                    tx.commit();
                    m.committed = true;
                    m.visibleOnReturn = visibleOutside(file, m.key) && visibleOutside(file, m.key + "-2");
                } catch (const DbError&) {
                }
            });
        writer.awaitWaiting(static_cast<int>(members.size()));
        EXPECT_FALSE(visibleOutside(file, "held"));
        holding.commit();
        EXPECT_TRUE(visibleOutside(file, "held"));
    }
    for (auto& t : threads)
        t.join();

    const SqliteWriter::Counts after = writer.counts();
    EXPECT_EQ(after.transactions - before.transactions, members.size() + 1);
    EXPECT_EQ(after.groups - before.groups, 1u);
    for (const Member& m : members) {
        SCOPED_TRACE(m.key);
        EXPECT_EQ(m.committed, !m.fails);
        EXPECT_EQ(m.visibleOnReturn, !m.fails);
        EXPECT_EQ(visibleOutside(file, m.key), !m.fails);
        EXPECT_EQ(visibleOutside(file, m.key + "-2"), !m.fails);
    }
}

// Two tills send the same sale (same key) while another transaction holds the writer: the
// second finds the first's key and would answer with its reply. The group's sync fails:
// neither is acknowledged, nothing is recorded, and the sale sent again is recorded once.
TEST_F(ShopServerTest, ARepeatThatReadASaleOfAFailedGroupIsNotAcknowledged)
{
    if (onPostgres())
        GTEST_SKIP() << "the group commit is the SQLite writer's";
    addGoods("6901234567892", "矿泉水", "2.5", 100);
    FaultySyncVfs& vfs = FaultySyncVfs::instance();
    vfs.makeDefault(true);
    restart();
    vfs.makeDefault(false);
    SqliteWriter& writer = *m_service->storage().sqliteWriter();
    const std::string target
        = std::string("/pcPayOutStock?phone=") + kCashier + "&shop_id=1&orderdesc=6901234567892x1&allprice=2.5";
    httplib::Headers headers = bearer(sessionOf(kCashier));
    headers.emplace("Idempotency-Key", "lost-group-sale");
    std::vector<std::string> bodies(2);
    {
        auto lease = m_service->storage().db();
        DbTransaction holding(*lease);
        std::vector<std::thread> tills;
        for (size_t i = 0; i < bodies.size(); ++i)
            tills.emplace_back([&, i] {
                httplib::Client client("127.0.0.1", m_port);
                auto res = client.Get(target.c_str(), headers);
                bodies[i] = res ? res->body : "no answer";
            });
        writer.awaitWaiting(2);
        vfs.failSyncs(true);
        EXPECT_THROW(holding.commit(), DbError);
        for (auto& t : tills)
            t.join();
        vfs.failSyncs(false);
    }
    for (const std::string& body : bodies)
        EXPECT_EQ(statusOf(json::parse(body, nullptr, false)), "500") << body;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), 0);
    EXPECT_EQ(stockOf("6901234567892"), 100);

    auto again = rawAs(kCashier, target, { { "Idempotency-Key", "lost-group-sale" } });
    ASSERT_TRUE(again);
    EXPECT_EQ(statusOf(json::parse(again->body)), "200") << again->body;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), 1);
    EXPECT_EQ(stockOf("6901234567892"), 99);
}

// Tills sell with keys while the server process is killed (SIGKILL) in the middle of it.
// After a restart on the same database every acknowledged sale is there; each till sends
// every sale again with its key, and each sale is recorded exactly once, the stock down
// by exactly what was sold.
TEST_F(ShopServerTest, AcknowledgedSalesSurviveAKillDuringGroupedWrites)
{
    const std::vector<std::string> codes { "6901234567892", "6901234567893", "6901234567894" };
    for (const std::string& code : codes)
        addGoods(code, "货" + code.substr(10), "1.5", 100000);
    // The program runs on the real clock: its session is made for now.
    const std::int64_t realNow
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    std::string secret;
    {
        auto db = m_service->storage().db();
        secret = sessions::create(*db, kBoss, realNow);
    }
    m_server.reset();
    const httplib::Headers session = bearer(secret);

    constexpr int kTills = 8, kSales = 40;
    auto key = [](int till, int i) { return "crash-" + std::to_string(till) + "-" + std::to_string(i); };
    // Sale i of till t: 1 to 3 pieces of one goods.
    auto saleOf = [&](int till, int i) {
        const int pieces = 1 + (till + i) % 3;
        return std::string("/pcPayOutStock?phone=") + kBoss
            + "&shop_id=1&orderdesc=" + codes[static_cast<size_t>(till + i) % codes.size()] + "x"
            + std::to_string(pieces) + "&allprice=" + money::format(pieces * 15000);
    };
    std::vector<std::vector<std::string>> acknowledged(kTills, std::vector<std::string>(kSales));
    {
        ServerProgram program(
            "--db " + m_options.databasePath + " --host 127.0.0.1 --port 0", (m_dir / "first-run.txt").string());
        ASSERT_GT(program.port(), 0);
        std::mutex mutex;
        std::condition_variable cv;
        int answered = 0;
        std::vector<std::thread> tills;
        for (int t = 0; t < kTills; ++t)
            tills.emplace_back([&, t] {
                httplib::Client client("127.0.0.1", program.port());
                client.set_keep_alive(true);
                for (int i = 0; i < kSales; ++i) {
                    httplib::Headers h = session;
                    h.emplace("Idempotency-Key", key(t, i));
                    auto res = client.Get(saleOf(t, i).c_str(), h);
                    if (!res)
                        return; // the server is gone
                    if (statusOf(json::parse(res->body, nullptr, false)) == "200")
                        acknowledged[static_cast<size_t>(t)][static_cast<size_t>(i)] = res->body;
                    std::lock_guard lock(mutex);
                    ++answered;
                    cv.notify_all();
                }
            });
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return answered >= kTills * kSales / 3; });
        }
        program.end(SIGKILL);
        for (auto& t : tills)
            t.join();
    }

    ServerProgram program(
        "--db " + m_options.databasePath + " --host 127.0.0.1 --port 0", (m_dir / "second-run.txt").string());
    ASSERT_GT(program.port(), 0);
    int acknowledgedCount = 0;
    for (int t = 0; t < kTills; ++t)
        for (int i = 0; i < kSales; ++i) {
            const std::string& body = acknowledged[static_cast<size_t>(t)][static_cast<size_t>(i)];
            if (body.empty())
                continue;
            ++acknowledgedCount;
            const json reply = json::parse(body);
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE id = " + reply["data"]["order_id"].dump()), 1)
                << key(t, i);
        }
    EXPECT_GE(acknowledgedCount, kTills * kSales / 3);
    EXPECT_LT(acknowledgedCount, kTills * kSales) << "the kill came after the last sale";

    std::map<std::string, long long> sold;
    httplib::Client client("127.0.0.1", program.port());
    for (int t = 0; t < kTills; ++t)
        for (int i = 0; i < kSales; ++i) {
            httplib::Headers h = session;
            h.emplace("Idempotency-Key", key(t, i));
            auto res = client.Get(saleOf(t, i).c_str(), h);
            ASSERT_TRUE(res);
            ASSERT_EQ(statusOf(json::parse(res->body)), "200") << res->body;
            const std::string& first = acknowledged[static_cast<size_t>(t)][static_cast<size_t>(i)];
            if (!first.empty()) {
                EXPECT_EQ(res->body, first) << key(t, i);
            }
            sold[codes[static_cast<size_t>(t + i) % codes.size()]] += 1 + (t + i) % 3;
        }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), kTills * kSales);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT order_id) FROM order_lines"), kTills * kSales);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM idempotency_keys WHERE key LIKE 'crash-%'"), kTills * kSales);
    for (const std::string& code : codes)
        EXPECT_EQ(scalar("SELECT stock FROM goods WHERE bar_code = ?", code), 100000 - sold[code]) << code;
}
