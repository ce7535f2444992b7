#pragma once

#include <QString>

// The server ids of the goods categories chosen last, shared by the stock-in window and
// the workbench for the life of the process (both start empty): the first-level id is
// sent as "pid", the type id as "TypeId" when goods are submitted.
namespace CurrentCategory {
QString& firstLevelId();
QString& typeId();
}
