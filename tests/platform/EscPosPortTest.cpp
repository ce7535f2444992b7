/*
 * Drives EscPosPort's blocking send, its queued send and finish against a fake network printer, a
 * listener that never answers, temporary device files and a FIFO. Each fault case checks two
 * things: the error text must name both the reason and the printer's display form, and the time
 * taken must stay within the limits set in SetUp. The limits are process-wide static state, so
 * every test saves them first and TearDown puts them back. Queued jobs report their end through
 * this thread's event loop, so the tests drive it with QTest::qWaitFor and processEvents before
 * reading any callback's effect.
 */
#include "FakeEscPosPrinter.h"

#include "platform/EscPosPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Short limits keep the fault cases quick; each case checks that its limit held.
constexpr int kConnectMs = 300;
constexpr int kWriteMs = 600;
// A margin for a busy machine.
constexpr int kSlackMs = 700;

class EscPosPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Limits are shared by every send in the process, so each test starts from the short ones
        // and TearDown restores whatever was there before.
        m_saved = EscPosPort::limits();
        EscPosPort::setLimits({ kConnectMs, kWriteMs });
    }
    void TearDown() override { EscPosPort::setLimits(m_saved); }

    static PrinterAddress network(int port)
    {
        return PrinterAddress::parse(QStringLiteral("escpos://127.0.0.1:%1").arg(port));
    }
    // Bytes no printer buffer (nor the sockets between) takes whole.
    static QByteArray largeJob()
    {
        // A varying byte pattern rather than a uniform fill, so a shifted or altered byte fails
        // the comparison; the size check catches lost or doubled stretches.
        QByteArray job(4 * 1024 * 1024, '\0');
        for (int i = 0; i < job.size(); ++i)
            job[i] = static_cast<char>(i * 7);
        return job;
    }

private:
    EscPosPort::Limits m_saved;
};
} // namespace

TEST_F(EscPosPortTest, DefaultLimitsAreBounded)
{
    // A default-constructed Limits must leave usable values: neither limit may be zero, and
    // neither may run to more than a few seconds.
    EscPosPort::setLimits(EscPosPort::Limits {});
    EXPECT_GT(EscPosPort::limits().connectMs, 0);
    EXPECT_LE(EscPosPort::limits().connectMs, 3000);
    EXPECT_GT(EscPosPort::limits().writeMs, 0);
    EXPECT_LE(EscPosPort::limits().writeMs, 10000);
}

TEST_F(EscPosPortTest, NetworkPrinterGetsEveryByteInOrder)
{
    FakeEscPosPrinter printer;
    // The large job cannot be handed over in one write, so it passes only if send keeps writing
    // until every byte is out.
    for (const QByteArray& job : { QByteArray("\x1b@hello\n", 8), largeJob() }) {
        printer.clear();
        // An empty string means success; failures come back as text, not exceptions.
        EXPECT_EQ(EscPosPort::send(PrinterAddress::parse(printer.address()), job), QString());
        // Waiting covers the gap between send returning and the fake finishing its read of the
        // connection.
        ASSERT_TRUE(printer.waitForJobs(1));
        ASSERT_EQ(printer.jobs().size(), 1);
        EXPECT_EQ(printer.jobs()[0].size(), job.size());
        EXPECT_TRUE(printer.jobs()[0] == job);
    }
}

TEST_F(EscPosPortTest, PrinterFaultsEndWithinTheirLimitAndSayWhat)
{
    FakeEscPosPrinter notReading(FakeEscPosPrinter::Mode::StopReading);
    FakeEscPosPrinter dropping(FakeEscPosPrinter::Mode::DisconnectAfter, 1000);
    const HangingListener hanging;
    struct Case {
        const char* name;
        PrinterAddress printer;
        QByteArray job;
        QString reason;
        int limitMs;
    };
    // limitMs is the time each case must end within. Refused has 0, since a refused connect
    // returns at once and only the slack applies; the CUPS case may spend one connect and one
    // write limit.
    const Case cases[] = {
        { "refused", network(FakeEscPosPrinter::refusingPort()), QByteArray("x"), QStringLiteral("拒绝连接"), 0 },
        { "no answer to connect", network(hanging.port()), QByteArray("x"), QStringLiteral("连接打印机"), kConnectMs },
        { "stops reading", network(notReading.port()), largeJob(), QStringLiteral("没有接收数据(超时)"), kWriteMs },
        { "drops the connection midway", network(dropping.port()), largeJob(), QStringLiteral("中途断开了连接"),
            kWriteMs },
        { "unknown host", PrinterAddress::parse(QStringLiteral("escpos://no-such-printer.invalid:9100")),
            QByteArray("x"), QStringLiteral("找不到打印机"), kConnectMs },
        // No CUPS server here, or no such queue on it.
        { "CUPS queue that is not there", PrinterAddress::parse(QStringLiteral("escpos-cups:NoSuchQueue")),
            QByteArray("x"), QStringLiteral("无法"), kConnectMs + kWriteMs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer t;
        t.start();
        // send blocks until the job is out or a limit ends it, so the elapsed time is how long a
        // dead printer holds the caller.
        const QString error = EscPosPort::send(c.printer, c.job);
        const qint64 took = t.elapsed();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // Every message must also carry the printer's display form, not just the reason.
        EXPECT_TRUE(error.contains(c.printer.display())) << error.toStdString();
        EXPECT_LE(took, c.limitMs + kSlackMs);
        if (c.limitMs > 0 && c.limitMs != kConnectMs) {
            EXPECT_LE(took, kConnectMs + c.limitMs + kSlackMs);
        }
    }
    // The dropping fake reads 1000 bytes of the large job and then closes; what it took is kept as
    // one job.
    EXPECT_TRUE(dropping.waitForJobs(1));
    EXPECT_EQ(dropping.jobs().value(0).size(), 1000);
}

TEST_F(EscPosPortTest, DeviceFileGetsTheBytesAndAMissingOneIsNamed)
{
    QTemporaryDir dir;
    const QString device = dir.path() + QStringLiteral("/lp0");
    QFile file(device);
    // An empty regular file at the device path; send writes into it as into a printer node, and
    // reading it back shows exactly the job.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray job("\x1b@\xbb\xb6\n\x1d\x56\x42\x00", 9);
    EXPECT_EQ(EscPosPort::send(PrinterAddress::parse(QStringLiteral("escpos:") + device), job), QString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == job);

    const QString gone = dir.path() + QStringLiteral("/lp9");
    const QString error = EscPosPort::send(PrinterAddress::parse(QStringLiteral("escpos:") + gone), job);
    EXPECT_TRUE(error.contains(gone)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(gone)) << "a missing device must not be created as a file";

    // A device nobody reads (a FIFO without a reader) is refused at once, not waited on.
    const QString fifo = dir.path() + QStringLiteral("/fifo");
    // With no process holding the read end, a blocking POSIX open of a FIFO for writing would wait
    // indefinitely, so send must fail instead, within the write limit plus slack.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(EscPosPort::send(PrinterAddress::parse(QStringLiteral("escpos:") + fifo), job).isEmpty());
    EXPECT_LE(t.elapsed(), kWriteMs + kSlackMs);
}

// Jobs queued for the printers' thread: the caller goes on at once, each job reaches
// its printer whole and in the order queued, and each tells its end on this thread.
TEST_F(EscPosPortTest, QueuedJobsGoOutOneAfterTheOtherInTheirOrder)
{
    FakeEscPosPrinter printer;
    const PrinterAddress address = PrinterAddress::parse(printer.address());
    QByteArray second = largeJob();
    // Same size as the first job but a different fill, so swapping the two on the wire fails the
    // comparison below.
    second.fill('b');
    const QList<QByteArray> jobs { largeJob(), second, QByteArray("\x1b@cut", 5) };
    QStringList ended;
    // The thread id each callback runs on is compared with this one.
    const Qt::HANDLE caller = QThread::currentThreadId();
    bool onCaller = true;
    for (int i = 0; i < jobs.size(); ++i)
        EscPosPort::queue(address, jobs[i], [&, i](const QString& error) {
            ended << QStringLiteral("%1:%2").arg(i).arg(error);
            onCaller = onCaller && QThread::currentThreadId() == caller;
        });
    // queue returns before any job ends, so no callback has run yet.
    EXPECT_TRUE(ended.isEmpty());
    // qWaitFor spins this thread's event loop, which is where the callbacks are delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == jobs.size(); }, 10000));
    // Entries are index:error; nothing after each colon means every job succeeded, and the list
    // order is the order they ended.
    EXPECT_EQ(ended, (QStringList { "0:", "1:", "2:" }));
    EXPECT_TRUE(onCaller);
    ASSERT_TRUE(printer.waitForJobs(static_cast<int>(jobs.size())));
    ASSERT_EQ(printer.jobs().size(), jobs.size());
    for (int i = 0; i < jobs.size(); ++i)
        EXPECT_TRUE(printer.jobs()[i] == jobs[i]) << "job " << i;
    EXPECT_EQ(EscPosPort::pending(), 0);
}

// The program's end: what is queued gets a bounded wait; a printer that does not answer
// by then is abandoned and tells nobody afterwards. The queue goes on working.
TEST_F(EscPosPortTest, FinishWaitsForQueuedJobsThenAbandonsThem)
{
    // With nothing queued, finish reports success even with no time to wait.
    EXPECT_TRUE(EscPosPort::finish(0));
    FakeEscPosPrinter printer;
    int told = 0;
    EscPosPort::queue(PrinterAddress::parse(printer.address()), QByteArray("x"), [&](const QString&) { ++told; });
    // The job ended within 5 s, so finish returns true; its callback is still posted to this
    // thread and has not run yet.
    EXPECT_TRUE(EscPosPort::finish(5000));
    EXPECT_EQ(told, 0) << "told on this thread, after";
    EXPECT_TRUE(printer.waitForJobs(1));

    const HangingListener hanging;
    for (int i = 0; i < 2; ++i)
        EscPosPort::queue(network(hanging.port()), QByteArray("x"), [&](const QString&) { told += 10; });
    // Two jobs to a listener that never answers cannot end in 10 ms, so finish gives up and
    // returns false.
    EXPECT_FALSE(EscPosPort::finish(10));
    // The abandoned jobs still leave the queue within one connect limit plus slack; the wait also
    // runs the first job's posted callback.
    ASSERT_TRUE(QTest::qWaitFor([] { return EscPosPort::pending() == 0; }, kConnectMs + kSlackMs));
    QCoreApplication::processEvents();
    // 1 is the first job's callback alone: neither abandoned job added its 10.
    EXPECT_EQ(told, 1);

    // After abandoning, the queue still takes new jobs and reports their end.
    EscPosPort::queue(PrinterAddress::parse(printer.address()), QByteArray("y"), [&](const QString&) { ++told; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told == 2; }, 5000));
    EXPECT_TRUE(printer.waitForJobs(2));
}
