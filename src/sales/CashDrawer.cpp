/*
 * Opens the cash drawer by queueing the ESC/POS drawer-kick command to the configured receipt
 * printer; a cash sale and the cashier's button take the same path.
 */
#include "sales/CashDrawer.h"

#include "core/Session.h"
#include "core/UDm.h"
#include "platform/EscPos.h"
#include "platform/EscPosPort.h"
#include "sales/ReceiptSettings.h"

void CashDrawer::afterCashSale()
{
    open();
}

void CashDrawer::open()
{
    // Settings are read on every call, so a changed setting applies from the next opening.
    const ReceiptSettings settings = ReceiptSettings::load(session().configPath);
    if (!settings.drawer())
        return;
    const PrinterAddress printer = PrinterAddress::parse(settings.printer);
    if (!printer.escPos()) {
        ShowTip(QStringLiteral("钱箱未打开"),
            QStringLiteral("钱箱需接在 ESC/POS 小票打印机上,请在小票打印设置中填写打印机"));
        return;
    }
    // Sent from the printers' thread: a printer that does not answer holds no window.
    EscPosPort::queue(printer, EscPos::drawerKick(), [](const QString& error) {
        if (!error.isEmpty())
            ShowTip(QStringLiteral("钱箱未打开"), error);
    });
}
