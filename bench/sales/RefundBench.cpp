// An account-mode refund of one line, from "确认退货" to the refund slip's printer bytes,
// against a shop server on 127.0.0.1 that answers at once (cpp-httplib):
//   server's reply alone   the "pcSaleRefund" POST sent directly, nothing else
//   confirm to the slip    the refund written to the outbox, sent by the outbox worker
//                          with its Idempotency-Key, marked delivered with its answer,
//                          read back, and the "退货单" built and encoded for ESC/POS
// "added by the till" is the second minus the first (medians): the aim is 50 ms at most.
#include "../support/Timing.h"
#include "core/Database.h"
#include "core/OutboxWorker.h"
#include "core/ReplyEnvelope.h"
#include "core/ServerConfig.h"
#include "sales/EscPosReceipt.h"
#include "sales/RemoteSaleJournal.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <httplib.h>

#include <cstdio>
#include <thread>

namespace {
const QString kUser = QStringLiteral("13800000001");
const char* kReply = R"({"status":"200","msg":"退货已完成","data":{"refund_number":"R17","sale_number":"1042",)"
                     R"("riqi":"2026/03/07 10:00:00","amount":"3.50","payment":"现金","member":"13912345678",)"
                     R"("points_back":"3","points_kept":"0","lines":[{"line":1,"bar_code":"6901234567892",)"
                     R"("name":"可乐","quantity":1,"charged":"3.50"}]}})";
} // namespace

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int kRuns = Timing::runs(50);
    httplib::Server shop;
    shop.set_tcp_nodelay(true);
    shop.Post("/pcSaleRefund",
        [](const httplib::Request&, httplib::Response& res) { res.set_content(kReply, "application/json"); });
    const int port = shop.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { shop.listen_after_bind(); });
    while (!shop.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ServerConfig::setBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sql.mdb"));
    Database db(file);
    OutboxWorker worker(file);
    worker.start();
    RemoteSaleJournal journal(kUser, true, db, &worker);
    const std::vector<ReturnLine> lines { { 1, 1 } };
    const QString request = RemoteSaleJournal::refundRequest(kUser, QStringLiteral("1042"), lines, QString());

    Timing::Samples direct, confirmed;
    int failed = 0;
    for (int run = 0; run < kRuns; ++run) {
        direct.add(Timing::once([&] { sendRequest(request, {}, true); }));
        confirmed.add(Timing::once([&] {
            const RefundResult r = journal.refund(QStringLiteral("1042"), lines);
            failed += r.outcome == RefundResult::Outcome::Done ? 0 : 1;
            EscPosReceipt::encode(
                ReceiptBuilder(EscPosReceipt::measure(), EscPosReceipt::cellsPerLine(80)).buildRefund(refundReceipt(r)),
                QImage(), EscPosReceipt::dotsPerLine(80));
        }));
    }
    worker.stop();
    shop.stop();
    serving.join();

    std::printf("account-mode refund of one line (%d not made)\n", failed);
    Timing::print("  server's reply alone", direct);
    Timing::print("  confirm to the slip's printer bytes", confirmed);
    std::printf("  added by the till (medians): %.2f ms\n", Timing::median(confirmed.ms) - Timing::median(direct.ms));
    return failed == 0 ? 0 : 1;
}
