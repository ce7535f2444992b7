// The tills' copy of the goods on a real tallyo-server over loopback (service + HTTP in
// this process, SQLite in a temporary file): the first full copy of the shop's goods
// (pcGoodsSync from version 0, page by page; time and bytes), and what one changed
// price costs afterwards (the change, then pcGoodsSync from the version the till held).
//
//   bench_server_goods_sync [goods=100000]
//   bench_server_goods_sync --tiny   (50 goods)
#include "../support/Timing.h"
#include "GoodsStore.h"
#include "LoginStore.h"
#include "ShopServer.h"
#include "ShopService.h"
#include "ShopStorage.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
// The owner's phone number, used both for the account that is created and for the phone parameter
// of every request, so that the session and the requests match.
const std::string kOwner = "13800000001";

// Gives each index its own bar code: "69" followed by 10000000000 + i, so i = 0 gives
// 6910000000000 and i = 42 gives 6910000000042. The change loop reuses these codes to hit goods
// that already exist.
std::string code(int i)
{
    return "69" + std::to_string(10000000000LL + i);
}

// One sync pass as seen by the till. version is the last page's "next", which the caller holds for
// the following sync. goods and bytes are summed over all pages. ok turns false on any failed HTTP
// request or any envelope status other than "200".
struct Copy {
    long long version = 0;
    int goods = 0;
    int pages = 0;
    std::size_t bytes = 0;
    bool ok = true;
};

// Reads every change after `since`, page by page, as a till does.
Copy syncFrom(httplib::Client& client, const httplib::Headers& headers, long long since)
{
    Copy copy;
    for (;;) {
        const std::string t = "/pcGoodsSync?phone=" + kOwner + "&shop_id=1&since=" + std::to_string(since);
        auto res = client.Get(t.c_str(), headers);
        if (!res || res->status != 200) {
            copy.ok = false;
            return copy;
        }
        copy.bytes += res->body.size();
        ++copy.pages;
        const auto reply = nlohmann::json::parse(res->body);
        if (reply.value("status", "") != "200") {
            copy.ok = false;
            return copy;
        }
        copy.goods += static_cast<int>(reply["data"].size());
        // Each page is asked for from the previous page's "next", so the pages chain until "more"
        // is false.
        since = reply["next"].get<long long>();
        if (!reply["more"].get<bool>()) {
            copy.version = since;
            return copy;
        }
    }
}
}

int main(int argc, char** argv)
{
    Timing::init(argc, argv);
    // The goods count comes from the first argument, at least 1, with a default of 100000. The 50
    // is the count used under --tiny, as the usage line says.
    const int goodsCount = Timing::size(argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000, 50);
    // Naming the directory after the process id keeps runs apart. Removing it first clears
    // anything left behind by an earlier process with the same id.
    const auto dir = std::filesystem::temp_directory_path() / ("tallyo-bench-goods-sync-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    int failures = 0;
    {
        // The service and the server live in this block, so they are gone before the directory is
        // removed at the end.
        ShopOptions options;
        options.databasePath = (dir / "shop.db").string();
        ShopService service(options);
        std::string bearer;
        {
            auto db = service.storage().db();
            accounts::add(*db, { kOwner, 1, 1, 1 }, "1234", 0);
            bearer = "Bearer " + sessions::create(*db, kOwner, service.now());
            DbTransaction tx(*db);
            for (int i = 0; i < goodsCount; ++i) {
                const goods::Goods g { code(i), "goods " + std::to_string(i), 11, "个", 10000, 25000 + i,
                    i % 3 ? std::nullopt : std::optional<std::int64_t>(20000), 100 };
                goods::add(*db, g);
                // Each goods is also noted as a change from nothing, which is what the sync from
                // version 0 then finds.
                goods::noteChange(*db, std::nullopt, g);
            }
            tx.commit();
        }
        ShopServer server(service, {});
        const int port = server.start("127.0.0.1", 0);
        if (port <= 0) {
            std::fprintf(stderr, "cannot listen\n");
            return 1;
        }
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        const httplib::Headers headers { { "Authorization", bearer } };

        Copy full;
        // Three full copies are made, each from version 0. Only the last one stays in full, and
        // its version seeds held.
        const auto first = Timing::each(Timing::runs(3), [&](int) {
            full = syncFrom(client, headers, 0);
            if (!full.ok || full.goods != goodsCount)
                ++failures;
        });
        std::printf("%d goods: a full copy is %d pages, %zu bytes (%.1f bytes a goods)\n", goodsCount, full.pages,
            full.bytes, full.goods ? double(full.bytes) / full.goods : 0.0);
        Timing::print("full copy from version 0 (all pages)", first);

        long long held = full.version;
        std::size_t lastBytes = 0;
        Timing::Samples change, sync;
        for (int i = 0; i < Timing::runs(50); ++i) {
            // The bar code is one of the existing goods and the price cycles from 3 to 9, so for i
            // = 8 this is code(8) at price 4. Each request is expected to change exactly one
            // goods.
            const std::string t = "/pcAddGoods?phone=" + kOwner + "&shop_id=1&name=&TypeId=11&in_price=1&price="
                + std::to_string(3 + i % 7) + "&unit=个&stock=1&bar_code=" + code(i % goodsCount);
            change.add(Timing::once([&] {
                auto res = client.Get(t.c_str(), headers);
                if (!res || res->status != 200)
                    ++failures;
            }));
            Copy next;
            // The sync starts from the version held after the previous sync, so it should read
            // only this change: one goods, on one page.
            sync.add(Timing::once([&] { next = syncFrom(client, headers, held); }));
            if (!next.ok || next.goods != 1)
                ++failures;
            held = next.version;
            lastBytes = next.bytes;
        }
        Timing::print("one price changed (pcAddGoods)", change);
        Timing::print("sync after one change, from the held version", sync);
        std::printf("after one change the till reads one page of %zu bytes\n", lastBytes);
        server.stop();
    }
    // Runs after the block, once the database file is no longer in use.
    std::filesystem::remove_all(dir);
    if (failures)
        std::fprintf(stderr, "%d failed requests\n", failures);
    return failures ? 1 : 0;
}
