#include "sales/UnitToPay.h"

#include "core/Clock.h"
#include "gui/Controls.h"
#include "gui/MessageBox.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/Session.h"
#include "gui/TallyoApplication.h"
#include "core/UDm.h"
#include "sales/CashDrawer.h"
#include "sales/ReceiptPrinter.h"
#include "sales/ReceiptSettings.h"
#include "sales/RemoteSalePosting.h"
#include "sales/SalePosting.h"
#include "sales/SoldLines.h"
#include "sales/WeChatPayment.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {
const QString kBoxCaption = QStringLiteral("Tallyo");
const QString kPictureMissing = QStringLiteral("二维码图片不存在,请设置正确的路径!");

} // namespace

TFormToPay::TFormToPay(QWidget* owner)
    : QDialog(owner, Qt::Tool)
{
    Q_INIT_RESOURCE(sales);
    TALLYO_NAMED(scGPLabel1, QStringLiteral("应付总额:"), this);
    TALLYO_NAMED(scGPEdit_sale, this);
    scGPEdit_sale->setEnabled(false);
    scGPLabel1->setBuddy(scGPEdit_sale);

    TALLYO_NAMED(scGPLabel2, QStringLiteral("实收找零:"), this);
    TALLYO_NAMED(scGPEdit_shishou, this);
    scGPLabel2->setBuddy(scGPEdit_shishou);
    TALLYO_NAMED(lbl4, QStringLiteral("(手动输入实收金额后,\"Enter\"键回车)"), this);
    lbl4->setStyleSheet(QStringLiteral("color: grey;"));
    TALLYO_NAMED(scGPEdit1, this);
    scGPEdit1->setEnabled(false);

    TALLYO_NAMED(scGPLabel4, QStringLiteral("微信付款:"), this);
    TALLYO_NAMED(scGPEdit_weixin, this);
    scGPLabel4->setBuddy(scGPEdit_weixin);

    TALLYO_NAMED(scGPButton_fukuan, QStringLiteral("确认收款"), this);
    scGPButton_fukuan->setAutoDefault(false);
    TALLYO_NAMED(scGPButton_xiaopiao, QStringLiteral("打印小票"), this);
    scGPButton_xiaopiao->setAutoDefault(false);
    TALLYO_NAMED(scGPLabel3, QStringLiteral("请先  确认收款  再进行  打印小票"), this);

    // The title band: the picture stretched over the panel's whole width.
    TALLYO_NAMED(scGPPanel2, this);
    scGPPanel2->setFixedHeight(60);
    scGPPanel2->setStyleSheet(
        QStringLiteral("#scGPPanel2 { border-image: url(:/sales/title.svg) 0 0 0 0 stretch stretch; }"));

    // Holds the receipt's QR picture; kept out of sight.
    TALLYO_NAMED(img, this);
    img->setFixedSize(120, 115);
    img->setScaledContents(true);
    img->setAlignment(Qt::AlignCenter);

    auto* grid = new QGridLayout;
    grid->addWidget(scGPLabel1, 0, 0);
    grid->addWidget(scGPEdit_sale, 0, 1);
    grid->addWidget(scGPLabel2, 1, 0);
    grid->addWidget(scGPEdit_shishou, 1, 1);
    grid->addWidget(scGPEdit1, 1, 2);
    grid->addWidget(lbl4, 2, 1, 1, 2);
    grid->addWidget(scGPLabel4, 3, 0);
    grid->addWidget(scGPEdit_weixin, 3, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(scGPButton_fukuan);
    buttons->addWidget(scGPButton_xiaopiao);
    grid->addLayout(buttons, 4, 1, 1, 2);
    grid->addWidget(scGPLabel3, 5, 1, 1, 2);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scGPPanel2);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 12);
    body->addLayout(grid);
    outer->addLayout(body);
    img->move(-1000, -1000);

    setTabOrder(scGPEdit_shishou, scGPEdit_weixin);
    setTabOrder(scGPEdit_weixin, scGPButton_fukuan);
    setTabOrder(scGPButton_fukuan, scGPButton_xiaopiao);
    resize(609, 338);

    // Whole digits only, typed or pasted: the key filters decide what a key does, the
    // validators keep a paste of anything else out.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    scGPEdit_shishou->setValidator(new QRegularExpressionValidator(digits, scGPEdit_shishou));
    scGPEdit_weixin->setValidator(new QRegularExpressionValidator(digits, scGPEdit_weixin));
    // Whole yuan only in the received amount; the customer's code cannot be charged in
    // the local mode.
    (new KeyFilter(scGPEdit_shishou, FieldPolicy::Digits))->letPaste()->onEnter([this] { shishouEnter(); });
    (new KeyFilter(scGPEdit_weixin, FieldPolicy::Digits))
        ->letPaste()
        ->onEnter([this] { weixinEnter(); })
        ->openWhile([] { return !session().isLocal(); },
            [] { MessageBox::information(kBoxCaption, QStringLiteral("单机用户不支持此功能!")); });
    // Enter on a focused button presses it (the space bar belongs to the cashier's hot key).
    clickOnEnter(scGPButton_fukuan);
    clickOnEnter(scGPButton_xiaopiao);
    connect(scGPButton_fukuan, &QPushButton::clicked, this, guarded([this] { scGPButton_fukuanClick(); }));
    connect(scGPButton_xiaopiao, &QPushButton::clicked, this, guarded([this] { scGPButton_xiaopiaoClick(); }));

    FormCreate();
}

TFormToPay::~TFormToPay()
{
    FormDestroy();
}

void TFormToPay::FormCreate()
{
    hotkeyOn = 0;
}

void TFormToPay::FormCloseQuery()
{
    hotkeyOn = 1;
}

void TFormToPay::FormClose()
{
    hotkeyOn = 1;
    saleClosed = 1;
}

void TFormToPay::FormDestroy()
{
    hotkeyOn = 1;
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
        ShowTip(QStringLiteral("支付提示"), QStringLiteral("实收金额不足!"));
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
        ShowTip(QStringLiteral("收款已完成"), QStringLiteral("请勿重复操作,请打印小票或关闭窗口"));
        return;
    }
    if (weChatChargeOpen())
        return;
    if (pay_pay()) {
        scGPButton_xiaopiao->setEnabled(true);
        CashDrawer::afterCashSale();
    }
}

bool TFormToPay::weChatChargeOpen()
{
    if (!m_chargeHeld)
        return false;
    const auto entry = Outbox(*DM->con_main).find(m_saleId);
    if (!entry || entry->state != u"charging")
        return false;
    // A code of this sale was charged and not seen paid: taking cash now could make the
    // customer pay twice. Ask once more how the charge stands.
    const QString status = WeChatPayment(session().user).status(entry->payOrder.isEmpty() ? m_saleId : entry->payOrder);
    if (status == u"200") {
        ShowTip(QStringLiteral("支付成功"),
            QStringLiteral("恭喜支付成功!收款") + scGPEdit_sale->text() + QStringLiteral("元"));
        finishWeChatSale();
        return true;
    }
    if (status == u"401" || status == u"402")
        return false; // declined or never charged: cash it is
    ShowTip(QStringLiteral("微信付款处理中"), QStringLiteral("这笔销售的微信付款尚未完成,请稍后再确认收款"));
    return true;
}

SaleFacts TFormToPay::saleFacts()
{
    if (m_saleId.isEmpty() && !session().isLocal())
        m_saleId = Outbox::newSaleId();
    return { vipPhone, saleTotal, vipTotal, m_saleId };
}

bool TFormToPay::pay_pay()
{
    ShowTip(QStringLiteral("收款处理中"), QStringLiteral("请稍作等待"));
    const PostingResult result = SalePosting::forSession()->post(saleFacts());
    if (!result.posted)
        return false;
    releaseCharge();
    if (result.refused)
        ShowTip(QStringLiteral("销售被拒绝"),
            QStringLiteral("服务器拒绝了这笔销售(%1),销售已保留在本机,请联系店主").arg(result.why));
    else if (result.kept)
        ShowTip(QStringLiteral("收款已保存"), QStringLiteral("服务器暂时没有回应,销售已保存在本机,将自动上传"));
    else if (!session().isLocal())
        ShowTip(QStringLiteral("收款完成"), QStringLiteral("请打印小票"));
    else if (result.memberPoints)
        ShowTip(QStringLiteral("会员信息"), vipPhone + QStringLiteral("积分值:") + result.memberPoints->toString());
    ShowTip(QStringLiteral("收款已完成"), QStringLiteral("请打印小票"));
    return true;
}

void TFormToPay::releaseCharge()
{
    if (m_chargeHeld && DM && DM->outbox)
        DM->outbox->release(m_saleId);
    m_chargeHeld = false;
}

void TFormToPay::weixinEnter()
{
    const QString code = scGPEdit_weixin->text();
    if (code.isEmpty()) {
        ShowTip(QStringLiteral("支付提示"), QStringLiteral("您的微信支付码为空!"));
        return;
    }
    if (session().user.size() != 11)
        return;
    // One sale, one charge: a posted sale takes no second payment.
    if (paid()) {
        ShowTip(QStringLiteral("收款已完成"), QStringLiteral("请勿重复操作,请打印小票或关闭窗口"));
        return;
    }
    // The sale is on record before the code is charged: whatever happens after the
    // charge (a crash, a closed window), the outbox knows the sale and asks about it.
    // Every code of this sale carries the same sale id, so the shop server charges at
    // most one of them.
    const SaleFacts sale = saleFacts();
    RemoteSalePosting(session().user, *DM->qry_pay, *DM->con_main, DM->outbox.get()).prepareCharge(sale);
    if (!m_chargeHeld && DM->outbox) {
        DM->outbox->hold(m_saleId);
        m_chargeHeld = true;
    }
    WeChatPayment payment(session().user);
    const std::optional<QString> order = payment.submit(scGPEdit_sale->text(), code, m_saleId);
    ShowTip(QStringLiteral("支付提示"), QStringLiteral("微信码已经提交"));
    if (!order) {
        ShowTip(QStringLiteral("连接异常"), QStringLiteral("服务器连接失败,谢谢"));
        return;
    }
    Outbox(*DM->con_main).setPayOrder(m_saleId, *order);
    if (!payment.waitForPayment(*order)) {
        // Not seen paid yet; the outbox goes on asking once the window is closed.
        ShowTip(QStringLiteral("付款失败"), QStringLiteral("请重新进行微信支付,谢谢"));
        scGPEdit_weixin->clear();
        scGPEdit_weixin->setFocus();
        return;
    }
    ShowTip(
        QStringLiteral("支付成功"), QStringLiteral("恭喜支付成功!收款") + scGPEdit_sale->text() + QStringLiteral("元"));
    scGPEdit_weixin->clear();
    finishWeChatSale();
}

void TFormToPay::finishWeChatSale()
{
    if (!pay_pay())
        return;
    scGPButton_xiaopiao->setEnabled(true);
    pay_new_print();
    saleClosed = 1;
    close();
}

void TFormToPay::scGPButton_xiaopiaoClick()
{
    pay_new_print();
    saleClosed = 1;
    close();
}

void TFormToPay::pay_new_print()
{
    ShowTip(QStringLiteral("开始打印"), QStringLiteral("开始小票打印!"));
    const QString config = session().configPath;
    ReceiptSettings settings = ReceiptSettings::load(config);
    if (settings.imgpath.isEmpty()) {
        ShowTip(QStringLiteral("二维码打印失败"), QStringLiteral("二维码图片路径为空!"));
        ReceiptSettings::write(config, QStringLiteral("imgcheck"), QStringLiteral("0"));
        settings.imgcheck = QStringLiteral("0");
    }
    img->clear();
    if (settings.picture()) {
        const QImage picture = QFileInfo(settings.imgpath).isFile() ? QImageReader(settings.imgpath).read() : QImage();
        if (!picture.isNull()) {
            img->setPixmap(QPixmap::fromImage(picture));
        } else {
            MessageBox::warning(QStringLiteral("二维码错误"), kPictureMissing);
            ShowTip(QStringLiteral("二维码打印失败"), kPictureMissing);
            ReceiptSettings::write(config, QStringLiteral("imgcheck"), QStringLiteral("0"));
        }
    }

    ReceiptData data;
    settings = ReceiptSettings::load(config);
    data.title = settings.title;
    data.tip = settings.tip;
    data.picture = settings.picture();
    data.localMode = session().isLocal();
    data.user = session().user;
    data.vipPhone = vipPhone;
    data.saleTotal = saleTotal;
    data.vipTotal = vipTotal;
    data.amountDue = scGPEdit_sale->text();
    data.totalQuantity = cartQuantityText(*DM->qry_pay);
    data.printedAt = Clock::now();
    data.lines = readSoldLines(*DM->qry_pay);
    m_lastReceipt = ReceiptPrinter::print(data, data.picture ? img->pixmap().toImage() : QImage());
    ShowTip(QStringLiteral("打印完成"), QStringLiteral("小票打印完成,谢谢您的操作"));
}
