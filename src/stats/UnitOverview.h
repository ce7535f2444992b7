#pragma once

#include "stats/OverviewService.h"

#include <QDialog>

#include <memory>

class QBarSet;
class QChartView;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;

// "经营概览": the owner's overview. Net takings of the last 30 days, cash and WeChat
// apart; the ten goods that brought in most over a picked period, the rest as "其他";
// the shifts closed in the period with their variances, those beyond the threshold
// marked.
class TFormOverview : public QDialog {
    Q_OBJECT
public:
    TFormOverview(std::unique_ptr<OverviewService> service, QWidget* owner = nullptr);

    QLabel* lbl_from;
    QDateEdit* dt_from;
    QLabel* lbl_to;
    QDateEdit* dt_to;
    QLabel* lbl_jingjie;
    QLineEdit* edt_jingjie;
    QPushButton* btn_chaxun;
    QChartView* chart_days;
    QChartView* chart_top;
    ReportList* lv_top;
    ReportList* lv_shifts;

    // Reads everything again and draws it; false (told) when the shop server did not
    // answer or refused.
    bool btn_chaxunClick();
    // The figures were read when the window was made.
    bool shownOnce() const { return m_shownOnce; }

    // The two series of the days chart, oldest day first.
    QBarSet* cashSet() const { return m_cash; }
    QBarSet* wechatSet() const { return m_wechat; }
    const std::vector<DayTakings>& days() const { return m_days; }

    // Variances beyond this (either way) are marked.
    static inline const QString kDefaultThreshold = QStringLiteral("10");
    static inline const QString kBeyond = QStringLiteral("超出");

private:
    void buildControls();
    void drawDays();
    void drawTop(const std::vector<GoodsTakings>& top);
    void showShifts(const std::vector<Shift>& shifts);

    std::unique_ptr<OverviewService> m_service;
    std::vector<DayTakings> m_days;
    QBarSet* m_cash = nullptr;
    QBarSet* m_wechat = nullptr;
    bool m_shownOnce = false;
};

// The statistics window's "经营概览": modal and centred; in account mode for the owner
// only (a tip "权限不足" for any other account), and not opened when the shop server
// cannot be read (a tip says so).
void openOverview(QWidget* owner);
