#pragma once

#include "core/ReplyEnvelope.h"
#include "stats/SalesRankRow.h"

#include <QList>
#include <QString>

#include <optional>

// The five statistics requests of the shop server, each "<word>?phone=<user>&shop_id=1
// &tdsourcetag=s_pctim_aiomsg", and the members read from their replies.
class RemoteStatistics {
public:
    struct Ranking {
        bool replied = false; // false: the request failed (empty reply)
        bool ok = false; // status "200"
        QList<SalesRankRow> rows;
    };
    struct Figures {
        bool replied = false;
        bool ok = false;
        QString sales; // "0" where the server says "no"
        QString purchases; // likewise
    };

    explicit RemoteStatistics(QString user);

    Ranking topSales(); // "pcTopsale", array "top"
    Ranking lowSales(); // "pcLowsale", array "low"
    Figures today(); // "pcDsale", dsale / inprice
    Figures month(); // "pcMsale", msale / inprice
    Figures quarter(); // "pcqsale", qsale / inprice

private:
    Ranking ranking(const QString& word, const char* arrayKey);
    Figures figures(const QString& word, const char* salesKey);
    std::optional<ReplyEnvelope> fetch(const QString& word);

    QString m_user;
};
