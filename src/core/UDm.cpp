/*
 * Holds the till's data module and the helpers around it. A TDM is built with a tip sink;
 * DataModuleCreate then opens the local database, binds the four queries to it, greets the user
 * and starts the outbox worker and, in an account session, the goods sync. The destructor takes
 * these down in turn and clears the global DM when it points at this instance. ShowTip goes
 * through DM, so a tip shown while DM or its sink is null is dropped.
 */
#include "core/UDm.h"

#include "core/Errors.h"
#include "core/GoodsSync.h"
#include "core/IniFile.h"
#include "core/Outbox.h"
#include "core/OutboxMessages.h"
#include "core/OutboxWorker.h"
#include "core/Paths.h"
#include "core/ServerLink.h"
#include "core/Session.h"

#include <QDebug>
#include <QFile>

// The global data module read by ShowTip; null until a TDM is assigned to it, and cleared again by
// that TDM's destructor.
TDM* DM = nullptr;

QString RandomString(int n)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    // A zero or negative length gives empty text without opening the random source.
    if (n <= 0)
        return QString();
    // Every character straight from the operating system's random source: a byte below
    // 248 (4 x 62) picks a character without bias, any other byte is drawn again.
    QFile source(QStringLiteral("/dev/urandom"));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TallyoError(QStringLiteral("无法读取系统随机数"));
    const int limit = 256 - 256 % static_cast<int>(alphabet.size());
    QString s;
    s.reserve(n);
    while (s.size() < n) {
        // Twice the needed bytes are read per round because 8 of every 256 byte values are
        // rejected; the loop reads again if too few were accepted.
        const QByteArray bytes = source.read(n * 2);
        // An empty read, at end or on error, throws rather than looping forever.
        if (bytes.isEmpty())
            throw TallyoError(QStringLiteral("无法读取系统随机数"));
        for (const char b : bytes) {
            const int v = static_cast<unsigned char>(b);
            // The length test drops surplus accepted bytes of the last batch, so the result has
            // exactly n characters.
            if (v < limit && s.size() < n)
                s += alphabet[v % alphabet.size()];
        }
    }
    return s;
}

void EnsureFile(const QString& path)
{
    // An existing file is left untouched, whatever it holds.
    if (QFile::exists(path))
        return;
    qDebug().noquote() << QStringLiteral("文件不存在,开始创建文件");
    QFile f(path);
    // Opening for writing creates the empty file; the file closes when f goes out of scope.
    if (!f.open(QIODevice::WriteOnly))
        throw TallyoError(QStringLiteral("无法创建文件 %1: %2").arg(path, f.errorString()));
}

QString ReadIniString(const QString& path, const QString& section, const QString& key)
{
    return IniFile(path).read(section, key);
}

void WriteIniString(const QString& path, const QString& section, const QString& key, const QString& value)
{
    IniFile(path).write(section, key, value);
}

void ShowTip(const QString& caption, const QString& text)
{
    // With no data module or no sink, the tip is dropped without notice.
    if (DM && DM->Tip)
        DM->Tip->showTip(caption, text);
}

// The queries start without a connection, so the query members are never null before
// DataModuleCreate binds them.
TDM::TDM(TipSink* tip)
    : qry_pay(std::make_unique<Query>(nullptr))
    , qry_ruku(std::make_unique<Query>(nullptr))
    , qry_chuku(std::make_unique<Query>(nullptr))
    , qry_huiyuan(std::make_unique<Query>(nullptr))
    , Tip(tip)
{
}

TDM::~TDM()
{
    // Order: the background workers first, then the queries, then the connection the queries were
    // built on.
    goodsSync.reset();
    outbox.reset();
    qry_pay.reset();
    qry_ruku.reset();
    qry_chuku.reset();
    qry_huiyuan.reset();
    con_main.reset();
    // The global is cleared only when it points at this instance.
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    // If opening throws, nothing below runs: no queries are rebound, and there is no greeting,
    // outbox or goods sync.
    con_main = std::make_unique<Database>(Paths::databaseFile());
    qry_pay = std::make_unique<Query>(con_main.get());
    qry_ruku = std::make_unique<Query>(con_main.get());
    qry_chuku = std::make_unique<Query>(con_main.get());
    qry_huiyuan = std::make_unique<Query>(con_main.get());
    ShowTip(QStringLiteral("客官您好"), QStringLiteral("Tallyo已启动"));
    // startOutbox dereferences con_main, so it must come after the database is open.
    startOutbox();
    startGoodsSync();
}

void TDM::startGoodsSync()
{
    // Returns early in local mode, without a database, or when a sync already runs, so a second
    // call does nothing.
    if (session().isLocal() || !con_main || goodsSync)
        return;
    goodsSync = std::make_unique<GoodsSync>(con_main->file(), session().user);
    goodsSync->start();
}

void TDM::startOutbox()
{
    // The worker gets the database file's path, not the open connection.
    outbox = std::make_unique<OutboxWorker>(con_main->file());
    OutboxWorker* worker = outbox.get();
    // The worker's tips in the session's mode (the outbox sends only account sales).
    const auto tip = [](OutboxOperation op, OutboxOutcome outcome, const QStringList& args = {}) {
        const UserMessage m = outboxMessage(op, outcome, session().mode(), args);
        if (m.kind != UserMessage::Kind::None)
            ShowTip(m.caption, m.text);
    };
    // With the worker as context object, each of these connections ends when the worker is
    // destroyed.
    QObject::connect(worker, &OutboxWorker::deliveredLater, worker,
        [tip](int sales) { tip(OutboxOperation::Deliver, OutboxOutcome::DeliveredLater, { QString::number(sales) }); });
    QObject::connect(worker, &OutboxWorker::saleRefused, worker,
        [tip](const QString&, const QString& why) { tip(OutboxOperation::Deliver, OutboxOutcome::Refused, { why }); });
    QObject::connect(worker, &OutboxWorker::moveRefused, worker, [tip](const QString&, const QString& why) {
        tip(OutboxOperation::Deliver, OutboxOutcome::MoveRefused, { why });
    });
    QObject::connect(worker, &OutboxWorker::chargeCompleted, worker,
        [tip](const QString&, const QString& total) { tip(OutboxOperation::Charge, OutboxOutcome::Paid, { total }); });
    QObject::connect(worker, &OutboxWorker::refundsDeliveredLater, worker, [tip](int refunds) {
        tip(OutboxOperation::Deliver, OutboxOutcome::RefundsDeliveredLater, { QString::number(refunds) });
    });
    QObject::connect(
        worker, &OutboxWorker::chargeUndone, worker, [tip](const QString&, bool refunded, const QString& total) {
            // A refund carries the total; a plain cancel carries no arguments.
            if (refunded)
                tip(OutboxOperation::Charge, OutboxOutcome::Refunded, { total });
            else
                tip(OutboxOperation::Charge, OutboxOutcome::Cancelled);
        });
    // Back online, the sales kept meanwhile go at once, not after their back-off.
    QObject::connect(ServerLink::instance(), &ServerLink::changed, worker, [this](bool online) {
        // A change to offline, or one arriving after the database or the worker is gone, does
        // nothing.
        if (!online || !con_main || !outbox)
            return;
        try {
            Outbox(*con_main).makeAllDue();
        } catch (const DatabaseError&) {
            // Busy: the back-off brings them all the same.
        }
        // The worker is nudged even when marking the sales due failed.
        outbox->nudge();
    });
    // Started only after every connection is made, so none of its signals is emitted before its
    // handler exists.
    worker->start();
}
