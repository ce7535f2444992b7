#include "gui/TallyoApplication.h"
#include "core/OutboxWorker.h"
#include "gui/TipManager.h"
#include "core/UDm.h"
#include "mainwin/UnitMain.h"
#include "platform/EscPosPort.h"
#include "platform/PrintThread.h"

#include "TallyoVersion.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before any window system is needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tallyo %s\n", TALLYO_VERSION);
        return 0;
    }
    TallyoApplication app(argc, argv);
    app.setApplicationVersion(QStringLiteral(TALLYO_VERSION));
    TFormMain mainWindow;
    bool loggedIn = false;
    // A session start that failed (the configuration file cannot be made) has no user
    // and no role: its error has been shown, and there is nothing to work with.
    if (!runGuarded([&] { loggedIn = mainWindow.FormCreate(); }))
        return 1;
    if (!loggedIn)
        return 0;

    TDM dataModule(TipManager::instance());
    DM = &dataModule;
    runGuarded([&] { dataModule.DataModuleCreate(); });
    if (dataModule.outbox)
        mainWindow.watchOutbox(dataModule.outbox.get());
    mainWindow.watchServerLink();
    mainWindow.show();
    const int rc = app.exec();
    TipManager::instance()->closeAll();
    // A receipt or drawer command still on its way gets the time one ESC/POS job may take;
    // a printer that does not answer by then does not hold the program's end.
    const EscPosPort::Limits limits = EscPosPort::limits();
    PrintThread::finish(limits.connectMs + limits.writeMs);
    return rc;
}
