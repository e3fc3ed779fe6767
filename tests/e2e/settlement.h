#pragma once
// What the server logged at the end of a deal, and the check that the client's settlement
// window and table show the same figures for every seat.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include "dump_controls.h"
#include "e2e_support.h"
#include "rules/cards.h"

namespace pellora::e2e {

// What the server logged for one seat at the end of a deal.
struct SeatResult {
    QString account;
    bool won = false;
    quint64 total = 0;
    quint64 final = 0;
    quint64 gold = 0;
};

// The per-seat lines of the first deal that has all four, by seat; `dealId` gets that deal's
// number.
inline std::map<int, SeatResult> ServerResults(const QString& log, QString* dealId = nullptr) {
    static const QRegularExpression line(QStringLiteral(
        R"(deal (\d+) table \d+ seat (\d) account (\S+) (won|lost), total (\d+), final (\d+), gold (\d+))"));
    std::map<QString, std::map<int, SeatResult>> byDeal;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        SeatResult r;
        r.account = m.captured(3);
        r.won = m.captured(4) == QStringLiteral("won");
        r.total = m.captured(5).toULongLong();
        r.final = m.captured(6).toULongLong();
        r.gold = m.captured(7).toULongLong();
        auto& seats = byDeal[m.captured(1)];
        seats[m.captured(2).toInt()] = r;
        if (seats.size() == 4) {
            if (dealId != nullptr) *dealId = m.captured(1);
            return seats;
        }
    }
    return {};
}

// The settlement window (breakdown and final lines of every seat) and the gold on the table
// are the server's figures; the user's own line carries the account "alice".
inline void ExpectSettlementAsLogged(const QString& dump,
                                     const std::map<int, SeatResult>& results) {
    ASSERT_EQ(results.size(), 4u);
    const int ownSeat = pellora::rules::BitIndex(
        static_cast<std::uint16_t>(DumpValue(dump, QStringLiteral("seatMask")).toInt()));
    const std::vector<DumpControl> score = Controls(dump, QStringLiteral("Score"));
    const std::vector<DumpControl> table = Controls(dump, QStringLiteral("MainForm"));
    for (const auto& [seat, r] : results) {
        const int pos = (seat - ownSeat + 4) % 4;
        SCOPED_TRACE(QStringLiteral("seat %1 (%2), position %3")
                         .arg(seat)
                         .arg(r.account)
                         .arg(pos)
                         .toStdString());
        const QString total =
            r.won ? QStringLiteral("总分：%1金币").arg(r.total)
                  : QStringLiteral("总分：%1%2金币").arg(r.total != 0 ? "- " : " ").arg(r.total);
        const QString final =
            r.won ? QStringLiteral("最终分：%1金币").arg(r.final)
                  : QStringLiteral("最终分：%1%2金币").arg(r.final != 0 ? "- " : " ").arg(r.final);
        const QStringList breakdown = ListLines(dump, QStringLiteral("Score"), "State", pos);
        EXPECT_TRUE(breakdown.contains(total)) << breakdown.join(" | ").toStdString();
        ASSERT_FALSE(breakdown.isEmpty());
        EXPECT_EQ(breakdown.back(), final);
        EXPECT_EQ(ListLines(dump, QStringLiteral("Score"), "State", pos + 4), QStringList{final});
        const std::optional<DumpControl> cash = Find(table, QStringLiteral("Cash"), pos);
        ASSERT_TRUE(cash.has_value());
        EXPECT_EQ(cash->text, QStringLiteral("%1金币").arg(r.gold))
            << breakdown.join(" | ").toStdString();
        if (seat == ownSeat) {
            const std::optional<DumpControl> id = Find(score, QStringLiteral("ID"), pos);
            ASSERT_TRUE(id.has_value());
            EXPECT_EQ(id->text, QStringLiteral("alice"));
        }
    }
}

}  // namespace pellora::e2e
