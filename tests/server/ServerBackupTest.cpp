// "tallyo-server --db F backup OUT" while the server runs and writes.
#include "ShopServerFixture.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace {
int runProgram(const std::string& args, std::string* output = nullptr)
{
    FILE* p = popen((std::string(TALLYO_SERVER_BINARY) + " " + args + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 512> buf {};
    while (fgets(buf.data(), buf.size(), p))
        if (output)
            *output += buf.data();
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One text from the copy: "ok" from the integrity check, or a count.
std::string queryCopy(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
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
    for (int i = 0; i < 2000 && written < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string copy = (m_dir / ("copy" + std::to_string(round) + ".db")).string();
        const long long before = goodsIn(*m_service);
        std::string said;
        ASSERT_EQ(runProgram("--db " + m_options.databasePath + " backup " + copy, &said), 0) << said;
        const long long after = goodsIn(*m_service);
        EXPECT_EQ(queryCopy(copy, "PRAGMA integrity_check"), "ok");
        const long long copied = std::stoll(queryCopy(copy, "SELECT count(*) FROM goods"));
        EXPECT_GE(copied, before);
        EXPECT_LE(copied, after);
        EXPECT_EQ(queryCopy(copy, "SELECT count(*) FROM accounts"), "3");
        EXPECT_FALSE(std::filesystem::exists(copy + ".tmp"));
    }
    writing = false;
    writer.join();
    EXPECT_GT(written.load(), 20);

    // Nothing to copy: a failure, and no file that looks like a backup.
    const std::string none = (m_dir / "none.db").string();
    std::string said;
    EXPECT_NE(runProgram("--db " + (m_dir / "missing.db").string() + " backup " + none, &said), 0);
    EXPECT_FALSE(std::filesystem::exists(none)) << said;
}
