#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A till's shift: what it took in and paid out, what its drawer should hold, and what a
// till may send to move cash or close it. Pure rules; the shift endpoints read and write
// the shifts.
namespace shiftrules {

constexpr const char* kBadTillId = "收银台编号无效";
constexpr const char* kBadAmount = "金额无效";
constexpr const char* kBadReason = "原因无效";
constexpr const char* kBadNote = "备注无效";
constexpr const char* kLeftOverCounted = "留存现金不能多于实点现金";

// The most a float, a move, a count or the cash left may be: 1,000,000 yuan.
constexpr std::int64_t kMaxAmount = 1000000LL * 10000;
constexpr std::size_t kMaxReasonCharacters = 100;
constexpr std::size_t kMaxNoteCharacters = 200;

// A till's own id (X-Till-Id): 1 to 64 letters, digits, "-" and "_".
bool validTillId(std::string_view id);

// What a shift took in and paid out, in ten-thousandths of a yuan.
struct Figures {
    std::int64_t openingFloat = 0;
    std::int64_t cashSales = 0;
    std::int64_t wechatSales = 0;
    std::int64_t cashRefunds = 0;
    std::int64_t wechatRefunds = 0;
    std::int64_t cashIn = 0;
    std::int64_t cashOut = 0;
    std::int64_t sales = 0;
    std::int64_t refunds = 0;
    std::int64_t noSale = 0; // drawer openings without a sale
    bool operator==(const Figures&) const = default;
};

// What the drawer should hold: the float, plus cash sales, minus cash refunds, plus cash
// put in, minus cash taken out. WeChat money never passes through the drawer. The one rule
// of the shift's report and its close.
std::int64_t expectedCash(const Figures& f);

// An amount of money as a till sends it: money text, 0 to kMaxAmount; nothing otherwise.
std::optional<std::int64_t> amount(std::string_view text);

enum class MoveKind { In, Out, Drawer };
// "in", "out", "drawer"; nothing for anything else.
std::optional<MoveKind> moveKind(std::string_view text);
const char* kindText(MoveKind kind);

// A cash move as sent: its kind and amount (money put in or taken out is more than 0; a
// drawer opening moves none); nothing when it is no move. Its reason: valid UTF-8, at most
// 100 characters; a close's note at most 200.
struct Move {
    MoveKind kind = MoveKind::In;
    std::int64_t amount = 0;
};
std::optional<Move> move(std::string_view kind, std::string_view amountText);
bool validReason(std::string_view reason);
bool validNote(std::string_view note);

// What a close takes: the counted cash and the cash left for the next shift, which cannot
// be more than was counted. The refusal's message, or empty.
std::string closeRefusal(std::string_view countedText, std::string_view leftCashText);

}
