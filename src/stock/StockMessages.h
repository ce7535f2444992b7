#pragma once

#include "core/SessionMode.h"
#include "core/UserMessage.h"
#include "stock/StockOutcome.h"

#include <QString>

#include <optional>

// The steps of the stock-in window that report an outcome.
enum class StockOperation {
    Lookup, // Enter in the barcode field
    GenerateBarcode,
    Submit,
    LoadFirstLevels, // the first-level list at opening
    LoadTypes, // the type list at opening and after a first-level change
    ResolveFirstLevel, // the id of the first level the user chose
    ResolveType, // the id of the type the user chose
    ProductCategories, // the looked-up product's own categories
    OpenStatistics, // the bar's "经营数据分析"
    OpenStaffRanking, // the bar's "绩效考核"
    Label, // printing or previewing a large or small label
};

// What the stock-in window shows after a step: the box or tip of the outcome in the
// session's mode, or nothing. `detail` is the server's explanation of a refused
// submission (shown in a box when the reply carried one), or what a label step names
// in its text (a size, a path, a printer's error).
UserMessage stockMessage(
    StockOperation op, StockOutcome outcome, SessionMode mode, const std::optional<QString>& detail = std::nullopt);

// The submission state label at start, after a key in the barcode field and after a
// generated barcode: "(暂未提交)".
QString notSubmittedState();
// The submission state label after a submission; nothing leaves it as it is.
std::optional<QString> submissionState(StockOutcome outcome, SessionMode mode);
