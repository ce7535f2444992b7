// "tallyo-server --db F backup OUT" while the server runs and writes, and "restore COPY".
#include "ShopServerFixture.h"
#include "ShopStorage.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Runs tallyo-server with the arguments, in `folder` when one is given.
int runProgram(const std::string& args, std::string* output = nullptr, const std::string& folder = {})
{
    // The command runs through the shell, so "cd folder &&" makes relative paths in args resolve
    // from folder; 2>&1 puts error messages into the captured output.
    const std::string in = folder.empty() ? std::string() : "cd " + folder + " && ";
    FILE* p = popen((in + TALLYO_SERVER_BINARY + " " + args + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 512> buf {};
    // The output is read to its end before pclose, which waits for the program to exit.
    while (fgets(buf.data(), buf.size(), p))
        if (output)
            *output += buf.data();
    const int status = pclose(p);
    // The program's exit code, or -1 when popen failed or the program did not exit normally, for
    // example after a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One text from the copy: "ok" from the integrity check, or a count.
std::string queryCopy(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    // The two marker texts tell an unopenable file apart from a query that gave no row; the copy
    // is opened read-only so checking it cannot change it.
    std::string out = "<cannot open>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        out = "<no row>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return out;
}

long long goodsIn(ShopService& service)
{
    // Counts through the running service's own connection, so it sees every good the server has
    // committed.
    auto db = service.storage().db();
    auto q = db->prepare("SELECT count(*) FROM goods");
    q.step();
    return q.integer(0);
}
}

class BackupTest : public ShopServerTest { };

TEST_F(BackupTest, ACopyTakenWhileTheServerWritesIsWholeAndConsistent)
{
    if (onPostgres())
        GTEST_SKIP() << "a PostgreSQL shop is backed up with PostgreSQL's own tools";
    std::atomic<bool> writing { true };
    std::atomic<int> written { 0 };
    const httplib::Headers session = bearer(sessionOf(kBoss));
    std::thread writer([&] {
        httplib::Client client("127.0.0.1", m_port);
        // Adds up to 5000 goods with distinct bar codes 6900000000000+i over HTTP until writing is
        // cleared; written counts only envelope status 200.
        for (int i = 0; writing && i < 5000; ++i) {
            const std::string code = std::to_string(6900000000000LL + i);
            auto res
                = client.Get(("/pcAddGoods?phone=" + std::string(kBoss)
                                 + "&shop_id=1&name=g&TypeId=11&in_price=1&price=2&unit=x&stock=1&bar_code=" + code)
                                 .c_str(),
                    session);
            if (res && statusOf(nlohmann::json::parse(res->body, nullptr, false)) == "200")
                ++written;
        }
    });
    // Waits up to about 10 s (2000 × 5 ms) for 20 goods, so every backup runs while writes are
    // flowing.
    for (int i = 0; i < 2000 && written < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string copy = (m_dir / ("copy" + std::to_string(round) + ".db")).string();
        // before and after bracket the backup: a consistent copy holds at least the goods
        // committed before it began and at most those committed by its end, so 120 before and 135
        // after allow any count from 120 to 135.
        const long long before = goodsIn(*m_service);
        std::string said;
        ASSERT_EQ(runProgram("--db " + m_options.databasePath + " backup " + copy, &said), 0) << said;
        const long long after = goodsIn(*m_service);
        EXPECT_EQ(queryCopy(copy, "PRAGMA integrity_check"), "ok");
        const long long copied = std::stoll(queryCopy(copy, "SELECT count(*) FROM goods"));
        EXPECT_GE(copied, before);
        EXPECT_LE(copied, after);
        EXPECT_EQ(queryCopy(copy, "SELECT count(*) FROM accounts"), "3");
        // A successful backup leaves no copy+".tmp" file behind.
        EXPECT_FALSE(std::filesystem::exists(copy + ".tmp"));
    }
    writing = false;
    writer.join();
    // More than 20 writes shows the writer kept going through the backup rounds.
    EXPECT_GT(written.load(), 20);

    // Nothing to copy: a failure, and no file that looks like a backup.
    const std::string none = (m_dir / "none.db").string();
    std::string said;
    // With no database to copy, the program fails and creates no output file.
    EXPECT_NE(runProgram("--db " + (m_dir / "missing.db").string() + " backup " + none, &said), 0);
    EXPECT_FALSE(std::filesystem::exists(none)) << said;
}

TEST_F(BackupTest, ACopyNeverGoesOverTheDatabaseOrItsFilesNorOverAnotherFileUnasked)
{
    if (onPostgres())
        GTEST_SKIP() << "a PostgreSQL shop is backed up with PostgreSQL's own tools";
    namespace fs = std::filesystem;
    addGoods("6901234567892", "矿泉水", "2", 10);
    const fs::path db = m_options.databasePath;
    // The -wal file must exist for the cases naming the log, or a link to it, to mean anything.
    ASSERT_TRUE(fs::exists(db.string() + "-wal")) << "the running server keeps its log beside the database";
    fs::create_directories(m_dir / "sub");
    fs::create_symlink(db, m_dir / "link.db");
    fs::create_hard_link(db, m_dir / "hard.db");
    fs::create_symlink(db.string() + "-wal", m_dir / "link.db-wal");
    const std::string other = (m_dir / "other.db").string();
    {
        // The temporary stream is closed at the end of its statement, so "keep me" is on disk
        // before any backup runs.
        std::ofstream(other) << "keep me";
    }
    struct Case {
        const char* name;
        std::string out;
        bool force;
        std::string folder; // the command runs there ("" for here)
    };
    // Every case but the last aliases the live database or its log or index: by path, by a
    // relative path from sub, by a symbolic or hard link. --force must not override these, while
    // the unrelated existing file is refused only because --force is absent.
    const std::vector<Case> refused = {
        { "the database", db.string(), false, "" },
        { "the database, forced", db.string(), true, "" },
        { "the database by a relative path", "../shop.db", true, (m_dir / "sub").string() },
        { "a symbolic link to it", (m_dir / "link.db").string(), true, "" },
        { "a hard link to it", (m_dir / "hard.db").string(), true, "" },
        { "its write-ahead log", db.string() + "-wal", true, "" },
        { "a link to its log", (m_dir / "link.db-wal").string(), true, "" },
        { "its shared-memory index", db.string() + "-shm", true, "" },
        { "another file, unforced", other, false, "" },
    };
    // goods starts at 1 for the water already added; each case adds one more, so the pre-increment
    // expects 2 after the first case.
    long long goods = 1;
    for (const Case& tc : refused) {
        SCOPED_TRACE(tc.name);
        std::string said;
        const int exitCode
            = runProgram("--db " + db.string() + " backup " + tc.out + (tc.force ? " --force" : ""), &said, tc.folder);
        EXPECT_NE(exitCode, 0) << said;
        EXPECT_NE(said.find("tallyo-server: "), std::string::npos) << said;
        // The server goes on with its database whole.
        addGoods(std::to_string(6902000000000LL + goods), "g", "1", 1);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM goods"), ++goods);
        auto check = m_service->storage().db()->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok");
    }
    // The unforced refusal left the unrelated file's text untouched.
    std::ifstream kept(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    std::string said;
    // With --force the unrelated file is replaced by a whole copy holding every good added so far.
    ASSERT_EQ(runProgram("--db " + db.string() + " backup " + other + " --force", &said), 0) << said;
    EXPECT_EQ(queryCopy(other, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queryCopy(other, "SELECT COUNT(*) FROM goods"), std::to_string(goods));
}

namespace {
// sqlite3_open creates the file when it is missing; a failed ASSERT returns from this helper only.
void execIn(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The files in `dir` whose names start with `prefix`.
std::vector<std::string> filesStarting(const std::filesystem::path& dir, const std::string& prefix)
{
    // Sorted so that a database's name comes before its "-wal" sibling, which the restore checks
    // index on.
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}
}

TEST_F(BackupTest, ARestorePutsACheckedCopyInPlaceOnlyWhileNoServerHasTheDatabase)
{
    if (onPostgres())
        GTEST_SKIP() << "a PostgreSQL shop is restored with PostgreSQL's own tools";
    namespace fs = std::filesystem;
    const std::string db = m_options.databasePath;
    const std::string copy = (m_dir / "copy.db").string();
    addGoods("6901234567892", "矿泉水", "2", 10);
    std::string said;
    ASSERT_EQ(runProgram("--db " + db + " backup " + copy, &said), 0) << said;
    // The database now holds two goods while the copy holds one.
    addGoods("6901234567908", "面包", "3", 10); // after the copy: in the database's log only

    // While the server has the database open: refused, and nothing changes.
    said.clear();
    // Restore is refused while the server holds the database, and the two goods stay.
    EXPECT_NE(runProgram("--db " + db + " restore " + copy, &said), 0);
    EXPECT_NE(said.find("stop it before restoring"), std::string::npos) << said;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM goods"), 2);

    // What a crash leaves: the database and its log with the last sale in it.
    const std::string crashed = (m_dir / "crashed.db").string();
    // The database and its log are copied while the server runs, which gives the pair a crash
    // leaves behind, with the second good possibly only in the log.
    fs::copy_file(db, crashed);
    fs::copy_file(db + "-wal", crashed + "-wal");
    // With the server and service gone, nothing holds the database any more, so restores are now
    // allowed.
    m_server.reset();
    m_service.reset();

    // Copies that are no shop this server can open are refused before anything moves.
    const std::string text = (m_dir / "text.db").string(), damaged = (m_dir / "damaged.db").string(),
                      other = (m_dir / "other.db").string(), newer = (m_dir / "newer.db").string();
    std::ofstream(text) << "not a database";
    fs::copy_file(copy, damaged);
    {
        std::fstream bytes(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<long long>(fs::file_size(damaged));
        // Writes 31 bytes at offset 1 of every 4096-byte block after the first, so the header
        // still reads as SQLite but the content fails; a 16384-byte file is hit at 4097, 8193 and
        // 12289.
        for (long long page = 4096; page < size; page += 4096) {
            bytes.seekp(page + 1);
            bytes << std::string(31, 'Z');
        }
    }
    execIn(other, "CREATE TABLE notes(x TEXT)");
    fs::copy_file(copy, newer);
    // A user_version one above kSchemaVersion marks a shop written by a newer server.
    execIn(newer, "PRAGMA user_version=" + std::to_string(ShopStorage::kSchemaVersion + 1));
    struct Case {
        const char* name;
        std::string file;
        std::string why; // in the message
    };
    // Each bad source must fail with its reason in the output before anything is renamed.
    const Case cases[] = {
        { "not a database", text, "not a SQLite database" },
        { "damaged", damaged, "damaged" },
        { "another program's database", other, "no shop database" },
        { "a newer server's shop", newer, "newer than this server" },
        { "the database itself", db, "the database itself" },
        { "no file", (m_dir / "missing.db").string(), "no file" },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        said.clear();
        EXPECT_NE(runProgram("--db " + db + " restore " + tc.file, &said), 0);
        EXPECT_NE(said.find(tc.why), std::string::npos) << said;
        EXPECT_EQ(queryCopy(db, "SELECT COUNT(*) FROM goods"), "2");
        // The only file named "shop.db." plus a suffix is the lock, so no before-restore file was
        // made.
        EXPECT_EQ(filesStarting(m_dir, "shop.db."), std::vector<std::string> { db + ".lock" }) << "nothing moved";
    }

    said.clear();
    ASSERT_EQ(runProgram("--db " + db + " restore " + copy, &said), 0) << said;
    // The replaced database is kept as "shop.db.before-restore-" plus a suffix, sorted first
    // before any -wal or -shm, and its name appears in the output.
    const auto kept = filesStarting(m_dir, "shop.db.before-restore-"); // with its log and index, when left
    ASSERT_FALSE(kept.empty()) << said;
    EXPECT_NE(said.find(kept[0]), std::string::npos) << said;
    EXPECT_EQ(queryCopy(kept[0], "SELECT COUNT(*) FROM goods"), "2") << "the replaced database is kept whole";
    // The restarted server opens the restored copy: one good, found by its bar code.
    restart();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM goods"), 1);
    EXPECT_EQ(statusOf(call("pcBarSearch", kBoss, { { "bar_code", "6901234567892" } })), "200");

    // After a crash: the old log goes with the kept file and is never applied to the copy.
    said.clear();
    // Restoring over the crash pair: the stale log moves with the kept file instead of being
    // replayed into the copy, which therefore has one good.
    ASSERT_EQ(runProgram("--db " + crashed + " restore " + copy, &said), 0) << said;
    EXPECT_EQ(queryCopy(crashed, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queryCopy(crashed, "SELECT COUNT(*) FROM goods"), "1");
    const auto keptCrashed = filesStarting(m_dir, "crashed.db.before-restore-");
    // Exactly two kept files, in sorted order: the database, then its log.
    ASSERT_EQ(keptCrashed.size(), 2u) << "the kept database and its log";
    EXPECT_EQ(keptCrashed[1], keptCrashed[0] + "-wal");
    // The kept database read with its log still holds both goods.
    EXPECT_EQ(queryCopy(keptCrashed[0], "SELECT COUNT(*) FROM goods"), "2");
}

TEST(ShopUpgrade, AnOlderShopIsCopiedBesideItselfBeforeItsSchemaIsUpgraded)
{
    namespace fs = std::filesystem;
    // A directory named after the process id is emptied first, so files left by an earlier run are
    // not counted.
    const fs::path dir = fs::temp_directory_path() / ("tallyo-upgrade-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string db = (dir / "shop.db").string();
    // Only names ending in 'Z' are counted, which leaves out the -wal and -shm files beside a kept
    // copy.
    const auto copies = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            if (const std::string name = entry.path().filename().string();
                name.rfind("shop.db.before-upgrade-", 0) == 0 && name.back() == 'Z') // not its -wal or -shm
                out.push_back(entry.path().string());
        return out;
    };
    {
        // The first ShopStorage creates a shop at the current schema, and the statements below cut
        // it back to the older form at user_version 3.
        ShopStorage storage(db, 1);
        // The schema of a shop from before: keys without their request, no refunds, no
        // called-off sales, no counted PINs.
        storage.db()->exec("INSERT INTO goods(bar_code, name, type_id, in_price, price, unit, stock) "
                           "VALUES('6901234567892', 'water', 11, 10000, 20000, 'x', 5)");
        storage.db()->exec(withoutRefundsSql());
        storage.db()->exec("DROP TABLE cancelled_sales; ALTER TABLE payments DROP COLUMN refunded; "
                           "ALTER TABLE idempotency_keys DROP COLUMN request_hash; DROP TABLE pin_failures; "
                           "DROP TABLE goods_prices; DROP TABLE goods_removed; DROP INDEX goods_version; "
                           "ALTER TABLE goods DROP COLUMN version; PRAGMA user_version = 3");
    }
    // Creating that shop and changing its schema made no before-upgrade copy.
    EXPECT_TRUE(copies().empty()) << "a new shop needs no copy";

    {
        // Opening the older shop upgrades it, and first leaves one copy at its old version beside
        // it.
        ShopStorage upgraded(db, 1);
    }
    std::vector<std::string> kept = copies();
    ASSERT_EQ(kept.size(), 1u);
    // The copy keeps version 3 and the water, while the database moves to kSchemaVersion.
    EXPECT_EQ(queryCopy(kept[0], "PRAGMA user_version"), "3");
    EXPECT_EQ(queryCopy(kept[0], "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queryCopy(kept[0], "SELECT name FROM goods WHERE bar_code = '6901234567892'"), "water");
    EXPECT_EQ(queryCopy(db, "PRAGMA user_version"), std::to_string(ShopStorage::kSchemaVersion));

    {
        // A third open finds the current schema and makes no new copy.
        ShopStorage again(db, 1);
    }
    EXPECT_EQ(copies(), kept) << "a shop of this schema is not copied again";
    fs::remove_all(dir);
}
