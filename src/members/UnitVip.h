#pragma once

#include "members/MemberMessages.h"
#include "members/MemberStore.h"
#include "sales/HotKeyPause.h"

#include <QDialog>

#include <memory>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// Member management: add members, look up, exchange and set their points, delete them.
class TFormVip : public QDialog {
    Q_OBJECT
public:
    explicit TFormVip(QWidget* owner = nullptr);
    ~TFormVip() override;

    QGroupBox* grp1;
    QLabel* lbl1;
    QLineEdit* edt_tianjia;
    QLabel* lbl2;
    QPushButton* btn_tianjia;

    QGroupBox* grp4;
    QLabel* lbl7;
    QLineEdit* edt_shanchu;
    QLabel* lbl8;
    QPushButton* btn_shanchu;

    QGroupBox* grp2;
    QLabel* lbl3;
    QLineEdit* edt_chazhao;
    QLabel* lbl4;
    QPushButton* btn_chazhao;
    QLabel* lbl_jifen;
    QLabel* lbl6;
    QLineEdit* edt_duihuan;
    QLabel* lbl5;
    QPushButton* btn_duihuan;
    QLabel* lbl10;
    QLineEdit* edt_shezhi;
    QLabel* lbl9;
    QPushButton* btn_shezhi;

    void btn_tianjiaClick();
    void btn_chazhaoClick();
    void btn_duihuanClick();
    void btn_shezhiClick();
    void btn_shanchuClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    // The window's controls, their layout, key policies and tab order (UnitVipLayout.cpp).
    void buildControls();
    void FormClose();
    void showBalance(const QString& balance);
    // Shows the balance the operation read, if any, then the operation's message.
    void report(MemberOperation op, const MemberResult& r);
    // Shows the message of a refusal made before the store is asked.
    void refuse(MemberOperation op, MemberOutcome refusal);

    std::unique_ptr<MemberStore> m_store;
    // No checkout by the cashier's space bar while member management is open.
    HotKeyPause m_hotKeyPause;
};

// The cashier's "会员管理注册": member management, modal, centred, freed afterwards.
void openMemberManagement(QWidget* owner);
