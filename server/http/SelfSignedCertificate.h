#pragma once

#include <string>
#include <vector>

namespace selfsigned {
// Writes a new P-256 key and a self-signed certificate (PEM) naming the given IP
// addresses and host names, valid for `days`. A shop without its own certificate
// authority installs the certificate file on its tills as the one to trust.
// Throws std::runtime_error on failure.
void make(
    const std::string& certFile, const std::string& keyFile, const std::vector<std::string>& names, int days = 3650);
}
