#include "ServeCommand.h"

#include "Money.h"
#include "SelfSignedCertificate.h"
#include "ShopServer.h"
#include "ShopService.h"
#include "Text.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace cli {

int serveCommand(const Args& a, const std::string& db)
{
    ShopOptions options;
    options.databasePath = db;
    options.clockOutsPerDay = intOption(a, "clock-outs-per-day", 1);
    options.paymentDelayMs = intOption(a, "payment-delay-ms", 3000);
    if (options.clockOutsPerDay < 1 || options.paymentDelayMs < 0)
        throw std::invalid_argument("--clock-outs-per-day must be at least 1 and --payment-delay-ms not negative");
    if (auto limit = a.get("max-till-priced")) {
        const auto units = money::parse(*limit);
        if (!units || *units < 0)
            throw std::invalid_argument("--max-till-priced needs an amount of yuan, not \"" + *limit + "\"");
        options.maxTillPriced = *units;
    }
    const std::string host = a.get("host").value_or("0.0.0.0");
    const int port = intOption(a, "port", 8080);

    ServerOptions http;
    http.maxConnections = intOption(a, "max-connections", http.maxConnections);
    http.maxConnectionsPerAddress = intOption(a, "max-connections-per-address", http.maxConnectionsPerAddress);
    http.requestTimeoutMs = intOption(a, "request-timeout-ms", http.requestTimeoutMs);
    http.idleTimeoutMs = intOption(a, "idle-timeout-ms", http.idleTimeoutMs);
    if (http.maxConnections < 1 || http.maxConnectionsPerAddress < 1 || http.requestTimeoutMs < 1
        || http.idleTimeoutMs < 1)
        throw std::invalid_argument("connection limits and time-outs must be at least 1");
    if (auto proxies = a.get("trusted-proxy")) {
        for (const std::string_view part : shoptext::split(*proxies, ',')) {
            const std::string proxy(part);
            if (ShopServer::canonicalAddress(proxy).empty())
                throw std::invalid_argument("--trusted-proxy needs IP addresses, not \"" + proxy + "\"");
            http.trustedProxies.push_back(proxy);
        }
    }
    http.tlsCertFile = a.get("tls-cert").value_or("");
    http.tlsKeyFile = a.get("tls-key").value_or("");
    if (http.tlsCertFile.empty() != http.tlsKeyFile.empty())
        throw std::invalid_argument("--tls-cert and --tls-key go together");
    auto logFile = std::make_shared<std::ofstream>();
    if (auto path = a.get("log")) {
        logFile->open(*path, std::ios::app);
        if (!*logFile)
            throw std::invalid_argument("cannot write the log file " + *path);
    }
    auto logMutex = std::make_shared<std::mutex>();
    auto log = [logFile, logMutex](const std::string& line) {
        std::lock_guard lock(*logMutex);
        std::ostream& out = logFile->is_open() ? static_cast<std::ostream&>(*logFile) : std::cerr;
        out << line << std::endl;
    };
    http.log = log;
    options.log = log;

    // SIGINT/SIGTERM are taken by sigwait below, not by the server's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ShopService service(options);
    ShopServer server(service, http);
    const int bound = server.start(host, port);
    if (bound < 0) {
        std::cerr << "tallyo-server: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "listening on " << (server.tls() ? "https" : "http") << "://" << host << ":" << bound << "/"
              << std::endl;
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
    std::cout << "stopped" << std::endl;
    return 0;
}

int makeCertificateCommand(const Args& a)
{
    if (a.words.size() < 4) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        selfsigned::make(a.words[1], a.words[2], std::vector<std::string>(a.words.begin() + 3, a.words.end()));
    } catch (const std::exception& e) {
        std::cerr << "tallyo-server: " << e.what() << "\n";
        return 1;
    }
    std::cout << "certificate " << a.words[1] << " and key " << a.words[2] << " written\n";
    return 0;
}

}
