#pragma once

#include "core/TipSink.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;

// One alert tip on screen: bold caption over a text, closed by a click or by itself.
class AlertTip : public QFrame {
    Q_OBJECT
public:
    AlertTip(const QString& caption, const QString& text, int displayMs);
    QString caption() const { return m_caption; }
    QString text() const { return m_text; }

signals:
    void closed(AlertTip* tip);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_caption;
    QString m_text;
};

// Shows alert tips without ever taking the keyboard focus: several stack upwards from
// the bottom right corner of the screen. Tests ask it which tips are showing.
class TipManager : public QObject, public TipSink {
    Q_OBJECT
public:
    struct Tip {
        QString caption;
        QString text;
        bool operator==(const Tip&) const = default;
    };

    static TipManager* instance();

    void showTip(const QString& caption, const QString& text) override;
    QList<Tip> visibleTips() const;
    // Every tip shown since the last clearHistory(), oldest first.
    const QList<Tip>& history() const { return m_history; }
    void clearHistory() { m_history.clear(); }
    void closeAll();
    void setDisplayTimeMs(int ms) { m_displayMs = ms; }

private:
    TipManager() = default;
    void relayout();

    QList<QPointer<AlertTip>> m_tips;
    QList<Tip> m_history;
    int m_displayMs = 5000;
};
