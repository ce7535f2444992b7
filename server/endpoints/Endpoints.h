#pragma once

// What the endpoints of every subject share: refusals, rights, the envelope, and the
// table the endpoints are registered in. Private to the server.
#include "AttendanceStore.h"
#include "AuditStore.h"
#include "GoodsCodes.h"
#include "GoodsStore.h"
#include "AccountStore.h"
#include "NoticeStore.h"
#include "MemberStore.h"
#include "Money.h"
#include "RequestContext.h"
#include "SaleRules.h"
#include "SalesStore.h"
#include "ShiftStore.h"
#include "ShopDates.h"
#include "StatisticsStore.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

namespace shopendpoints {

using goodscodes::kNoCodeBarcode;
using nlohmann::json;
using salerules::Int128;
using salerules::kMaxPrice;
using salerules::kMaxSaleTotal;

json envelope(const std::string& status, const std::string& msg);

// A member's points, read to be changed; refused with "401" when there is no such member.
std::int64_t memberPoints(Db& db, const std::string& phone);

// The lock under which a sale's payments are charged, called off and given back.
inline std::string paymentLock(const std::string& saleId)
{
    return "pcGoPay " + saleId;
}

// A till may repeat a sale for 30 days (its outbox keeps trying); keys live a little longer.
constexpr std::int64_t kKeyLifetimeMs = 35 * shopdates::kDayMs;
constexpr std::int64_t kKeyPruneIntervalMs = 3600 * 1000;

using EndpointTable = std::map<std::string, std::function<void(Context&)>>;
// Reads sent with the session's statement, by endpoint (see ShopService::ReadAhead).
using ReadAheadTable = std::map<std::string, std::function<std::function<void(Context&)>(Context&)>>;

// The endpoints by subject; each file holds one subject's.
void registerLoginEndpoints(EndpointTable& e); // pairing, rights, notice
void registerGoodsEndpoints(EndpointTable& e); // categories, goods, stock-in, codes
void registerMemberEndpoints(EndpointTable& e); // members and points
void registerSalesEndpoints(EndpointTable& e); // sales and payments
void registerStatisticsEndpoints(EndpointTable& e); // rankings and totals
void registerAttendanceEndpoints(EndpointTable& e); // clock-in and -out, staff list
void registerJournalEndpoints(EndpointTable& e); // the journal of sales, reprints and refunds
void registerOutboxEndpoints(EndpointTable& e); // what the owner did with a till's refused sales
void registerShiftEndpoints(EndpointTable& e); // the tills' shifts, cash moves and closes
void registerOverviewEndpoints(EndpointTable& e); // the owner's overview: takings per day, top goods
void registerGoodsReadAheads(ReadAheadTable& r); // a search's goods

// The shift a sale, refund or cash move made at the till is recorded in, inside the
// request's write transaction: the till's open shift as found by shifts::openOfTillLater
// (its row locked), or, when none is open, one opened when the request was made (see
// Context::madeAt) with the cash the till's last shift left, in the audit with what
// opened it.
shifts::OpenShift shiftOfTill(
    Context& c, Db& db, const std::string& till, std::optional<shifts::OpenShift> open, const std::string& openedBy);

} // namespace shopendpoints
