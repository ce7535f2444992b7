/*
 * Shared sales test helpers; cartLines reads the cart's lines from the data module's payment
 * query.
 */
#pragma once

#include "TestEnv.h"

#include "core/Amount.h"
#include "core/Database.h"
#include "sales/Cart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

inline std::vector<CartLine> cartLines(TDM& dm)
{
    return Cart(*dm.qry_pay).lines();
}
