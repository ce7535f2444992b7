#pragma once

#include "sales/ReceiptBuilder.h"
#include "shift/ShiftFigures.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

// The captions and figures of a shift as the window "交班结算" shows them and the
// receipt printer prints them, in that order: one list for both, so that the paper
// says what the screen said.
struct ShiftReportRow {
    QString caption;
    QString value;
};
std::vector<ShiftReportRow> shiftReportRows(const Shift& shift);

// The printed report: an interim report of an open shift ("交班报表(未交班)"), or the
// record of a closed one ("交班结算单") with the count, the variance and the note.
// Short lines that fit the 32 cells of 58 mm paper.
std::vector<ReceiptLine> shiftReportLines(const Shift& shift, const QDateTime& printedAt);
