/*
 * Handles play messages. HandlePlay takes in a draw when the message carries one, clears the table
 * on a new trick, opens the user's buttons, places and restarts the turn clock, and passes any
 * played cards to ShowPlay. ShowPlay lays out the cards of every seat but the user's. Each
 * position keeps its laid-out play in DealState.TablePlay: a list of table image indices whose
 * last entry is the count. Its previous play is kept in PrevTablePlay, and RetireCurrentPlay moves
 * the one into the other. ShowPlay also sets the pattern and count to beat, and HandlePlay clears
 * the pattern after it on a new trick.
 */
#include <string>

#include "audio/sound.h"
#include "client/client.h"
#include "client/resources.h"
#include "client/wait.h"
#include "deal/deal.h"
#include "deal/table_pictures.h"
#include "hand/card_layout.h"
#include "hand/play.h"
#include "hand/show_card.h"
#include "rules/cards.h"
#include "rules/patterns.h"

namespace pellora {
namespace {

constexpr int kTablePlayCount = kTablePlayEntries - 1;  // TablePlay(p, 27) holds the count
constexpr int kTableImages = 13;                        // a seat's table images 0..12

using namespace play_field;

// Trick states 1, 9 and 10 start a new trick; states 1 and 9 also make the next seat lead.
bool NewTrick(std::uint8_t state) {
    return state == 1 || state == 9 || state == 10;
}
// Pattern codes 10 to 12 count as bombs for the bubble and the announcement.
bool IsBomb(std::uint8_t code) {
    return code >= 10 && code <= 12;
}

int Position(const Client& c, std::uint8_t bits) {
    return rules::RelativeSeat(rules::BitIndex(bits & 0x0F), c.state.seats[0].seatMask);
}

// Returns null for an index past the position's images, so indices stored from a packet never
// reach out of range.
ui::Image* CardImage(Client& c, int pos, std::uint32_t index) {
    auto& images = c.ui.main.cardImage[static_cast<std::size_t>(pos)];
    if (index >= images.size()) return nullptr;
    return &images[index];
}

void HideImages(Client& c, int pos, const std::array<std::uint32_t, kTablePlayEntries>& play) {
    const std::uint32_t count = play[kTablePlayCount];
    // The loop is also capped by the number of entries that can hold indices.
    for (std::uint32_t k = 0; k < count && k < kTablePlayCount; ++k) {
        if (ui::Image* image = CardImage(c, pos, play[k])) image->visible = false;
    }
}

// The previous play goes away for good; the current one is hidden and becomes the previous
// one (the last-trick view shows it again).
void RetireCurrentPlay(Client& c, int pos) {
    DealState& d = c.state.deal;
    auto& current = d.TablePlay[static_cast<std::size_t>(pos)];
    auto& previous = d.PrevTablePlay[static_cast<std::size_t>(pos)];
    // The old previous play is hidden before its indices are overwritten; after that they would be
    // lost.
    HideImages(c, pos, previous);
    previous[kTablePlayCount] = current[kTablePlayCount];
    for (std::uint32_t k = 0; k < current[kTablePlayCount] && k < kTablePlayCount; ++k) {
        if (ui::Image* image = CardImage(c, pos, current[k])) image->visible = false;
        previous[k] = current[k];
    }
}

void ShowBombBubble(Client& c, int pos) {
    ui::Image& bubble = c.ui.main.Speak[static_cast<std::size_t>(pos)];
    // Position 3 gets picture 479 and every other position 478. The pause keeps the bubble in view
    // before the cards are laid, while events go on being handled.
    LoadResourcePicture(c, pos == 3 ? kBombBubbleRight : kBombBubbleLeft, bubble);
    bubble.visible = true;
    bubble.stretch = true;
    c.ui.main.BringToFront(bubble);
    Pause(c, kBombBubblePauseMs);
}

// The user's previous table play and wild frames are cleared first; the buttons then open unless
// the trick state is 10 or more.
void OpenUserTurn(Client& c, std::uint8_t trick) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    RetireCurrentPlay(c, 0);
    HideWildFrames(c, 0);
    // A new trick leaves nothing to beat.
    if (NewTrick(trick)) s.turn.toBeat.PatternToBeat = rules::PatternCode::None;
    // Trick state 10 or higher opens no buttons and leaves the hint state as it was.
    if (trick >= 10) return;
    for (OperationButton b :
         {OperationButton::Play, OperationButton::Hint, OperationButton::Pass}) {
        ui::Image& button = m.Operation[Index(b)];
        button.enabled = true;
        button.visible = true;
        m.BringToFront(button);
    }
    // When the user must lead, Pass is both disabled and hidden.
    if (trick == 9 || trick == 1) {
        s.turn.MustLead = true;
        m.Operation[Index(OperationButton::Pass)].enabled = false;
        m.Operation[Index(OperationButton::Pass)].visible = false;
    }
    // The hint counters start from zero for the new turn.
    s.turn.hint.HintCount = 0;
    s.turn.hint.HintCursor = 0;
    s.turn.hint.HintReady = false;
}

// The clock stands beside the seat whose turn it is.
void PlaceClock(Client& c, int pos) {
    ui::MainForm& m = c.ui.main;
    const double sx = c.state.display.ScaleX;
    const double sy = c.state.display.ScaleY;
    ui::Image& clock = m.Time_Img;
    // Position 0 goes at the lower right and 1 at the left edge. Position 3, and any other value,
    // goes 1.2 clock widths in from the scaled 1024 width. Position 2 uses fixed coordinates that
    // are not multiplied by the scale.
    switch (pos) {
        case 0:
            clock.Move(800 * sx, 550 * sy);
            break;
        case 1:
            clock.Move(0.2 * clock.width, 210 * sy);
            break;
        case 2:
            clock.Move(600, 100);
            break;
        default:
            clock.Move(1024 * sx - 1.2 * clock.width, 210 * sy);
            break;
    }
    // The number is offset into the clock picture, 48 by 5 scaled units from its corner.
    m.Number.Move(clock.left + 48 * sx, clock.top + 5 * sy);
    m.BringToFront(m.Number);
}

void StartTurnClock(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    s.tasks.TurnClockTask.Start();
    // Each start resets the seconds to ClockReset and shows them in green.
    s.clock.ClockSeconds = s.clock.ClockReset;
    m.Number.caption = std::to_string(s.clock.ClockSeconds);
    m.Number.foreColor = kGreen;
    m.Number.visible = true;
    m.Time_Img.visible = true;
    // The number sits over the clock picture, so it goes in front last.
    m.BringToFront(m.Time_Img);
    m.BringToFront(m.Number);
}

void Announce(Client& c, int pos, std::uint8_t code) {
    SoundState& sound = c.state.sound;
    if (IsBomb(code)) {
        // A bomb is announced only when both sound and effects are on; without them it stays
        // silent rather than falling back to sys070.
        if (!(sound.SoundOn && sound.EffectsOn)) return;
        // True when Random() * 2 truncates to a nonzero integer.
        const bool toss = static_cast<int>(c.ports.clock->Random() * 2) != 0;
        const auto pattern = static_cast<rules::PatternCode>(code);
        const char* ending = pattern == rules::PatternCode::SoftBomb   ? "05.wav"
                             : pattern == rules::PatternCode::HardBomb ? "04.wav"
                                                                       : "07.wav";
        const char* other = pattern == rules::PatternCode::SoftBomb ? "sys050.wav" : "sys040.wav";
        sound.SoundPath = VoiceFileName(c, pos, ending);
        // A Rocket always follows with sys060; the other bombs follow with it when the toss is
        // true, and otherwise with their own file.
        sound.FollowUpSoundPath =
            sound.VoiceFolder +
            (pattern == rules::PatternCode::Rocket || toss ? "sys060.wav" : other);
        PlaySound(c, sound.SoundPath, false);
        SetSoundVolume(c, kFullVolume);
        ++sound.Announcements;
        // The follow-up path stays in FollowUpSoundPath, and the music timer is armed at 500 ms.
        c.ui.main.TimerMusic.SetInterval(500);
        c.ui.main.TimerMusic.Enable();
        return;
    }
    // Any other pattern gets sys070, which needs only effects on.
    if (sound.EffectsOn) {
        sound.SoundPath = sound.VoiceFolder + "sys070.wav";
        PlaySound(c, sound.SoundPath, false);
        SetSoundVolume(c, kFullVolume);
    }
}

void UpdateMultiplier(Client& c, const Packet& p) {
    const auto m = static_cast<std::int32_t>(ReadU32(p, kMultiplierAt));
    // An unchanged multiplier leaves the label alone.
    if (m == c.state.deal.Multiplier) return;
    c.state.deal.Multiplier = m;
    ui::Label& label = c.ui.main.lblBeishu;
    // Seven or more digits give size 0, which keeps the current font size.
    if (const double size = MultiplierFontSize(m); size > 0) label.fontSize = size;
    label.caption = std::to_string(m);
}

// Lays the played cards out in front of the acting seat. Returns false when the seat has run
// out of table images, in which case the rest of the play is not recorded.
bool LayPlayedCards(Client& c, const Packet& p, int a) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    DealState& d = s.deal;
    const double sx = s.display.ScaleX;
    const int n = p[kPlayedCount];
    const bool own = a == 0;  // a spectator's: the seat it looks from
    // Table images are taken from the seat's own running counter; position 0 uses
    // SpectatorTableImage.
    const int first =
        own ? d.SpectatorTableImage : d.NextTableImage[static_cast<std::size_t>(a - 1)];
    // Position 0's card width is taken from position 1's first image.
    const double w = m.cardImage[own ? 1 : static_cast<std::size_t>(a)][0].width;
    const SeatState& seat = s.seats[static_cast<std::size_t>(a)];
    for (int k = 0; k < n; ++k) {
        const int v = first + k;
        // Images 13 and up do not exist, so the loop stops there. Cards already laid stay shown,
        // but the caller then stores neither the count nor the cards left.
        if (v >= kTableImages) return false;
        const std::size_t at = kFirstPlayedCard + 4 * static_cast<std::size_t>(k);
        const std::uint8_t b0 = p[at];
        const std::uint8_t b1 = p[at + 1];
        const bool wild = (p[at + 2] & 0x0F) == 1;
        // Sets the value to beat. A wild card keeps only the high nibble of byte 0, times 256, so
        // 0x24 gives 512. Any other card gives byte 1 times 256 plus the low nibble of byte 0, so
        // byte 1 = 7 and byte 0 = 0x04 give 1796.
        s.turn.toBeat.CardsToBeat[static_cast<std::size_t>(k)] =
            wild ? (b0 / 16) * 256 : b1 * 256 + (b0 & 0x0F);
        // The picture code is byte 1 plus 16 times the index of the suit bit.
        ShowCard(c, a, v, b1 + 16 * rules::BitIndex(b0 & 0x0F));
        ui::Image& image = m.cardImage[static_cast<std::size_t>(a)][static_cast<std::size_t>(v)];
        // Another seat's play stands right of its playLeft, not centred on it: the three
        // seats' plays then sit symmetrically about the middle of the table.
        image.left = own ? seat.playLeft - FanHalfWidth(c, n) + FanStep(w) * k
                         : seat.playLeft + FanHalfWidth(c, n) + sx * FanStep(w) * k;
        image.top = seat.playTop;
        // Table cards get a fixed size of 80 by 108, scaled.
        image.width = 80 * sx;
        image.height = 108 * s.display.ScaleY;
        image.visible = true;
        m.BringToFront(image);
        image.stretch = true;
        d.TablePlay[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)] =
            static_cast<std::uint32_t>(v);
        // A wild card gets a frame placed at the card's position.
        if (wild) PlaceWildFrame(c, a, image.left, seat.playTop);
    }
    return true;
}

}  // namespace

void HideWildFrames(Client& c, int pos) {
    const auto& frames = c.state.deal.WildFrames[static_cast<std::size_t>(pos)];
    const int count = c.state.deal.WildFrameCount[static_cast<std::size_t>(pos)];
    // Both the stored count and each frame index are bounded, so stale values cannot reach past
    // the frames.
    for (int k = 0; k < count && k < kWildFrameImages; ++k) {
        const std::uint8_t f = frames[static_cast<std::size_t>(k)];
        if (f < kWildFrameImages && f < c.ui.main.imgZvkuang.size()) {
            c.ui.main.imgZvkuang[f].visible = false;
        }
    }
}

void Pause(Client& c, std::uint32_t ms) {
    WaitMilliseconds(c, ms);
}

double MultiplierFontSize(std::int32_t multiplier) {
    // Counted from the decimal text, so a minus sign counts as a digit: 1000 has 4 and gets 12,
    // and so does -100.
    const std::size_t digits = std::to_string(multiplier).size();
    if (digits <= 3) return 18;
    if (digits == 4) return 12;
    if (digits == 5) return 9;
    if (digits == 6) return 7;
    return 0;
}

void HandlePlay(Client& c, const Packet& p) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    const std::uint8_t trick = p[kTrickState];
    const std::uint8_t mine = s.seats[0].seatMask;
    // A draw is taken from a play message only when trick state 1 comes with drawing seats and the
    // user's seat bit is among the actor bits.
    if (trick == 1 && p[kDrawingSeats] != 0 && (p[kActor] & mine) != 0) {
        s.deal.DeckCount = p[kDeckLeft];
        // Byte 76 gives the number of cards per drawing seat.
        DealCards(c, p, p[kDrawnEach]);
    }
    const int a = Position(c, p[kActor]);
    for (ui::Image& bubble : m.Speak) bubble.visible = false;
    // Play stays disabled unless the next-turn check below finds that the turn is the user's.
    s.turn.PlayEnabled = false;
    // On a new trick every position's play leaves the table; TablePlay itself is not cleared.
    if (NewTrick(trick)) {
        for (int pos = 0; pos < kPositions; ++pos) {
            HideImages(c, pos, s.deal.TablePlay[static_cast<std::size_t>(pos)]);
            HideWildFrames(c, pos);
        }
    }
    if (a != 0 && IsBomb(p[kPattern])) ShowBombBubble(c, a);
    const std::uint32_t onTable = s.deal.TablePlay[static_cast<std::size_t>(a)][kTablePlayCount];
    // A pass clears the passing seat's own play only when its stored count is between 1 and 13.
    if (p[kPlayedCount] == 0 && onTable > 0 && onTable < 14) {
        HideImages(c, a, s.deal.TablePlay[static_cast<std::size_t>(a)]);
        HideWildFrames(c, a);
    }
    s.turn.MustLead = false;
    // A spectator's position 0 is another's turn: it opens no buttons and never acts.
    const bool spectator = s.connection.Spectator;
    // The buttons open only when the next-turn byte equals the user's seat bit exactly and the
    // client is not a spectator.
    if (p[kNextTurn] == mine && !spectator) OpenUserTurn(c, trick);
    if (p[kNextTurn] != 0) {
        // Any named next seat takes the turn away, so MyTurn is cleared first and set again only
        // when that seat is the user.
        s.turn.MyTurn = false;
        const int t = Position(c, p[kNextTurn]);
        PlaceClock(c, t);
        if (t == 0 && !spectator) {
            s.turn.TurnActed = false;
            s.turn.MyTurn = true;
            s.turn.PlayEnabled = true;
            s.turn.TurnPending = true;
            ++s.turn.TurnsOpened;
        }
    }
    if (p[kPlayedCount] != 0) ShowPlay(c, p);
    // The clock restarts on every play message, even one that names no next seat.
    StartTurnClock(c);
    // Cleared after ShowPlay, which has just stored this message's pattern, so that a new trick
    // leaves nothing to beat.
    if (NewTrick(trick)) s.turn.toBeat.PatternToBeat = rules::PatternCode::None;
}

void ShowPlay(Client& c, const Packet& p) {
    TableState& s = c.state;
    DealState& d = s.deal;
    const int a = Position(c, p[kActor]);
    if (NewTrick(p[kTrickState])) s.turn.toBeat.PatternToBeat = rules::PatternCode::None;
    Announce(c, a, p[kPattern]);
    UpdateMultiplier(c, p);
    // The user's own play is on the table since it was sent; a spectator's position 0 is
    // another player's, laid out from the packet like the other seats'.
    if (a == 0 && !s.connection.Spectator) return;

    RetireCurrentPlay(c, a);
    HideWildFrames(c, a);
    const int n = p[kPlayedCount];
    s.turn.toBeat.PatternToBeat = static_cast<rules::PatternCode>(p[kPattern]);
    s.turn.toBeat.CountToBeat = static_cast<std::int16_t>(n);
    // A seat's bubble stays up until a different seat plays; a LastActor below 0 means no seat has
    // played yet.
    if (a != d.LastActor && d.LastActor >= 0) {
        c.ui.main.Speak[static_cast<std::size_t>(d.LastActor)].visible = false;
    }
    d.LastActor = static_cast<std::int16_t>(a);
    // When the images run out, neither the count nor the cards left are stored.
    if (!LayPlayedCards(c, p, a)) return;
    d.TablePlay[static_cast<std::size_t>(a)][kTablePlayCount] = static_cast<std::uint32_t>(n);
    // The cards left come from byte 19.
    s.seats[static_cast<std::size_t>(a)].cardCount = p[kCardsLeft];
    if (a == 0) {
        d.SpectatorTableImage = static_cast<std::int16_t>(d.SpectatorTableImage + n);
        return;
    }
    // The counter advances by the cards laid: seat 2 at NextTableImage 4 playing three cards uses
    // images 4, 5 and 6 and moves on to 7.
    d.NextTableImage[static_cast<std::size_t>(a - 1)] =
        static_cast<std::int16_t>(d.NextTableImage[static_cast<std::size_t>(a - 1)] + n);
    ShowFan(c, a);
}

}  // namespace pellora
