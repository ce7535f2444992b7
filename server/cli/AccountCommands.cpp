#include "AccountCommands.h"

#include "AccountStore.h"
#include "NoticeStore.h"
#include "PairingStore.h"
#include "ShopStorage.h"

#include <iostream>
#include <stdexcept>

namespace cli {

int accountCommand(const Args& a, const std::string& db)
{
    ShopStorage storage(db, 1);
    auto conn = storage.db();
    const std::string& verb = a.words.size() > 1 ? a.words[1] : std::string();
    if (verb == "list") {
        std::cout << "phone        admin sell purchase\n";
        for (const Account& acc : accounts::list(*conn))
            std::cout << acc.phone << "  " << acc.admin << "     " << acc.sell << "    " << acc.purchase << "\n";
        return 0;
    }
    if ((verb == "remove" || verb == "unlock") && a.words.size() == 3) {
        const std::string& phone = a.words[2];
        if (!accounts::validPhone(phone))
            throw std::invalid_argument("the phone number must be 11 digits: " + phone);
        if (verb == "remove") {
            const int ended = accounts::remove(*conn, phone, nowMs());
            std::cout << "account " << phone << " removed, " << ended << " session(s) ended\n";
        } else {
            pinfailures::clear(*conn, phone);
            std::cout << "wrong PINs of " << phone << " forgotten: it may log in again from every address\n";
        }
        return 0;
    }
    if ((verb != "add" && verb != "set") || a.words.size() != 3) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string phone = a.words[2];
    std::optional<std::string> pin = a.get("pin");
    if (verb == "add") {
        if (!pin) {
            std::string line;
            std::getline(std::cin, line);
            pin = line;
        }
        Account acc { phone, rightOption(a, "admin").value_or(0), rightOption(a, "sell").value_or(0),
            rightOption(a, "purchase").value_or(0) };
        accounts::add(*conn, acc, *pin, nowMs());
        std::cout << "account " << phone << " added\n";
    } else {
        accounts::set(
            *conn, phone, pin, rightOption(a, "admin"), rightOption(a, "sell"), rightOption(a, "purchase"), nowMs());
        std::cout << "account " << phone << " changed\n";
    }
    return 0;
}

int noticeCommand(const Args& a, const std::string& db)
{
    // The tills show it in one line of their status bar.
    if (a.words[1].find_first_of("\r\n") != std::string::npos) {
        std::cerr << "tallyo-server: the notice must be one line\n";
        return 1;
    }
    ShopStorage storage(db, 1);
    auto conn = storage.db();
    notices::set(*conn, a.words[1], nowMs());
    std::cout << "notice set\n";
    return 0;
}

}
