// Account mode without the shop server, against a real shop server (the server's own
// code, in a process of its own over loopback, SQLite) with the fault proxy in front:
//  - the first full copy of the shop's goods to the till (GoodsSync): time, and the till
//    process's peak memory during it (budget 5 s and 60 MB for 100,000 goods);
//  - one price changed on the server: the time until the till has it, with the sync's
//    own poll period, and the requests and bytes that cost the server (budget 30 s, one
//    small reply);
//  - a scan answered from the till's copy while offline, 13 digits + Enter in the
//    cashier window (budget: median 1.5 ms, like local mode);
//  - 20 scans in a row with the server black-holed (the proxy holds every connection
//    without an answer or a reset), starting online (budget: under 2 s in total).
//
//   bench_sales_offline [goods=100000]
//   bench_sales_offline --tiny   (500 goods, short waits)
#include "../support/Timing.h"
#include "FaultProxy.h"

#include "core/GoodsCache.h"
#include "core/GoodsSync.h"
#include "core/Paths.h"
#include "core/ServerConfig.h"
#include "core/ServerLink.h"
#include "core/Session.h"
#include "core/UDm.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "gui/TipManager.h"
#include "sales/Cart.h"
#include "sales/UnitPay.h"

#include "AccountStore.h"
#include "GoodsStore.h"
#include "ShopServer.h"
#include "ShopService.h"
#include "ShopStorage.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const std::string kOwner = "13800000001";

std::string code(int i)
{
    return "69" + std::to_string(10000000000LL + i);
}

// The shop server in a child process: seeds the goods, then serves until killed. Writes
// "<port> <bearer>\n" to `out` once it listens.
[[noreturn]] void serveShop(const std::string& dbPath, int goodsCount, int out)
{
    ShopOptions options;
    options.databasePath = dbPath;
    ShopService service(options);
    std::string bearer;
    {
        auto db = service.storage().db();
        accounts::add(*db, { kOwner, 1, 1, 1 }, "1234", 0);
        bearer = sessions::create(*db, kOwner, service.now());
        DbTransaction tx(*db);
        for (int i = 0; i < goodsCount; ++i) {
            const goods::Goods g { code(i), "商品 " + std::to_string(i), 11, "个", 10000, 25000 + i,
                i % 3 ? std::nullopt : std::optional<std::int64_t>(20000), 100 };
            goods::add(*db, g);
            goods::noteChange(*db, std::nullopt, g);
        }
        tx.commit();
    }
    ShopServer server(service, {});
    const int port = server.start("127.0.0.1", 0);
    const std::string line = std::to_string(port) + " " + bearer + "\n";
    if (::write(out, line.data(), line.size()) < 0)
        std::_Exit(1);
    ::close(out);
    for (;;)
        ::pause();
}

// Peak resident memory of this process since the last reset, in MB (Linux).
double peakMb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

double rssMb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Waits, the event loop running, until `done` or `limitMs` passed; the time taken.
template <typename F> double waitFor(F&& done, int limitMs)
{
    const auto t = std::chrono::steady_clock::now();
    while (!done() && Timing::msSince(t) < limitMs)
        QTest::qWait(2);
    return Timing::msSince(t);
}
} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    const int goodsCount = Timing::size(argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000, 500);
    int failures = 0;

    // The server first, before this process has threads of its own.
    const auto serverDir
        = std::filesystem::temp_directory_path() / ("tallyo-bench-offline-" + std::to_string(::getpid()));
    std::filesystem::remove_all(serverDir);
    std::filesystem::create_directories(serverDir);
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        serveShop((serverDir / "shop.db").string(), goodsCount, fds[1]);
    }
    ::close(fds[1]);
    std::string started;
    char ch;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n')
        started += ch;
    ::close(fds[0]);
    const auto space = started.find(' ');
    if (space == std::string::npos) {
        std::fprintf(stderr, "the shop server did not start\n");
        return 1;
    }
    const int port = std::stoi(started.substr(0, space));
    const std::string bearer = started.substr(space + 1);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TallyoApplication app(argc, argv);
    MessageBox::setAnsweringMode(true);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    Paths::setAppDirOverride(dir.path());
    session().user = QString::fromStdString(kOwner);
    session().role = QStringLiteral("boss");
    session().admin = session().sell = session().purchase = 1;

    {
        FaultProxy proxy(port);
        ServerConfig::setBaseUrl(proxy.baseUrl());
        ServerConfig::setSessionSecret(QString::fromStdString(bearer));

        TDM dm(TipManager::instance());
        DM = &dm;
        // The sync is started below, once memory is measured from here.
        session().user = kLocalUser;
        dm.DataModuleCreate();
        session().user = QString::fromStdString(kOwner);
        QCoreApplication::processEvents();
        GoodsCache cache(*dm.con_main);

        // First full copy.
        const double rssBefore = rssMb();
        resetPeak();
        const double copyMs = Timing::once([&] {
            dm.startGoodsSync();
            waitFor([&] { return cache.count() == goodsCount; }, 120000);
        });
        const double peak = peakMb();
        if (cache.count() != goodsCount)
            ++failures;
        std::printf("first full copy of %d goods: %.0f ms, %d pages; till memory %.1f MB before, peak %.1f MB "
                    "(+%.1f MB)\n",
            goodsCount, copyMs, proxy.received("pcGoodsSync"), rssBefore, peak, peak - rssBefore);

        // One price changed on the server, with the sync's own poll period.
        httplib::Client client("127.0.0.1", port);
        const httplib::Headers auth { { "Authorization", "Bearer " + bearer } };
        Timing::Samples arrive;
        int requests = 0;
        std::size_t replyBytes = 0;
        const int changes = Timing::runs(3);
        if (Timing::tiny())
            dm.goodsSync->setPeriods(200, GoodsSync::kProbeMs);
        for (int i = 0; i < changes; ++i) {
            const qint64 held = cache.version();
            const std::string newPrice = std::to_string(4 + i);
            const std::string t = "/pcAddGoods?phone=" + kOwner + "&shop_id=1&name=&TypeId=11&in_price=1&price="
                + newPrice + "&unit=%E4%B8%AA&stock=1&bar_code=" + code(i);
            const int asked = proxy.received("pcGoodsSync");
            const auto changed = std::chrono::steady_clock::now();
            auto res = client.Get(t.c_str(), auth);
            if (!res || res->status != 200)
                ++failures;
            waitFor(
                [&] {
                    const auto g = cache.find(QString::fromStdString(code(i)));
                    return g && g->price.toString() == QString::fromStdString(newPrice);
                },
                60000);
            arrive.add(Timing::msSince(changed));
            requests = proxy.received("pcGoodsSync") - asked;
            const std::string since = "/pcGoodsSync?phone=" + kOwner + "&shop_id=1&since=" + std::to_string(held);
            if (auto r = client.Get(since.c_str(), auth))
                replyBytes = r->body.size();
        }
        Timing::print("one changed price on the till (poll every 10 s)", arrive.summary());
        std::printf("the last change cost the server %d pcGoodsSync request(s); the reply with it: %zu bytes\n\n",
            requests, replyBytes);
        dm.goodsSync->setPeriods(GoodsSync::kPollMs, GoodsSync::kProbeMs);

        // Scans from the till's copy, offline.
        auto* w = new TFormPay;
        w->resize(1024, 700);
        w->show();
        w->delete_all();
        ServerLink::instance()->lost();
        QCoreApplication::processEvents();
        const int scans = Timing::runs(300);
        const auto offline = Timing::each(scans, [&](int i) {
            if (i % 100 == 0)
                w->delete_all();
            QTest::keyClicks(w->edt_tiaoma, QString::fromStdString(code((i * 7919) % goodsCount)));
            QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
        });
        Timing::print("offline scan from the till's goods (13 digits + Enter)", offline.summary());
        if (Cart(*dm.qry_pay).isEmpty())
            ++failures;

        // Black-holed server: every connection held, no answer, no reset.
        w->delete_all();
        proxy.setEveryRequest(FaultProxy::Fault::HoldRequest);
        ServerLink::instance()->answered();
        const int asked = proxy.received("pcBarSearch");
        const double twenty = Timing::once([&] {
            for (int i = 0; i < 20; ++i) {
                QTest::keyClicks(w->edt_tiaoma, QString::fromStdString(code(i)));
                QTest::keyClick(w->edt_tiaoma, Qt::Key_Return);
            }
        });
        std::printf("20 scans with the server black-holed: %.0f ms in total (%d went to the server), %zu lines\n",
            twenty, proxy.received("pcBarSearch") - asked, Cart(*dm.qry_pay).lines().size());
        if (Cart(*dm.qry_pay).lines().size() != 20)
            ++failures;
        proxy.setEveryRequest(FaultProxy::Fault::Pass);
        delete w;
        dm.goodsSync.reset();
        DM = nullptr;
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    std::filesystem::remove_all(serverDir);
    if (failures)
        std::fprintf(stderr, "%d failures\n", failures);
    return failures ? 1 : 0;
}
