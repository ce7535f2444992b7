// What the outbox adds to an account-mode sale. A 30-line cart is posted to a shop
// server on 127.0.0.1 that answers at once (cpp-httplib), three ways:
//   sent directly       one "pcPayOutStock" request, as a till without an outbox does
//   through the outbox  written to the outbox (one durable commit), sent by the outbox
//                       worker with its Idempotency-Key, marked delivered (a second commit)
//   outbox writes alone the two commits without any request
// Figures are medians over repeated runs; "added" is the outbox path minus the direct one.
#include "../support/BenchShop.h"
#include "../support/Timing.h"
#include "core/Amount.h"
#include "core/Database.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ServerConfig.h"
#include "core/uGetDataThread.h"
#include "sales/RemoteSalePosting.h"
#include "sales/SoldLines.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <httplib.h>

#include <cstdio>
#include <thread>

namespace {
constexpr int kLines = 30;
const QString kUser = QStringLiteral("13800005678");

} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    const int kRuns = Timing::runs(50);
    QCoreApplication app(argc, argv);
    httplib::Server shop;
    shop.set_tcp_nodelay(true);
    shop.Get("/pcPayOutStock", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"200","msg":"销售已记录"})", "application/json");
    });
    const int port = shop.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { shop.listen_after_bind(); });
    while (!shop.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ServerConfig::setBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("src/sql.mdb"));
    Database db(file);
    BenchShop::cart(db, kLines);
    Query pay(&db);
    OutboxWorker worker(file);
    worker.start();
    const SaleFacts sale { QString(), Amount::fromInt(210), Amount::fromInt(210) };
    const QString request = RemoteSalePosting::requestFor(kUser, orderDescription(readSoldLines(pay)), sale);

    Timing::Samples direct, outbox, writes;
    int kept = 0;
    for (int run = 0; run < kRuns; ++run) {
        direct.add(Timing::once([&] { fetchReplyText(request); }));
        outbox.add(Timing::once([&] { kept += RemoteSalePosting(kUser, pay, db, &worker).post(sale).kept ? 1 : 0; }));
        writes.add(Timing::once([&] {
            const QString id = Outbox::newSaleId();
            Outbox box(db);
            box.put(id, kUser, request, sale.saleTotal, QStringLiteral("charging"));
            box.setState(id, QStringLiteral("unpaid"));
        }));
    }
    worker.stop();
    shop.stop();
    serving.join();

    std::printf("account-mode sale of %d lines (%d not acknowledged)\n", kLines, kept);
    Timing::print("  sent directly", direct);
    Timing::print("  through the outbox", outbox);
    Timing::print("  outbox writes alone", writes);
    std::printf(
        "  added by the outbox per sale (medians): %.2f ms\n", Timing::median(outbox.ms) - Timing::median(direct.ms));
    return kept == 0 ? 0 : 1;
}
