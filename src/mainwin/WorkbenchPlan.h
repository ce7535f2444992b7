#pragma once

#include <QList>
#include <QString>

// Which working windows the workbench opens for a session role, in order.
namespace WorkbenchPlan {
enum class Window { Cashier, StockIn };
QList<Window> windowsFor(const QString& role);

// Child window names (equal to their captions) by which the main window finds them.
inline const QString kCashierName = QStringLiteral("收银台");
inline const QString kStockInName = QStringLiteral("入库数据管理");
inline const QString kAllianceName = QStringLiteral("商盟");
}
