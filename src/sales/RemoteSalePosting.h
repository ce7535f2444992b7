#pragma once

#include "sales/SalePosting.h"

class Query;

// Account mode: "pcPayOutStock" with the order description, the total and, for a
// member sale, the member's phone. The server keeps stock and points.
class RemoteSalePosting : public SalePosting {
public:
    RemoteSalePosting(QString user, Query& qry_pay);

    // Posted only when the server answers with status "200"; an empty reply, another
    // status or a reply that is not a JSON object leave the sale unposted.
    PostingResult post(const SaleFacts& sale) override;

    // The request text for a cart (relative to the server base URL).
    static QString requestFor(const QString& user, const QString& orderDesc, const SaleFacts& sale);

private:
    QString m_user;
    Query& m_pay;
};
