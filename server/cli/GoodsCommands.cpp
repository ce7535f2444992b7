#include "GoodsCommands.h"

#include "AuditStore.h"
#include "GoodsStore.h"
#include "ShopStorage.h"

#include <iostream>

namespace cli {

int goodsCommand(const Args& a, const std::string& db)
{
    if (a.words.size() != 3 || a.words[1] != "remove") {
        std::cerr << kUsage;
        return 2;
    }
    const std::string& code = a.words[2];
    ShopStorage storage(db, 1);
    auto conn = storage.db();
    DbTransaction tx(*conn);
    const auto version = goods::remove(*conn, code);
    if (!version) {
        std::cerr << "tallyo-server: no goods with the code " << code << "\n";
        return 1;
    }
    audit::record(*conn, nowMs(), audit::kConsole, "goods removed", code, "goods version " + std::to_string(*version));
    tx.commit();
    std::cout << "goods " << code << " removed\n";
    return 0;
}

}
