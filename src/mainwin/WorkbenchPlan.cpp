/*
 * Maps a session role to its windows: "boss" gets both, "pay" the cashier, "enter" stock-in,
 * others none.
 */
#include "mainwin/WorkbenchPlan.h"

QList<WorkbenchPlan::Window> WorkbenchPlan::windowsFor(const QString& role)
{
    if (role == u"boss")
        return { Window::Cashier, Window::StockIn };
    if (role == u"pay")
        return { Window::Cashier };
    if (role == u"enter")
        return { Window::StockIn };
    return {};
}
