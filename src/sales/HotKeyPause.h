#pragma once

#include "sales/SaleHandOver.h"

// The cashier's space bar starts no checkout while a modal sales or member window
// exists (the member step, the payment window, the receipt settings, member
// management, the refund window): each holds one of these as a member. Made with the window it sets
// hotkeyOn to 0; resume() (the window closes or is asked to close) and its end with
// the window set it back to 1.
class HotKeyPause {
public:
    HotKeyPause() { hotkeyOn = 0; }
    ~HotKeyPause() { resume(); }
    HotKeyPause(const HotKeyPause&) = delete;
    HotKeyPause& operator=(const HotKeyPause&) = delete;

    void resume() { hotkeyOn = 1; }
};
