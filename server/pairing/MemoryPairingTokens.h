#pragma once

#include "PairingTokens.h"

#include <deque>
#include <map>
#include <mutex>

// The tokens of a lone server, in its memory.
class MemoryPairingTokens : public PairingTokens {
public:
    explicit MemoryPairingTokens(PairingLimits limits)
        : m_limits(limits)
    {
    }

    PairingState touch(const std::string& token, std::int64_t nowMs, const std::string& address) override;
    bool pair(const std::string& token, const PairedAccount& account, std::int64_t nowMs) override;
    void failure(const std::string& token) override;
    std::optional<PairedAccount> claim(const std::string& token, std::int64_t nowMs) override;
    bool hold(const std::string& token, const std::string& keyHash, std::int64_t nowMs) override;
    bool polledSince(const std::string& token, std::int64_t sinceMs) override;

private:
    struct Entry {
        PairingRecord record;
        std::string tillKey; // hash of the key of the till that holds the token
        std::int64_t polledMs = 0; // that till's last poll
        std::string credentials; // of the account paired with
    };
    void purge(std::int64_t nowMs);

    PairingLimits m_limits;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_tokens;
    std::map<std::string, std::deque<std::int64_t>> m_tokensByAddress;
};
