/*
 * Tests the SQLite-backed Database and Query layer through the fixture's data module. It covers
 * tables and the schema version created beside the executable, values bound to ? markers, sums
 * over no rows staying null, and money columns read as Amount with range checks. It also covers
 * rows walked in order, errors thrown as DatabaseError, Transaction undoing everything unless
 * committed, and calendar periods over riqi served by an index. Damaged files are refused without
 * being touched, and an older file's outbox is upgraded in place. A Query is used as setSql, then
 * bind once per ? in order, then open for a select or execute for a write, then first/eof/next
 * with fieldByName.
 */
#include "TestEnv.h"

#include "core/Clock.h"
#include "core/GoodsCache.h"
#include "core/Outbox.h"
#include "core/Paths.h"
#include "core/UDm.h"

#include <QFile>

class Db : public TestEnv { };

TEST_F(Db, CreatedBesideTheExecutableWithItsTables)
{
    // The database file lives at appDir()/src/sql.mdb.
    EXPECT_TRUE(QFile::exists(appDir() + "/src/sql.mdb"));
    for (const char* table : { "pay", "ruku", "chuku", "huiyuan" }) {
        Query q(dm->con_main.get());
        q.setSql(QStringLiteral("select count(*) as n from %1").arg(table));
        q.open();
        EXPECT_EQ(q.fieldByName("n").asInteger(), 0) << table;
    }
    Query v(dm->con_main.get());
    v.setSql("pragma user_version");
    v.open();
    EXPECT_EQ(v.fieldByName("user_version").asInteger(), Database::kSchemaVersion);
}

TEST_F(Db, NameWithQuoteStoredAndFoundUnchanged)
{
    Query& q = *dm->qry_pay;
    // Quotes, a semicolon and a comment marker must pass through as plain data, because the name
    // is bound to a marker and never spliced into the SQL.
    const QString name = QStringLiteral("O'Brien's \"best\" & co; drop table pay;--");
    q.setSql("insert into pay ([bianma],[mingcheng],[shoujia],[zhekoujia],[shuliang],[xiaoji],[huiyuan],[vipxiaoji]) "
             "values(?,?,?,?,?,?,?,?)");
    // The binds fill the eight markers left to right; Amount values are bound directly and come
    // back as the same Amount.
    q.bind("6901234567892")
        .bind(name)
        .bind(Amount::parse("2.5"))
        .bind(Amount::parse("2"))
        .bind(3)
        .bind(Amount::parse("7.5"))
        .bind("vip")
        .bind(Amount::parse("6"));
    // execute returns the number of rows changed.
    EXPECT_EQ(q.execute(), 1);

    q.setSql("select * from pay where mingcheng= ?");
    q.bind(name);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("mingcheng").asString(), name);
    EXPECT_EQ(q.fieldByName("shoujia").asAmount().toString(), "2.5");
    EXPECT_EQ(q.fieldByName("shuliang").asInteger(), 3);
}

TEST_F(Db, SumsOverNoRowsAreEmpty)
{
    Query& q = *dm->qry_pay;
    q.setSql("select sum (shuliang) as jieguo from pay where huiyuan= ?");
    q.bind("vip");
    q.open();
    // In SQL a sum over no rows is NULL, not 0: the field is null, asString gives an empty QString
    // and asOptionalAmount gives nothing.
    EXPECT_TRUE(q.fieldByName("jieguo").isNull());
    EXPECT_EQ(q.fieldByName("jieguo").asString(), QString());
    EXPECT_FALSE(q.fieldByName("jieguo").asOptionalAmount());
}

TEST_F(Db, MoneySumsBeyondWhatAnAmountHoldsAreRefusedNotWrappedAround)
{
    Query& q = *dm->qry_pay;
    // Money columns hold ten-thousandths, so each of these lies past the signed 64-bit range of
    // units; 1e400 does not even fit a double. Each must throw rather than wrap around.
    for (const char* sum : { "9.0000002e+20", "-9.3e18", "1e400" }) {
        q.setSql(QStringLiteral("select %1 as jieguo").arg(QString::fromLatin1(sum)));
        q.open();
        EXPECT_THROW(q.fieldByName("jieguo").asAmount(), AmountRangeError) << sum;
    }
    q.setSql("select 25000.4 as jieguo"); // a real number in range is rounded to ten-thousandths
    q.open();
    // 25000.4 rounds to 25000 units, and 25000 / 10000 = 2.5.
    EXPECT_EQ(q.fieldByName("jieguo").asAmount().toString(), "2.5");
}

TEST_F(Db, RowsAreWalkedFirstToLast)
{
    Query& q = *dm->qry_huiyuan;
    for (int i = 0; i < 3; ++i) {
        q.setSql("insert into huiyuan (shoujihaoma, jifenzhi) values(?, ?)");
        q.bind(QStringLiteral("1380000000%1").arg(i)).bind(Amount::fromInt(i));
        q.execute();
    }
    q.setSql("select * from huiyuan order by shoujihaoma");
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
    QStringList phones;
    // The walk idiom: first, then read and call next until eof.
    for (q.first(); !q.eof(); q.next())
        phones << q.fieldByName("shoujihaoma").asString();
    EXPECT_EQ(phones, QStringList({ "13800000000", "13800000001", "13800000002" }));
}

TEST_F(Db, ErrorsAreRaisedAndTransactionsAllOrNothing)
{
    Query& q = *dm->qry_chuku;
    q.setSql("select * from no_such_table");
    // An unknown table surfaces as DatabaseError when the query is opened.
    EXPECT_THROW(q.open(), DatabaseError);

    try {
        // The second insert leaves out the required shuliang and throws before commit. tx then
        // leaves scope uncommitted, and the count below shows the first row was undone too.
        Transaction tx(*dm->con_main);
        q.setSql("insert into chuku (mingcheng,bianma,huiyuan,shuliang,shoujia,riqi) values(?,?,?,?,?,?)");
        q.bind("a").bind("1").bind("").bind(1).bind(Amount::fromInt(1)).bind("2026/12/12 10:00:00");
        q.execute();
        q.setSql("insert into chuku (mingcheng) values(?)"); // shuliang is required
        q.bind("b");
        q.execute();
        tx.commit();
        FAIL() << "second insert should fail";
    } catch (const DatabaseError&) {
    }
    q.setSql("select count(*) as n from chuku");
    q.open();
    EXPECT_EQ(q.fieldByName("n").asInteger(), 0);
}

TEST_F(Db, PeriodRangesAreCalendarDayMonthQuarter)
{
    // A fixed "now" keeps the table stable. Each period starts at midnight on its first day (day,
    // month, quarter) and ends exclusively at the start of the next one; the same moment a year
    // earlier falls outside.
    const QDateTime now(QDate(2026, 5, 20), QTime(9, 30, 0));
    const struct {
        const char* interval;
        const char* riqi;
        bool inside;
    } cases[] = {
        { "d", "2026/05/20 00:00:00", true },
        { "d", "2026/05/19 23:59:59", false },
        { "d", "2026/05/20 23:59:59", true },
        { "d", "2026/05/21 00:00:00", false },
        { "m", "2026/05/01 00:00:00", true },
        { "m", "2026/04/30 23:59:59", false },
        { "q", "2026/04/01 00:00:00", true },
        { "q", "2026/03/31 23:59:59", false },
        { "q", "2026/06/30 23:59:59", true },
        { "q", "2026/07/01 00:00:00", false },
        { "q", "2025/05/20 09:30:00", false },
    };
    Query& q = *dm->qry_chuku;
    for (const auto& c : cases) {
        // Empty the table first, so each row sees only its own sale.
        q.setSql("delete from chuku");
        q.execute();
        // Writes one sale at riqi; the sum below is non-null only if that row falls in [from, to).
        seed().sale("1", "x", "1.5", 2, QString::fromUtf8(c.riqi));
        const PeriodRange r = periodRange(QString::fromUtf8(c.interval), now);
        // riqi is compared as text; the zero-padded format checked in DateTimeText makes text
        // order match time order.
        q.setSql("select sum(shoujia*shuliang) as jieguo from chuku where riqi >= ? and riqi < ?");
        q.bind(r.from).bind(r.to);
        q.open();
        EXPECT_EQ(!q.fieldByName("jieguo").isNull(), c.inside) << c.interval << " " << c.riqi;
    }
}

TEST_F(Db, PeriodQueryUsesTheDateIndex)
{
    Query& q = *dm->qry_chuku;
    // Only the plan matters, so the bound values are placeholders; the plan's detail column must
    // name the chuku_riqi index.
    q.setSql("explain query plan select sum(shoujia*shuliang) as jieguo from chuku where riqi >= ? and riqi < ?");
    q.bind("a").bind("b");
    q.open();
    QString plan;
    for (q.first(); !q.eof(); q.next())
        plan += q.fieldByName("detail").asString();
    EXPECT_TRUE(plan.contains("chuku_riqi")) << plan.toStdString();
}

TEST(DateTimeText, Format)
{
    // Every field is zero-padded to a fixed width, so comparing the texts orders them like the
    // times they hold.
    EXPECT_EQ(dateTimeText(QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10))), "2024/03/05 08:09:10");
}

// A file from before each sale had its own retry time and charges to undo: opened, it
// gains the columns in place and keeps its sales.
// A damaged file (a disk fault, a file copied half) is named as such and left as it was,
// for a backup or a recovery tool; SQLite's own text ("file is not a database: pragma
// journal_mode=wal") told a shop nothing.
TEST_F(Db, ADamagedFileIsNamedAndLeftAsItWas)
{
    const QString file = appDir() + QStringLiteral("/damaged.mdb");
    // 8 KiB of generated bytes that do not form a database.
    QByteArray bytes(8192, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    try {
        // Opening must throw DatabaseError; its message starts with a fixed prefix, the path and a
        // damage notice.
        Database db(file);
        FAIL() << "opened";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法打开数据库 ") + file + QStringLiteral(": 文件已损坏")))
            << e.message().toStdString();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The refused file keeps every byte.
    EXPECT_EQ(f.readAll(), bytes);
}

TEST_F(Db, OutboxOfAnOlderFileIsUpgradedInPlace)
{
    const QString file = appDir() + QStringLiteral("/v3.mdb");
    {
        // Builds a file at an older layout: a fresh database whose outbox lacks the newer columns,
        // with no goods tables and user_version 3. The block closes the file before it is
        // reopened.
        Database fresh(file);
        fresh.exec(QStringLiteral("drop table outbox"));
        fresh.exec(QStringLiteral("drop table goods"));
        fresh.exec(QStringLiteral("drop table goods_sync"));
        fresh.exec(QStringLiteral(
            "create table outbox (id integer primary key autoincrement, sale_id text not null unique, "
            "account text not null, request text not null, total integer not null, state text not null, "
            "attempts integer not null default 0, last_error text not null default '', "
            "pay_order text not null default '', created text not null, done text not null default '')"));
        fresh.exec(QStringLiteral("insert into outbox (sale_id, account, request, total, state, attempts, created) "
                                  "values ('abc', '13800000000', 'pcPayOutStock?phone=1', 50000, 'pending', 3, "
                                  "'2026/05/01 10:00:00')"));
        fresh.exec(QStringLiteral("pragma user_version=3"));
    }
    // Opening the older file raises it to kSchemaVersion and keeps its rows.
    Database upgraded(file);
    Query v(&upgraded);
    v.setSql("pragma user_version");
    v.open();
    EXPECT_EQ(v.fieldByName("user_version").asInteger(), Database::kSchemaVersion);
    Outbox box(upgraded);
    const auto row = box.find(QStringLiteral("abc"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, QStringLiteral("pending"));
    EXPECT_EQ(row->attempts, 3);
    // The stored total of 50000 ten-thousandths reads back as 5.
    EXPECT_EQ(row->total, Amount::fromInt(5));
    // The added columns read as their defaults: 0 or empty.
    EXPECT_EQ(row->nextTry, 0);
    EXPECT_EQ(row->undo, QString());
    EXPECT_EQ(row->goodsVersion, 0); // sent without X-Goods-Version
    // The copy of the shop's goods is there, empty.
    EXPECT_EQ(GoodsCache(upgraded).version(), 0);
    EXPECT_EQ(GoodsCache(upgraded).count(), 0);
    EXPECT_EQ(row->reply, QString());
    // Writes to an added column, to show that the upgrade made it writable.
    box.setUndo(QStringLiteral("abc"), QStringLiteral("cancel"));
    EXPECT_EQ(box.undoCount(), 1);
    // Opening it again changes nothing.
    Database again(file);
    EXPECT_EQ(Outbox(again).find(QStringLiteral("abc"))->undo, QStringLiteral("cancel"));
}
