#pragma once

// The cash drawer hangs off the ESC/POS receipt printer and opens on the printer's
// drawer-kick command.
namespace CashDrawer {
// After a confirmed cash sale: opens the drawer when the section "Receipt" has
// cashdrawer=1. A drawer that cannot be reached is told by a tip; the sale stays as it is.
void afterCashSale();
}
