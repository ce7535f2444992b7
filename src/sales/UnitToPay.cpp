#include "sales/UnitToPay.h"

#include "core/Session.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "gui/TallyoApplication.h"
#include "sales/CashDrawer.h"
#include "sales/ReceiptPrinter.h"
#include "sales/ReceiptSettings.h"
#include "sales/SaleCheckout.h"
#include "sales/SalesMessages.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>

TFormToPay::TFormToPay(QWidget* owner)
    : QDialog(owner, Qt::Tool)
{
    buildControls();

    // Whole digits only, typed or pasted: the key filters decide what a key does, the
    // validators keep a paste of anything else out.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    scGPEdit_shishou->setValidator(new QRegularExpressionValidator(digits, scGPEdit_shishou));
    scGPEdit_weixin->setValidator(new QRegularExpressionValidator(digits, scGPEdit_weixin));
    // Whole yuan only in the received amount; the customer's code only where the
    // session's checkout takes codes.
    (new KeyFilter(scGPEdit_shishou, FieldPolicy::Digits))->letPaste()->onEnter([this] { shishouEnter(); });
    (new KeyFilter(scGPEdit_weixin, FieldPolicy::Digits))
        ->letPaste()
        ->onEnter([this] { weixinEnter(); })
        ->openWhile([this] { return checkout().takesWeChat(); },
            [this] { showMessage(SalesOperation::WeChat, SalesOutcome::Unavailable); });
    // Enter on a focused button presses it (the space bar belongs to the cashier's hot key).
    clickOnEnter(scGPButton_fukuan);
    clickOnEnter(scGPButton_xiaopiao);
    connect(scGPButton_fukuan, &QPushButton::clicked, this, guarded([this] { scGPButton_fukuanClick(); }));
    connect(scGPButton_xiaopiao, &QPushButton::clicked, this, guarded([this] { scGPButton_xiaopiaoClick(); }));
}

TFormToPay::~TFormToPay() = default;

void TFormToPay::prepare()
{
    const bool member = !vipPhone.isEmpty();
    setWindowTitle(member ? QStringLiteral("结算付款") : QStringLiteral("结算收款"));
    scGPEdit_sale->setText((member ? vipTotal : saleTotal).toString());
    scGPEdit1->clear();
    // Where no payment codes are taken the WeChat field is off and cash comes first.
    const bool weChat = checkout().takesWeChat();
    scGPEdit_weixin->setEnabled(weChat);
    (weChat ? scGPEdit_weixin : scGPEdit_shishou)->setFocus();
    scGPButton_xiaopiao->setEnabled(false);
    centreOnScreen(this);
}

void TFormToPay::FormCloseQuery()
{
    m_hotKeyPause.resume();
}

void TFormToPay::FormClose()
{
    m_hotKeyPause.resume();
    saleClosed = 1;
}

void TFormToPay::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    QDialog::closeEvent(event);
}

void TFormToPay::done(int result)
{
    // The close box reaches done() through reject(); count the close once.
    if (!m_closed) {
        m_closed = true;
        // A WeChat charge not seen paid: the outbox asks about it from now on.
        releaseCharge();
        FormClose();
    }
    QDialog::done(result);
}

void TFormToPay::keyPressEvent(QKeyEvent* event)
{
    // Only the close box ends a sale: Escape would drop a cart that may be paid.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormToPay::shishouEnter()
{
    if (scGPEdit_shishou->text().isEmpty())
        return;
    const Amount received = Amount::parse(scGPEdit_shishou->text());
    const Amount due = Amount::parse(scGPEdit_sale->text());
    if (due > received) {
        showMessage(SalesOperation::CashReceived, SalesOutcome::NotEnough);
        return;
    }
    scGPEdit1->setText((received - due).toString());
}

bool TFormToPay::paid() const
{
    return scGPButton_xiaopiao->isEnabled();
}

void TFormToPay::scGPButton_fukuanClick()
{
    if (paid()) {
        showMessage(SalesOperation::ConfirmPayment, SalesOutcome::AlreadyPaid);
        return;
    }
    bool undoCharge = false;
    if (m_chargeOpen) {
        // A code of this sale was charged and not seen paid or declined: the charge is
        // cancelled before cash is taken, so that the customer never pays twice.
        const ChargeCancel c = checkout().cancelCharge(m_saleId);
        if (c.state == ChargeCancel::State::Paid) {
            showMessage(SalesOperation::ConfirmPayment, SalesOutcome::Paid,
                { c.totalFee.isEmpty() ? scGPEdit_sale->text() : c.totalFee });
            finishWeChatSale();
            return;
        }
        if (c.unknown()) {
            // Cash only when the cashier has it in hand; the outbox then cancels the
            // charge, or refunds it when it went through.
            if (!MessageBox::ask(
                    salesMessage(SalesOperation::ConfirmPayment, SalesOutcome::Pending, checkout().mode())))
                return;
            undoCharge = true;
        } else {
            m_chargeOpen = false;
            showMessage(SalesOperation::ConfirmPayment, SalesOutcome::Cancelled);
        }
    }
    m_undoCharge = undoCharge;
    const bool posted = pay_pay();
    m_undoCharge = false;
    if (posted) {
        m_chargeOpen = false;
        if (undoCharge)
            showMessage(SalesOperation::ConfirmPayment, SalesOutcome::ChargeLeftOpen);
        scGPButton_xiaopiao->setEnabled(true);
        CashDrawer::afterCashSale();
    }
}

SaleCheckout& TFormToPay::checkout()
{
    if (!m_checkout)
        m_checkout = SaleCheckout::forSession();
    return *m_checkout;
}

void TFormToPay::showMessage(SalesOperation op, SalesOutcome outcome, const QStringList& args)
{
    MessageBox::show(salesMessage(op, outcome, checkout().mode(), args));
}

SaleFacts TFormToPay::saleFacts()
{
    if (m_saleId.isEmpty())
        m_saleId = checkout().newSaleId();
    return { vipPhone, saleTotal, vipTotal, m_saleId, m_undoCharge };
}

bool TFormToPay::pay_pay()
{
    showMessage(SalesOperation::Post, SalesOutcome::Started);
    const PostingResult result = checkout().post(saleFacts());
    if (!result.posted)
        return false;
    m_saleNumber = result.saleNumber;
    releaseCharge();
    const QString points = result.memberPoints ? result.memberPoints->toString() : QString();
    const SalesOutcome outcome = postingOutcome(result);
    showMessage(SalesOperation::Post, outcome,
        outcome == SalesOutcome::Refused || outcome == SalesOutcome::ServerError ? QStringList { result.why }
                                                                                 : QStringList { vipPhone, points });
    showMessage(SalesOperation::Post, SalesOutcome::Done);
    return true;
}

void TFormToPay::releaseCharge()
{
    if (m_chargeHeld)
        checkout().releaseCharge(m_saleId);
    m_chargeHeld = false;
}

void TFormToPay::weixinEnter()
{
    const QString code = scGPEdit_weixin->text();
    if (code.isEmpty()) {
        showMessage(SalesOperation::WeChat, SalesOutcome::EmptyCode);
        return;
    }
    if (!checkout().canCharge())
        return;
    // One sale, one charge: a posted sale takes no second payment.
    if (paid()) {
        showMessage(SalesOperation::WeChat, SalesOutcome::AlreadyPaid);
        return;
    }
    // The sale is on record before the code is charged: whatever happens after the
    // charge (a crash, a closed window), the outbox knows the sale and asks about it.
    // Every code of this sale carries the same sale id, so the shop server charges at
    // most one of them.
    const SaleFacts sale = saleFacts();
    checkout().prepareCharge(sale);
    m_chargeOpen = true;
    if (!m_chargeHeld)
        m_chargeHeld = checkout().holdCharge(m_saleId);
    const std::optional<QString> order = checkout().submitCharge(scGPEdit_sale->text(), code, m_saleId);
    showMessage(SalesOperation::WeChat, SalesOutcome::Submitted);
    if (!order) {
        showMessage(SalesOperation::WeChat, SalesOutcome::NoConnection);
        return;
    }
    if (!checkout().waitForCharge(*order)) {
        // Not seen paid yet; the outbox goes on asking once the window is closed.
        showMessage(SalesOperation::WeChat, SalesOutcome::NotPaid);
        scGPEdit_weixin->clear();
        scGPEdit_weixin->setFocus();
        return;
    }
    showMessage(SalesOperation::WeChat, SalesOutcome::Paid, { scGPEdit_sale->text() });
    scGPEdit_weixin->clear();
    finishWeChatSale();
}

void TFormToPay::finishWeChatSale()
{
    if (!pay_pay())
        return;
    m_chargeOpen = false;
    scGPButton_xiaopiao->setEnabled(true);
    pay_new_print([this] {
        saleClosed = 1;
        close();
    });
}

void TFormToPay::scGPButton_xiaopiaoClick()
{
    pay_new_print([this] {
        saleClosed = 1;
        close();
    });
}

void TFormToPay::pay_new_print(const std::function<void()>& printed)
{
    if (m_printing)
        return;
    showMessage(SalesOperation::PrintReceipt, SalesOutcome::Started);
    const QString config = session().configPath;
    const ReceiptPicture picture = ReceiptPicture::prepare(config);
    switch (picture.outcome) {
    case ReceiptPicture::Outcome::NoPath:
        showMessage(SalesOperation::PrintReceipt, SalesOutcome::NoPicturePath);
        break;
    case ReceiptPicture::Outcome::Missing:
        showMessage(SalesOperation::PrintReceipt, SalesOutcome::PictureMissing);
        showMessage(SalesOperation::PrintReceipt, SalesOutcome::PictureNotPrinted);
        break;
    case ReceiptPicture::Outcome::Off:
    case ReceiptPicture::Outcome::Loaded:
        break;
    }
    img->clear();
    if (picture.outcome == ReceiptPicture::Outcome::Loaded)
        img->setPixmap(QPixmap::fromImage(picture.image));

    ReceiptData data = checkout().receipt(
        { vipPhone, saleTotal, vipTotal, m_saleId }, scGPEdit_sale->text(), ReceiptSettings::load(config));
    data.saleNumber = m_saleNumber;
    m_printing = true;
    const QPointer<TFormToPay> self(this);
    try {
        ReceiptPrinter::print(data, data.picture ? img->pixmap().toImage() : QImage(),
            [self, printed](const std::vector<ReceiptLine>& lines, bool out) {
                if (!self)
                    return;
                self->m_printing = false;
                if (!out)
                    return;
                self->m_lastReceipt = lines;
                self->showMessage(SalesOperation::PrintReceipt, SalesOutcome::Done);
                if (printed)
                    printed();
            });
    } catch (...) {
        m_printing = false;
        throw;
    }
}
