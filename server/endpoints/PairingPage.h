#pragma once

#include "LoginPairing.h"
#include "ShopService.h"

#include <exception>
#include <functional>
#include <string>

// The page a staff member's phone opens from a till's login QR code: GET shows the form,
// POST checks phone and PIN and pairs the code with the account. The PIN is checked only
// for a code that a till is showing, and only as often as the limits on wrong PINs let.
class PairingPage {
public:
    PairingPage(ShopService& service, LoginPairing& pairing, std::function<void(const std::string&)> log);

    // client: the address the request came from (limits count per address).
    ShopReply show(const ShopParams& params, const std::string& client);
    ShopReply submit(const ShopParams& form, const std::string& client);

private:
    ShopReply showing(const ShopParams& params, const std::string& client);
    ShopReply submitting(const ShopParams& form, const std::string& client);
    ShopReply failure(const std::exception& e) const;

    ShopService& m_service;
    LoginPairing& m_pairing;
    std::function<void(const std::string&)> m_log;
};
