#pragma once

#include "members/MemberStore.h"

class Query;

// Members in the local table huiyuan, through the data module's shared query.
// Each statement stands alone, as the member step at checkout expects of this table.
class LocalMemberStore : public MemberStore {
public:
    explicit LocalMemberStore(Query* query);

    SessionMode mode() const override { return SessionMode::Local; }
    MemberResult add(const QString& phone) override;
    MemberResult search(const QString& phone) override;
    MemberResult exchange(const QString& phone, int points) override;
    MemberResult setPoints(const QString& phone, const QString& value) override;
    MemberResult remove(const QString& phone) override;

private:
    // Runs the member lookup; true when at least one row came back.
    bool lookup(const QString& phone);
    void storeBalance(const QString& phone, qint64 points);
    Query& query();

    Query* m_query;
};
