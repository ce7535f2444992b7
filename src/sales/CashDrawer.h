#pragma once

// The cash drawer hangs off the ESC/POS receipt printer and opens on the printer's
// drawer-kick command.
namespace CashDrawer {
// After a confirmed cash sale: opens the drawer when the section "Receipt" has
// cashdrawer=1. The command is queued for the printer and this returns at once; a drawer
// that cannot be reached is told by a tip when the printer has failed. The sale stays as it is.
void afterCashSale();
// The same at any time: the cashier's "开钱箱".
void open();
}
