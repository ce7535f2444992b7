// The till's sale posting as a process of its own, for tests that kill it (SIGKILL) at
// a chosen moment and start it again:
//
//   tallyo_outbox_till DATABASE BASEURL ACCOUNT post     posts the cart in `pay` as a
//       cash sale without member, then waits until the outbox has delivered everything
//   tallyo_outbox_till DATABASE BASEURL ACCOUNT deliver  what a restart does: the
//       outbox worker delivers what an earlier run left behind
//
// It prints "done" when nothing waits any more and exits with 0; with 1 after 30 s.
#include "core/Amount.h"
#include "core/Database.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ServerConfig.h"
#include "sales/RemoteSalePosting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    ServerConfig::setBaseUrl(QString::fromLocal8Bit(argv[2]));
    ServerConfig::setTimeouts(1000, 3000);
    const QString account = QString::fromLocal8Bit(argv[3]);
    const QString mode = QString::fromLocal8Bit(argv[4]);
    if (argc == 6)
        ServerConfig::setSessionSecret(QString::fromLatin1(argv[5])); // the session of the till's login

    Database db(file);
    Query pay(&db);
    OutboxWorker worker(file);
    worker.start();
    if (mode == u"post")
        RemoteSalePosting(account, pay, db, &worker).post({ QString(), Amount::fromInt(5), Amount::fromInt(4) });
    QElapsedTimer clock;
    clock.start();
    Outbox box(db);
    while (clock.elapsed() < 30000) {
        if (box.waitingCount() == 0) {
            std::printf("done\n");
            std::fflush(stdout);
            return 0;
        }
        QThread::msleep(50);
    }
    return 1;
}
