#pragma once

#include "ShopServer.h"
#include "ShopService.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

// A real tallyo-server (service + HTTP) on 127.0.0.1 and a free port, its database in a
// fresh temporary folder, its clock pinned to a known local time that tests move on.
// Two accounts exist: the owner kBoss (all rights) and the cashier kCashier (sell).
class ShopServerTest : public ::testing::Test {
protected:
    static constexpr const char* kBoss = "13800000001";
    static constexpr const char* kCashier = "13800000002";
    static constexpr const char* kClerk = "13800000003"; // purchase only

    void SetUp() override;
    void TearDown() override;

    // Restarts the service on the same database file with changed options.
    void restart(const std::function<void(ShopOptions&)>& change = {});

    // GET path?query (query given as key/value pairs, percent-encoded here); the body
    // parsed as JSON (a test failure when it is not).
    nlohmann::json get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
        int* httpStatus = nullptr);
    httplib::Result raw(const std::string& target);
    // The same with phone=<who>&shop_id=1 in front.
    nlohmann::json call(const std::string& path, const std::string& who,
        const std::vector<std::pair<std::string, std::string>>& more = {});

    // Adds goods through pcAddGoods as the owner; expects success.
    void addGoods(const std::string& code, const std::string& name, const std::string& price, int stock,
        const std::string& vipPrice = "");
    long long stockOf(const std::string& code);

    void advance(long long ms) { m_now += ms; }
    static long long localMs(int year, int month, int day, int hour, int minute, int second = 0);

    std::filesystem::path m_dir;
    std::atomic<long long> m_now { 0 };
    ShopOptions m_options;
    std::unique_ptr<ShopService> m_service;
    std::unique_ptr<ShopServer> m_server;
    int m_port = 0;
};

std::string statusOf(const nlohmann::json& reply);
