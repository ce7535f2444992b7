#pragma once

#include "stats/StatisticsService.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;

// Business statistics: purchase and sales totals of today, this month and this
// quarter, and the best and worst sellers, from the server or the local tables.
class TFormData : public QDialog, private StatisticsSink {
    Q_OBJECT
public:
    explicit TFormData(QWidget* owner = nullptr);

    QLabel* lbl_day_in;
    QLineEdit* scGPEdit_day_in;
    QLabel* lbl_day_out;
    QLineEdit* scGPEdit_day_out;
    QLabel* lbl_yue_in;
    QLineEdit* scGPEdit_yue_in;
    QLabel* lbl_yue_out;
    QLineEdit* scGPEdit_yue_out;
    QLabel* lbl_ji_in;
    QLineEdit* scGPEdit_ji_in;
    QLabel* lbl_ji_out;
    QLineEdit* scGPEdit_ji_out;
    QLabel* lbl_top;
    ReportList* lv_top_date;
    QLabel* lbl_down;
    ReportList* lv_down_date;
    QPushButton* scGPButton_huoqu;
    QPushButton* scGPButton_guanbi;
    // "经营概览": the owner's overview with its charts.
    QPushButton* scGPButton_gailan;

    void scGPButton_huoquClick();
    void scGPButton_guanbiClick();
    void scGPButton_gailanClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override; // Escape closes a dialog without a close event

private:
    // The window's controls and their layout (UnitDataLayout.cpp).
    void buildControls();
    void FormClose();
    void clearAll();
    void figure(StatsFigure which, const QString& text) override;
    void ranking(StatsRanking which, const QList<SalesRankRow>& rows) override;
    void outcome(StatsOperation op, StatsOutcome outcome) override;

    std::unique_ptr<StatisticsService> m_service;
};

// The stock-in window's "经营数据分析" for the owner: modal, centred, freed afterwards.
void openDataAnalysis(QWidget* owner);
