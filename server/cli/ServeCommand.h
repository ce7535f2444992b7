#pragma once

#include "CommandLine.h"

#include <string>

namespace cli {
// Serves the shop until SIGINT or SIGTERM. Returns the exit code.
int serveCommand(const Args& a, const std::string& db);
// "make-certificate CERT KEY NAME...": a key and a self-signed certificate for the server.
int makeCertificateCommand(const Args& a);
}
