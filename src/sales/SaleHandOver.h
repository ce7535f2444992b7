#pragma once

#include "core/Amount.h"

#include <QString>

// The values through which the sales windows hand one sale along: the cashier's
// checkout clears them, the member step fills them, the payment window and the
// receipt read them. Owned by the cashier's unit (UnitPay.h includes this); they are
// plain process-wide values, only touched on the user-interface thread.

// Member phone of the checkout in progress; empty means no member.
extern QString vipPhone;
// Cart total at sale prices.
extern Amount saleTotal;
// Cart total at member prices.
extern Amount vipTotal;
// 1: the space hot key may start checkout. Every modal sales or member window sets it
// to 0 while it exists and back to 1 when it closes.
extern int hotkeyOn;
// 1: the payment window has closed and the cart is to be emptied: by the member step as
// soon as the payment window returns, otherwise by the cashier's timer.
extern int saleClosed;
