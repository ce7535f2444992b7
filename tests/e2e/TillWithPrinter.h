#pragma once

#include "RealShopServer.h"

#include "FakeEscPosPrinter.h"
#include "FaultProxy.h"
#include "core/IniFile.h"
#include "core/ServerConfig.h"
#include "platform/EscPosPort.h"

#include <memory>

// A till against the real server with an ESC/POS receipt printer that kicks the cash
// drawer, whose absence is noticed quickly; useProxy() puts a proxy between the till and
// the server that can refuse, for outages.
class TillWithPrinter : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        m_limits = EscPosPort::limits();
        EscPosPort::setLimits({ 300, 1000 });
        WriteIniString(configPath(), "Receipt", "printer", printer.address());
        WriteIniString(configPath(), "Receipt", "cashdrawer", "1");
    }
    void TearDown() override
    {
        EscPosPort::finish(0);
        proxy.reset();
        EndToEnd::TearDown();
        EscPosPort::setLimits(m_limits);
    }

    void useProxy()
    {
        proxy = std::make_unique<FaultProxy>(shop->port());
        ServerConfig::setBaseUrl(proxy->baseUrl());
    }

    FakeEscPosPrinter printer;
    std::unique_ptr<FaultProxy> proxy;

private:
    EscPosPort::Limits m_limits;
};
