/*
 * Handles a table's seat and player messages: entry and short-of-gold notices (type 16), player
 * information (20), departures (21), the closing text (22) and ready marks (23). It also builds
 * the outgoing seat request. Handlers read fixed byte offsets and turn a seat bit into a position
 * relative to the user's own seat mask, where position 0 is the user. Flags in c.state.seating
 * link the handlers: SeatedPlayers and TableReset decide when the table is cleared for a deal, and
 * the seat-change flags tie the entry notice to the shuffle animation.
 */
#include "table/seat_messages.h"

#include <cstdio>
#include <span>
#include <string>

#include "client/client.h"
#include "client/resources.h"
#include "client/wait.h"
#include "rules/cards.h"
#include "table/reset.h"
#include "transport/exit_dialogs.h"
#include "transport/lobby_link.h"
#include "transport/rings.h"
#include "wire/gbk.h"

namespace pellora {
namespace {

// Pause before the exit dialog appears, used by both OnTableClosedText and TableClosed.
constexpr std::uint32_t kClosingWaitMs = 2000;
constexpr int kFaces = 20;
// FaceNumber picks among twenty faces. Avatars whose first character is "w" take the second ten.
constexpr int kFacesPerGender = 10;
// Where the seat and player messages keep their fields: single bytes by offset, texts by
// their first and last byte.
struct FieldRange {
    std::size_t first;
    std::size_t last;
};

// Any message about a seat: the low four bits of byte 6 are a seat bit.
constexpr std::size_t kSeatBitAt = 6;

namespace table_notice {              // type 16 in
constexpr std::size_t kSubCode = 15;  // 0 entry notice; 3 or more: players short of gold
constexpr std::size_t kRandomSeatChange = 11;
constexpr std::size_t kShowSeatChange = 13;
constexpr std::size_t kShortSeats = kSeatBitAt;  // seat bits of the players short of gold
constexpr std::size_t kChangeRoom = 11;          // the user's bit: change room, else allowance
}  // namespace table_notice

namespace seat_request {            // type 16 out
constexpr std::size_t kReady = 15;  // 1 ready, 0 leave
}  // namespace seat_request

namespace player_info {  // type 20
constexpr FieldRange kNickname{16, 47};
constexpr FieldRange kAvatar{48, 63};
constexpr std::size_t kGender = 64;
constexpr FieldRange kLocation{72, 79};
constexpr std::size_t kPoints = 80;
constexpr std::size_t kCredit = 88;
constexpr std::size_t kGold = 96;
constexpr std::size_t kStat4 = 104;
constexpr FieldRange kTitle{112, 127};
constexpr std::size_t kStat5 = 128;
constexpr std::size_t kStat6 = 136;
constexpr std::size_t kStat7 = 144;
constexpr std::size_t kLogins = 152;
constexpr std::size_t kDisconnects = 156;
constexpr std::size_t kWins = 160;
constexpr std::size_t kLosses = 164;
constexpr FieldRange kAccount{168, 183};
constexpr FieldRange kGroup{184, 207};
constexpr std::size_t kAlreadyReady = 208;
constexpr FieldRange kVoiceCode1{210, 217};
constexpr FieldRange kVoiceCode2{218, 225};
constexpr std::size_t kPlayerSeatBit = 226;
constexpr std::size_t kOwnSeatBit = kSeatBitAt;  // the recipient's, the user's own
}  // namespace player_info

namespace player_left {                  // type 21
constexpr std::size_t kNameShifted = 8;  // 1: the name's first byte is stored plus 1
constexpr std::size_t kShortCountdown = 11;
constexpr FieldRange kName{16, 31};
}  // namespace player_left

namespace closed_text {  // type 22
constexpr FieldRange kText{16, 215};
}  // namespace closed_text

namespace ready_state {  // type 23
constexpr std::size_t kReady = 15;
constexpr FieldRange kName{16, 31};
}  // namespace ready_state

// The span points into the packet itself, so it is only valid while p lives.
std::span<const std::uint8_t> Field(const Packet& p, FieldRange f) {
    return std::span<const std::uint8_t>(p.data() + f.first, f.last - f.first + 1);
}

// 64-bit account values are kept as doubles, built from the most significant byte down.
double ReadWideNumber(const Packet& p, std::size_t at) {
    // Byte at+7 is the most significant. For example, 0x10 at `at`, 0x27 at at+1 and zeros above
    // give 39*256+16 = 10000. Values above 2^53 lose precision in the double.
    double v = 0;
    for (int i = 7; i >= 0; --i) v = v * 256 + p[at + static_cast<std::size_t>(i)];
    return v;
}

std::int32_t ReadSigned32(const Packet& p, std::size_t at) {
    // Reinterprets the unsigned value as two's complement, so 0xFFFFFFFF reads as -1.
    return static_cast<std::int32_t>(ReadU32(p, at));
}

int PositionOfSeatBit(const Client& c, std::uint8_t bit) {
    return rules::RelativeSeat(rules::BitIndex(bit & 0x0F), c.state.seats[0].seatMask);
}

// The leading decimal number of a text, 0 when it starts with anything else.
int LeadingNumber(std::string_view text) {
    // For example, "12a" gives 12, and an empty or non-digit start gives 0. The cap stops at the
    // first value past 1000, so "99999" gives 9999.
    int v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        v = v * 10 + (ch - '0');
        if (v > 1000) break;  // far beyond any face; keeps the sum small
    }
    return v;
}

std::string Decimal(double v) {
    // "%.0f" rounds to a whole number without separators. For example, 25000.4 becomes "25000".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// Readiness is read from the visible ready pictures of positions 1 to 3, not from separate state.
bool OpponentsReady(const Client& c) {
    const auto& ok = c.ui.main.OK;
    return ok[1].visible && ok[2].visible && ok[3].visible;
}

// Everyone is ready: the table is cleared for the coming deal.
void PrepareTableForDeal(Client& c) {
    // Setting TableReset keeps OnPlayerInfo's four-player reset from clearing the table a second
    // time. ResetSeats also zeroes PlayerInfoCount and InDeal.
    ShowReadyPressed(c);
    ClearTable(c);
    ResetSeats(c);
    c.state.seating.TableReset = true;
}

// Takes a player off the table display and forgets the seat.
void ClearSeat(Client& c, int pos) {
    ui::MainForm& m = c.ui.main;
    // The seat mask of the position is kept. The player's picture and caption are also cleared on
    // the Hero and Score forms.
    c.state.players[pos].voiceCode2.clear();
    m.OK[pos].visible = false;
    m.Tou[pos].picture = ui::kNoPicture;
    m.Nid[pos].caption.clear();
    m.Cash[pos].caption.clear();
    m.Level[pos].caption.clear();
    c.state.seats[pos].name.clear();
    c.state.players[pos] = PlayerInfo{};
    for (ui::PlayerListForm* f : {static_cast<ui::PlayerListForm*>(&c.ui.Hero),
                                  static_cast<ui::PlayerListForm*>(&c.ui.Score)}) {
        f->Tou[pos].picture = ui::kNoPicture;
        f->ID[pos].caption.clear();
    }
}

std::string TimeOfDayText(const TimeOfDay& t) {
    // Fields are not zero-padded, so 9:05:03 appears as "9:5:3".
    return std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

// Byte 16 carries the first character, shifted up by one when byte 8 says so.
std::string DepartedName(const Packet& p) {
    std::array<std::uint8_t, player_left::kName.last - player_left::kName.first + 1> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = p[player_left::kName.first + i];
    // The 16-byte name is copied so that its first byte can be shifted back before conversion.
    if (p[player_left::kNameShifted] == 1) {
        // A first byte of 0 cannot have been shifted; such a name matches no seat.
        if (bytes[0] == 0) return {};
        bytes[0] = static_cast<std::uint8_t>(bytes[0] - 1);
    }
    return SingleByteText(bytes);
}

void PlaceTableEntryControls(Client& c) {
    ui::MainForm& m = c.ui.main;
    const double sx = c.state.display.ScaleX;
    const double sy = c.state.display.ScaleY;
    // The clock waits in the middle of the table until the first turn moves it to a seat;
    // the seat-change picture and its text sit just below it.
    m.Time_Img.Move((1024 * sx - m.Time_Img.width) / 2, 300 * sy);
    m.Number.Move(m.Time_Img.left + 48 * sx, m.Time_Img.top + 5 * sy);
    m.ImgShuffle.Move((1024 * sx - m.ImgShuffle.width) / 2, m.Time_Img.top + 60 * sy);
    m.LblShuffle.Move(m.ImgShuffle.left + 20 * sx, m.ImgShuffle.top + m.ImgShuffle.height);
}

void ShortOfGold(Client& c, const Packet& p) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    StopSeatChangeAnimation(c);
    const std::uint8_t bits = p[table_notice::kShortSeats] & 0x0F;
    // Bits are reported in the order 1, 2, 4, 8. Reaching the user's own position closes the table
    // and returns, so any later bit is not reported.
    for (std::uint8_t bit : {1, 2, 4, 8}) {
        if ((bits & bit) == 0) continue;
        const int pos = PositionOfSeatBit(c, bit);
        m.Sysmsg[0].Clear();
        m.Sysmsg[0].AddItem("玩家" + s.players[pos].nickname + "金币不够，退出游戏！");
        s.seating.TableReset = false;
        s.seating.InDeal = false;
        if (pos != 0) continue;

        c.ui.Score.CentreOver(c.ui.main);
        c.ui.Score.Show();
        // Byte 11 carrying the user's bit selects the change-room text; otherwise the allowance
        // text is used.
        c.ui.frmOtherExit.Label1.caption = (p[table_notice::kChangeRoom] & s.seats[0].seatMask) != 0
                                               ? "您的金币不够，请更换房间或充值后继续游戏！"
                                               : "您的金币不够，请领取低保或充值后继续游戏！";
        if (m.state != ui::WindowState::Minimized) ShowOtherExit(c);
        for (int q = 1; q < kPositions; ++q) {
            if (s.seats[q].name.empty()) continue;
            s.seating.TableReset = false;
            m.Sysmsg[0].Clear();
            // Every occupied opponent seat is emptied before TableClosed, which clears the
            // opponents' pictures and records but not their captions.
            ClearSeat(c, q);
        }
        m.TimerKeepAlive.Disable();
        s.tasks.ReadyClockTask.Stop();
        s.tasks.LinkWatchTask.Stop();
        s.seating.InDeal = false;
        s.seating.TableReset = false;
        TableClosed(c);
        LeaveTable(c);
        return;
    }
}

}  // namespace

int WealthTier(double gold) {
    // For example, 19999 is tier 0, 20000 and 59999 are tier 1, and 60000 is tier 2.
    if (gold < 20000) return 0;
    if (gold < 60000) return 1;
    return 2;
}

int FaceNumber(std::string_view avatar, double gold) {
    // A two-character avatar such as "m5" gives face 4, and a three-character "m10" gives 9. A "w"
    // first character adds ten, so "w3" gives 12. Any other length falls back to the wealth tier.
    // A number of 10 or more is reset to 0 before the "w" offset, and a result still outside
    // 0..19, such as -1 from "m0", becomes 0.
    const auto chars = Utf8Characters(avatar);
    int face = 0;
    if (chars.size() == 2) {
        face = LeadingNumber(chars[1]) - 1;
    } else if (chars.size() == 3) {
        face = LeadingNumber(std::string(chars[1]) + std::string(chars[2])) - 1;
    } else {
        face = WealthTier(gold);
    }
    if (face >= kFacesPerGender) face = 0;
    if (!chars.empty() && chars[0] == "w") face += kFacesPerGender;
    return face >= 0 && face < kFaces ? face : 0;
}

void ReadPlayerInfo(PlayerInfo& info, const Packet& p) {
    // The record is cleared first, so nothing from the seat's previous player survives. An empty
    // avatar becomes "m1", which gives face 0.
    info = PlayerInfo{};
    using namespace player_info;
    // Account, avatar and voice codes are read as single-byte text; nickname, location, title and
    // group are converted from GBK to UTF-8.
    info.account = SingleByteText(Field(p, kAccount));
    info.nickname = GbkToUtf8(Field(p, kNickname));
    info.avatar = SingleByteText(Field(p, kAvatar));
    if (info.avatar.empty()) info.avatar = "m1";
    info.gender = p[kGender];
    info.location = GbkToUtf8(Field(p, kLocation));
    info.points = ReadWideNumber(p, kPoints);
    info.credit = ReadWideNumber(p, kCredit);
    info.gold = ReadWideNumber(p, kGold);
    info.stat4 = ReadWideNumber(p, kStat4);
    info.title = GbkToUtf8(Field(p, kTitle));
    info.stat5 = ReadWideNumber(p, kStat5);
    info.stat6 = ReadWideNumber(p, kStat6);
    info.stat7 = ReadWideNumber(p, kStat7);
    info.logins = ReadSigned32(p, kLogins);
    info.disconnects = ReadSigned32(p, kDisconnects);
    info.wins = ReadSigned32(p, kWins);
    info.losses = ReadSigned32(p, kLosses);
    info.group = GbkToUtf8(Field(p, kGroup));
    info.voiceCode1 = SingleByteText(Field(p, kVoiceCode1));
    info.voiceCode2 = SingleByteText(Field(p, kVoiceCode2));
}

Packet SeatRequest(Client& c, bool ready) {
    Packet p = MakePacket(PacketType::Seat);
    // The request names the user's own seat bit, with the ready flag set to 1 for ready or 0 for
    // leave.
    p[kSeatBitAt] = c.state.seats[0].seatMask;
    p[seat_request::kReady] = ready ? 1 : 0;
    return p;
}

void SendReadyRequest(Client& c) {
    SendPacket(c, SeatRequest(c, true));
}

void ShowReadyPressed(Client& c) {
    // The continue picture stands for "pressed".
    LoadResourcePicture(c, ButtonPicture(c.state.pictures, ButtonPair::Continue),
                        c.ui.main.AnNiu[Index(TableButton::Start)]);
    c.state.seating.ButtonFlags[Index(TableButton::Start)] = true;
}

void StartSeatChangeIfPending(Client& c) {
    SeatingState& seating = c.state.seating;
    // The animation starts only when the entry notice both set it pending and permitted it, and
    // pending is cleared only when it actually starts.
    if (!(seating.SeatChangePending && seating.SeatChangeAllowed)) return;
    StartSeatChangeAnimation(c);
    seating.SeatChangePending = false;
}

void StartSeatChangeAnimation(Client& c) {
    ui::MainForm& m = c.ui.main;
    SeatingState& seating = c.state.seating;
    m.ImgShuffle.visible = true;
    m.LblShuffle.visible = true;
    m.BringToFront(m.ImgShuffle);
    m.BringToFront(m.LblShuffle);
    // The step restarts at the first text, and TimerShuffle_Timer advances it on each tick.
    m.TimerShuffle.SetInterval(kSeatChangeTickMs);
    m.TimerShuffle.Enable();
    seating.SeatChangeStep = 0;
    m.LblShuffle.caption = seating.SeatChangeTexts[0];
    seating.SeatChangeRunning = true;
}

void StopSeatChangeAnimation(Client& c) {
    ui::MainForm& m = c.ui.main;
    m.TimerShuffle.Disable();
    m.LblShuffle.visible = false;
    m.ImgShuffle.visible = false;
    // Clearing SeatChangePending here means StartSeatChangeIfPending does nothing until the next
    // entry notice.
    c.state.seating.SeatChangePending = false;
    c.state.seating.SeatChangeRunning = false;
}

void TimerShuffle_Timer(Client& c) {
    SeatingState& seating = c.state.seating;
    const int texts = static_cast<int>(seating.SeatChangeTexts.size());
    // The step cycles through the texts. With three texts it runs 0, 1, 2, 0. The modulo needs a
    // non-empty list.
    seating.SeatChangeStep = (seating.SeatChangeStep + 1) % texts;
    c.ui.main.LblShuffle.caption = seating.SeatChangeTexts[seating.SeatChangeStep];
}

void OnTableNotice(Client& c, const Packet& p) {
    TableState& s = c.state;
    const std::uint8_t sub = p[table_notice::kSubCode];
    if (sub == 0) {
        // The pending flag is consumed even when the notice is ignored, so only the first entry
        // notice after it is set is handled, and never for a spectator.
        const bool handle = s.seating.TableNoticePending && !s.connection.Spectator;
        s.seating.TableNoticePending = false;
        if (!handle) return;
        if (p[table_notice::kRandomSeatChange] == 1) s.seating.SeatChangeAllowed = true;
        PlaceTableEntryControls(c);
        s.seating.SeatChangePending = true;
        // Without byte 13 the animation stays pending for StartSeatChangeIfPending. Subcodes 1 and
        // 2 fall through untouched.
        if (p[table_notice::kShowSeatChange] == 1) StartSeatChangeAnimation(c);
        c.ui.main.lblBeishu.visible = false;
        return;
    }
    if (sub >= 3) ShortOfGold(c, p);
}

void OnPlayerInfo(Client& c, const Packet& p) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    if (s.seating.SeatChangePending || m.LblShuffle.visible || m.TimerShuffle.enabled) {
        StopSeatChangeAnimation(c);
    }
    const std::string account = SingleByteText(Field(p, player_info::kAccount));
    s.seating.PlayerInfoCount += 1;
    // The first player information that arrives while the user's seat mask is still 0 fixes that
    // mask, which every later position depends on.
    if (s.seats[0].seatMask == 0) s.seats[0].seatMask = p[player_info::kOwnSeatBit] & 0x0F;

    const std::uint8_t bit = p[player_info::kPlayerSeatBit] & 0x0F;
    const int pos = PositionOfSeatBit(c, bit);
    if (pos == 0) s.seating.ButtonFlags[Index(TableButton::Start)] = false;

    // True only for the packet that brings the table from three to four seated players.
    const bool tableWasShort = s.seating.SeatedPlayers == 3;
    s.seating.SeatedPlayers += 1;
    if (tableWasShort && !s.seating.DealStarted) {
        // A window hidden by the boss key comes back through its restore routine, which undoes
        // the boss key; without it every turn would be played for the user after a second.
        const bool wasMinimized = m.state == ui::WindowState::Minimized;
        m.state = ui::WindowState::Normal;
        if (wasMinimized && c.events.restore) c.events.restore(c);
        MinimizeLobby(c);
        // The focus: raised and activated by the view.
        ++m.raiseCount;
    }

    s.seats[pos].name = account;
    // Position 0 keeps the mask taken from byte 6.
    if (pos != 0) s.seats[pos].seatMask = bit;
    PlayerInfo& info = s.players[pos];
    ReadPlayerInfo(info, p);

    const int tier = WealthTier(info.gold);
    LoadResourcePicture(c, s.pictures.ReadyPictures[static_cast<std::size_t>(tier)], m.OK[pos]);
    if (p[player_info::kAlreadyReady] == 1) {
        m.OK[pos].visible = true;
        m.BringToFront(m.OK[pos]);
    }
    // Here the deal must already have started, while OnReadyState prepares the table only before
    // it has.
    if (s.seating.DealStarted && OpponentsReady(c)) PrepareTableForDeal(c);

    const int face =
        s.pictures.AvatarPictures[static_cast<std::size_t>(FaceNumber(info.avatar, info.gold))];
    LoadResourcePicture(c, face, m.Tou[pos]);
    LoadResourcePicture(c, face, c.ui.Score.Tou[pos]);
    LoadResourcePicture(c, face, c.ui.Hero.Tou[pos]);

    m.Nid[pos].caption = "[" + info.group + "] " + info.nickname;
    m.Cash[pos].caption = Decimal(info.gold) + "金币";
    m.Level[pos].caption = info.title;
    c.ui.Score.ID[pos].caption = info.nickname;
    c.ui.Hero.ID[pos].caption = info.nickname;

    // ResetSeats zeroes PlayerInfoCount, so on the packet that triggers this reset the check below
    // cannot fire.
    if (s.seating.SeatedPlayers == 4 && !s.seating.TableReset) {
        ClearTable(c);
        ResetSeats(c);
        s.seating.TableReset = true;
        m.Sysmsg[0].Clear();
        m.Sysmsg[0].AddItem("游戏将在15秒内开始");
    }
    // The count moves straight from 3 to 4 so that this branch runs once per count cycle.
    if (s.seating.PlayerInfoCount == 3) {
        s.seating.PlayerInfoCount = 4;
        s.seating.ButtonFlags[Index(TableButton::Record)] = false;
        s.seating.ButtonFlags[Index(TableButton::History)] = false;
    }
}

void OnPlayerLeft(Client& c, const Packet& p) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    StopSeatChangeAnimation(c);
    const std::string name = DepartedName(p);
    // A spectator's position 0 is the player whose chair it looks from, not the user: that
    // player's departure ends the watching below, with its message.
    if (!name.empty() && name == s.seats[0].name && !s.connection.Spectator) c.EndProgram();

    // An empty name matches no seat. Each seat holding the name is emptied and lowers
    // SeatedPlayers by one.
    for (int pos = 0; pos < kPositions && !name.empty(); ++pos) {
        if (s.seats[pos].name != name) continue;
        const std::string nickname = s.players[pos].nickname;
        s.seating.TableReset = false;
        s.seating.SeatedPlayers -= 1;
        m.Sysmsg[0].Clear();
        m.Sysmsg[0].AddItem(nickname + "退出了游戏 " + TimeOfDayText(c.ports.clock->Now()));
        m.Sysmsg[1].Clear();
        ClearSeat(c, pos);
    }

    if (s.seating.TableNoticePending) {
        s.seating.TableNoticePending = false;
        s.seating.ButtonFlags[Index(TableButton::Start)] = false;
        s.seating.InDeal = false;
        s.seating.ReadySent = false;
        s.seating.TableReset = false;
        if (!s.connection.Spectator) {
            s.tasks.ReadyClockTask.Start();
            // The ready clock starts at 1 second during a boss-key restore, otherwise at 10 when
            // byte 11 is 1, or at 15.
            s.clock.ClockSeconds =
                s.turn.BossKeyRestore ? 1 : (p[player_left::kShortCountdown] == 1 ? 10 : 15);
            m.Number.caption = std::to_string(s.clock.ClockSeconds);
            m.Number.visible = true;
            m.Time_Img.visible = true;
        }
    }
    if (!m.TimerKeepAlive.enabled) m.TimerKeepAlive.Enable();
    if (s.connection.Spectator) {
        c.ports.app->MessageBox("有用户退出，旁观结束！", "");
        // A spectator's watching ends on any departure, after the message box is shown.
        c.EndProgram();
    }
}

void OnTableClosedText(Client& c, const Packet& p) {
    c.state.seating.InDeal = false;
    // The Hero form is shown at once unless a boss-key restore is under way. The closing text
    // appears only after the wait.
    if (!c.state.turn.BossKeyRestore) c.ui.Hero.Show();
    WaitMilliseconds(c, kClosingWaitMs);
    c.ui.frmOtherExit.Label1.caption = GbkToUtf8(Field(p, closed_text::kText));
    ShowOtherExit(c);
}

void OnReadyState(Client& c, const Packet& p) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    const std::string name = SingleByteText(Field(p, ready_state::kName));
    if (p[ready_state::kReady] == 1) {
        for (int pos = 0; pos < kPositions; ++pos) {
            if (name.empty() || s.seats[pos].name != name || m.Nid[pos].caption.empty()) continue;
            m.OK[pos].visible = true;
            m.BringToFront(m.OK[pos]);
        }
    }
    if (!s.seating.DealStarted && OpponentsReady(c)) PrepareTableForDeal(c);
}

void TableClosed(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    s.tasks.ReadyClockTask.Stop();
    s.tasks.LinkWatchTask.Stop();
    s.seating.InDeal = false;
    s.seating.TableReset = false;
    for (int pos = 1; pos < kPositions; ++pos) {
        m.OK[pos].visible = false;
        m.Tou[pos].picture = ui::kNoPicture;
        m.Sysmsg[0].Clear();
        s.seats[pos].name.clear();
        s.players[pos] = PlayerInfo{};
    }
    // The socket is closed before the rings are emptied below, so no packet already queued is
    // handled after the table closes.
    c.ports.socket->Close();
    if (m.state != ui::WindowState::Minimized) {
        c.ui.Hero.Show();
        c.ui.Score.Show();
    }
    WaitMilliseconds(c, kClosingWaitMs);
    s.seating.DealNumber = 0;
    // Unlike ResetAll, this empties both packet rings and zeroes the deal number and seated count.
    s.transport.SendRing.Reset();
    s.transport.ReceiveRing.Reset();
    s.seating.SeatedPlayers = 0;
    ShowOtherExit(c);
}

}  // namespace pellora
