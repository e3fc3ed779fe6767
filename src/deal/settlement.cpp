/*
 * Ends a deal. HandleSettlement stops the turn clock, clears the Score lists and passes the packet
 * on. ShowSettlement buffers packets until a set of four is complete, and the fourth then does the
 * work. For each packet it finds the seat from its actor bits and turns other seats' remaining
 * cards face up. It also writes breakdown and final-score lines to the Score lists and updates
 * Hero standings, win/loss counts, gold and rank titles. Finally the deal number advances, the
 * ready countdown and sound start, and the lists are saved to the statistics file.
 */
#include <cstdio>
#include <span>
#include <string>

#include "audio/sound.h"
#include "client/client.h"
#include "deal/deal.h"
#include "deal/player_windows.h"
#include "deal/statistics.h"
#include "hand/card_layout.h"
#include "hand/show_card.h"
#include "rules/cards.h"
#include "rules/titles.h"
#include "wire/gbk.h"
#include "wire/text.h"

namespace pellora {

namespace {

constexpr int kSetSize = 4;
// The last entry of each TablePlay row holds how many played images the row lists, so only the
// entries before it are image indices.
constexpr int kTablePlayCount = kTablePlayEntries - 1;
constexpr int kReadySeconds = 15;

// Whole numbers of any size in plain decimal digits (factors can exceed 64 bits).
std::string Decimal(double v) {
    // The largest finite double has 309 integer digits, so 400 characters hold any "%.0f" result.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

std::string Power(int base, int n) {
    double v = 1;
    // Powers of 2 and 4 are exact in a double far past 64 bits; for example, Power(4, 3) gives
    // "64".
    for (int i = 0; i < n; ++i) v *= base;
    return Decimal(v);
}

// The first byte is the most significant: bytes 01 02 03 04 give 0x01020304.
std::uint32_t ReadU32BigEndian(const Packet& p, std::size_t at) {
    return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 |
           std::uint32_t{p[at + 2]} << 8 | std::uint32_t{p[at + 3]};
}

// The other seats' remaining cards are turned face up where their plays lay.
void RevealHand(Client& c, const Packet& q, int pos) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    auto& images = m.cardImage[static_cast<std::size_t>(pos)];
    const auto& play = s.deal.TablePlay[static_cast<std::size_t>(pos)];
    for (std::uint32_t k = 0; k < play[kTablePlayCount] && k < kTablePlayCount; ++k) {
        if (play[k] < images.size()) images[play[k]].visible = false;
    }
    SeatState& seat = s.seats[static_cast<std::size_t>(pos)];
    // Byte 16 holds the card count, and each card follows from byte 17 in four bytes.
    const int count = q[16];
    seat.cardCount = static_cast<std::int16_t>(count);
    const double sx = s.display.ScaleX;
    const double w = images[0].width;
    // The index is shifted by one because only other seats (position 1 and up) reveal hands here.
    const int firstTableImage = s.deal.NextTableImage[static_cast<std::size_t>(pos - 1)];
    for (int k = 0; k < count; ++k) {
        // A count beyond the hand slots stops the loop and releases HoldTable21 early.
        if (k >= kHandSlots) {
            s.seating.HoldTable21 = false;
            break;
        }
        const std::size_t at = 17 + 4 * static_cast<std::size_t>(k);
        HandSlot& slot = seat.hand[static_cast<std::size_t>(k)];
        slot.cardValue = ReadU32(q, at);
        // A card the seat never received a picture for has no image to turn over.
        if (slot.imageIndex < 0 || static_cast<std::size_t>(slot.imageIndex) >= images.size()) {
            continue;
        }
        const int rank = q[at + 1];
        // The face code is the rank plus 16 times the bit index of the suit bits in the card's
        // first byte. For example, rank 3 with bit index 2 gives 35.
        ShowCard(c, pos, slot.imageIndex, rank + 16 * rules::BitIndex(q[at] & 0x0F));
        ui::Image& image = images[static_cast<std::size_t>(slot.imageIndex)];
        // One card width right of a fan centred on playLeft.
        image.left = seat.playLeft - FanHalfWidth(c, count) + kDesignCardWidth * sx +
                     sx * FanStep(w) * (k - firstTableImage);
        image.top = seat.playTop;
        image.width = 80 * sx;
        image.height = 108 * s.display.ScaleY;
        image.visible = true;
        m.BringToFront(image);
        image.stretch = true;
    }
    // LayoutHand then sorts these slots and places them again in the seat's played area, replacing
    // the lefts set above.
    if (count >= 1) LayoutHand(c, pos, count, 1, 0);
}

void CountLine(ui::ListBox& list, int n, const std::string& prefix, const std::string& middle,
               const std::string& factor, const std::string& none) {
    // A zero count writes `none` instead, so each packet still adds one line per item.
    list.AddItem(n != 0 ? prefix + std::to_string(n) + middle + factor : none);
}

// Byte 97 holds the remaining cards, 96 the spring flag, 92 to 95 the counts that multiply by 2 or
// 4 each, 74 the total and 73 the win flag. For example, two hard bombs show "× 16".
void BreakdownLines(ui::ListBox& list, const Packet& q) {
    CountLine(list, q[97], "剩余的牌：", "张", "", "");
    list.AddItem(q[96] == 1 ? "春天： × 2" : "");
    CountLine(list, q[92], "软炸：", " 次  × ", Power(2, q[92]), " ");
    CountLine(list, q[93], "硬炸：", " 次  × ", Power(4, q[93]), " ");
    CountLine(list, q[94], "火箭：", " 次  × ", Power(4, q[94]), " ");
    CountLine(list, q[95], "剩余2的个数：", "个×", Power(2, q[95]), "");
    const std::string total = std::to_string(ReadU64(q, 74));
    if (q[73] == 1) {
        list.AddItem("总分：" + total + "金币");
    } else {
        list.AddItem((ReadU64(q, 74) != 0 ? "总分：- " : "总分： ") + total + "金币");
    }
    list.AddItem("-----------");
}

// The final line, the standings and the player's record for one seat.
void FinalResult(Client& c, const Packet& q, int pos) {
    TableState& s = c.state;
    ui::ScoreForm& score = c.ui.Score;
    ui::HeroForm& hero = c.ui.Hero;
    ui::ListBox& list = score.State[static_cast<std::size_t>(pos)];
    const std::uint64_t f = ReadU64(q, 83);
    const double amount = static_cast<double>(f);
    // Byte 82 is 1 for a win and 0 for a loss. Any other value still subtracts from the Hero total
    // but leaves wins, losses and gold unchanged and records 0.
    const std::uint8_t r = q[82];
    double& total = s.deal.HeroTotals[static_cast<std::size_t>(pos)];
    std::string line;
    if (r == 1) {
        score.ID[static_cast<std::size_t>(pos)].foreColor = kRed;
        list.foreColor = kRed;
        list.AddItem("");
        list.AddItem(s.deal.SettlementNote);
        list.AddItem("");
        line = "最终分：" + std::to_string(f) + "金币";
        hero.Grade[static_cast<std::size_t>(pos)].AddItem(std::to_string(f));
        total += amount;
    } else {
        score.ID[static_cast<std::size_t>(pos)].foreColor = kBlack;
        list.foreColor = kBlack;
        for (int i = 0; i < 3; ++i) list.AddItem("");
        line = (f != 0 ? "最终分：- " : "最终分： ") + std::to_string(f) + "金币";
        hero.Grade[static_cast<std::size_t>(pos)].AddItem((f != 0 ? "-" : "") + std::to_string(f));
        total -= amount;
    }
    list.AddItem(line);
    // Lists from index 4 repeat each seat's final line.
    score.State[static_cast<std::size_t>(pos + 4)].AddItem(line);
    hero.sunScore[static_cast<std::size_t>(pos)].caption = Decimal(total);
    s.deal.SettlementValues[static_cast<std::size_t>(pos)][0] = r == 1 ? 1 : (r == 0 ? -1 : 0);

    PlayerInfo& player = s.players[static_cast<std::size_t>(pos)];
    if (r == 1) {
        player.wins += 1;
        player.gold += amount;
    } else if (r == 0) {
        player.losses += 1;
        player.gold -= amount;
    }
    // Gold stops at 0: 50 gold losing 80 shows 0.
    if (player.gold < 0) player.gold = 0;

    ui::MainForm& m = c.ui.main;
    const std::uint8_t level = q[91];
    // Only levels 1 to 40 index the title table; other levels keep the old caption.
    if (level >= 1 && level <= 40) {
        m.Level[static_cast<std::size_t>(pos)].caption = std::string(rules::kRankTitles[level]);
        m.BringToFront(m.Level[static_cast<std::size_t>(pos)]);
    }
    m.Cash[static_cast<std::size_t>(pos)].caption =
        Decimal(player.gold) + (q[15] == 1 ? "金币" : "金条");
}

void StartReadyCountdown(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    s.tasks.ReadyClockTask.Start();
    s.clock.ClockSeconds = kReadySeconds;
    m.Number.caption = std::to_string(kReadySeconds);
    m.Number.foreColor = kGreen;
    m.Number.visible = true;
    m.Time_Img.visible = true;
    // The number sits over the clock picture, so it goes in front last.
    m.BringToFront(m.Time_Img);
    m.BringToFront(m.Number);
}

}  // namespace

void HandleSettlement(Client& c, const Packet& p) {
    // The hold lasts for the whole settlement and is released at its end, or earlier by
    // RevealHand.
    c.state.seating.HoldTable21 = true;
    c.ui.main.Time_Img.visible = false;
    c.ui.main.Number.visible = false;
    c.state.tasks.TurnClockTask.Stop();
    for (ui::ListBox& list : c.ui.Score.State) list.Clear();
    ShowSettlement(c, p);
}

void ShowSettlement(Client& c, const Packet& p) {
    TableState& s = c.state;
    DealState& d = s.deal;
    ui::MainForm& m = c.ui.main;
    ui::ScoreForm& score = c.ui.Score;
    // Packets collect in arrival order, and the count returns to 0 once four are shown.
    d.SettlementBuffer[static_cast<std::size_t>(d.SettlementPackets)] = p;
    d.SettlementPackets += 1;
    if (d.SettlementPackets < kSetSize) return;

    // Shown as one line of the breakdown and kept as one line of the statistics file.
    d.SettlementNote = BlankControls(GbkToUtf8(std::span<const std::uint8_t>(p.data() + 106, 21)));
    for (ui::Image& fan : m.shanImage) fan.visible = false;
    for (ui::Label& total : c.ui.Hero.sunScore) total.visible = true;
    for (int pos = 0; pos < kPositions; ++pos) {
        score.State[static_cast<std::size_t>(pos)].AddItem(
            "初始：" + d.DealStartCash[static_cast<std::size_t>(pos)]);
        score.State[static_cast<std::size_t>(pos)].AddItem("");
    }
    // The stake is read from bytes 8 to 11 of the fourth packet.
    d.RoomStake = ReadU32BigEndian(p, 8);
    for (int pos = 0; pos < kPositions; ++pos) {
        score.State[static_cast<std::size_t>(pos)].AddItem("房间底金：" +
                                                           std::to_string(d.RoomStake) + "金币");
    }
    // Cleared first so that a seat absent from the set keeps 0.
    for (auto& values : d.SettlementValues) values[0] = 0;
    for (int i = 0; i < kSetSize; ++i) {
        const Packet& q = d.SettlementBuffer[static_cast<std::size_t>(i)];
        // The seat is taken relative to the user's own, so position 0 is the user, whose hand
        // needs no reveal.
        const int pos = rules::RelativeSeat(rules::BitIndex(q[6] & 0x0F), s.seats[0].seatMask);
        HideWildFrames(c, i);
        if (pos != 0) RevealHand(c, q, pos);
        BreakdownLines(score.State[static_cast<std::size_t>(pos)], q);
        FinalResult(c, q, pos);
    }
    s.seating.DealNumber += 1;
    c.ui.Hero.Num.AddItem(PadRight(std::to_string(s.seating.DealNumber), 12));
    d.SettlementPackets = 0;

    // While the boss key keeps the table hidden, the window does not pop up.
    if (!s.turn.BossKeyRestore) ShowScore(c);
    m.Sysmsg[0].Clear();
    m.Sysmsg[0].AddItem("请点击【继续】按钮继续游戏！");
    s.seating.ButtonFlags[Index(TableButton::Start)] = false;
    s.seating.InDeal = false;
    s.seating.ReadySent = false;
    s.seating.TableReset = false;
    m.Sysmsg[1].Clear();
    m.Sysmsg[1].AddItem("游戏将在15秒内开始");
    s.seating.HoldTable21 = false;
    if (!s.connection.Spectator) StartReadyCountdown(c);
    if (s.sound.EffectsOn) {
        // The user's own seat, position 0, decides between the win and loss sounds.
        const bool won = d.SettlementValues[0][0] > 0;
        PlaySound(c, CommonSoundPath(c, won ? "pk/sys121.wav" : "pk/sys150.wav"), false);
        SetSoundVolume(c, kFullVolume);
        ++s.sound.Announcements;
    }
    // This is written after DealNumber advances, so section n holds deal n, which matches row n-1
    // of Hero's Num list.
    WriteStatistics(c, s.seating.DealNumber);
}

}  // namespace pellora
