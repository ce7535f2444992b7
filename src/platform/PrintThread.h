#pragma once

#include <QString>

#include <functional>

// The program's one printing thread: every job that waits for a printer (bytes to an
// ESC/POS printer, a page handed to the printing system) runs there, one after another
// in the order queued, so that the window's thread never waits for a printer and two
// jobs never mix on one.
namespace PrintThread {
// A job's work: empty when it went well, else a short reason to show the cashier.
using Work = std::function<QString()>;
// What became of a job: its work's answer, on the application's thread.
using Done = std::function<void(const QString& error)>;

void queue(Work work, Done done = {});
// Jobs queued or running.
int pending();
// Waits up to `waitMs` for every job queued so far; true when they are all over.
// Otherwise they are abandoned: those not started are dropped, the one running is left
// to its own limits, and no `done` of theirs runs. At the program's end.
bool finish(int waitMs);
}
