#pragma once

#include "core/Database.h"
#include "core/TipSink.h"

#include <QString>

#include <memory>

class GoodsSync;
class OutboxWorker;

// Free routines of the data module's unit.
QString RandomString(int n);
// Creates an empty file at path when none exists; raises TallyoError when it cannot.
void EnsureFile(const QString& path);
QString ReadIniString(const QString& path, const QString& section, const QString& key);
void WriteIniString(const QString& path, const QString& section, const QString& key, const QString& value);
// Shows one alert tip through the data module's tip manager.
void ShowTip(const QString& caption, const QString& text);

// The data module: the local database connection, one shared query per table and the
// tip manager. One instance, created after the session start, used by every window.
class TDM {
public:
    explicit TDM(TipSink* tip);
    ~TDM(); // DataModuleDestroy: disconnects and closes the database

    // Opens the database beside the executable and greets the user. A database that
    // cannot be opened raises its error (shown by the application-wide handler); the
    // program goes on without the greeting tip and later statements fail in turn.
    void DataModuleCreate();

    std::unique_ptr<Database> con_main;
    std::unique_ptr<Query> qry_pay;
    std::unique_ptr<Query> qry_ruku;
    std::unique_ptr<Query> qry_chuku;
    std::unique_ptr<Query> qry_huiyuan;
    // Delivers account-mode sales kept in the outbox; started with the database.
    std::unique_ptr<OutboxWorker> outbox;
    // Account mode: keeps the till's copy of the shop's goods current; started with the
    // database in an account session.
    std::unique_ptr<GoodsSync> goodsSync;
    TipSink* Tip;

    // Starts the goods copy of the session's account (none in local mode).
    void startGoodsSync();

private:
    void startOutbox();
};

extern TDM* DM;
