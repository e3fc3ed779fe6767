#pragma once
// Everything the client knows about the connection, the table, the players and the running
// deal. Plain data grouped by the subsystem that owns it; routines read and write it directly
// on the one user-interface thread.

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "pictures/picture_tables.h"
#include "rules/compare.h"
#include "rules/hint.h"
#include "rules/patterns.h"
#include "wire/packet.h"
#include "wire/packet_ring.h"

namespace pellora {

inline constexpr int kPositions = 4;
inline constexpr int kHandSlots = 14;
inline constexpr int kTablePlayEntries = 28;
inline constexpr int kWildFrameEntries = 6;

// The button row AnNiu below the table, by index; ButtonFlags has one entry for each.
enum class TableButton : std::size_t {
    Send = 0,
    Chat = 1,
    Start = 2,  // the ready button
    Settings = 3,
    Hide = 4,
    Record = 5,
    History = 6,
    Rules = 7,
    Exit = 8,
};
inline constexpr std::size_t kTableButtons = 9;
constexpr std::size_t Index(TableButton b) {
    return static_cast<std::size_t>(b);
}
// The picture pair of a row button. The start button's pair is followed by its "continue"
// pair, so the later buttons' pairs are one further on.
constexpr ButtonPair RowButtonPair(TableButton b) {
    const std::size_t i = Index(b);
    return static_cast<ButtonPair>(i <= Index(TableButton::Start) ? i : i + 1);
}
// The wild-card frame images imgZvkuang 0..4: a deal shows at most five frames.
inline constexpr int kWildFrameImages = 5;

struct HandSlot {
    std::uint32_t cardValue = 0;
    std::int16_t imageIndex = -1;  // -1: no picture
};

inline constexpr int kMyLastPlayEntries = 20;

inline constexpr const char* kDefaultRulesPage = "https://pellora.example/rules.html";

struct SeatState {
    std::string name;  // "" = empty seat
    std::uint8_t seatMask = 0;
    std::int16_t playLeft = 0;
    std::int16_t playTop = 0;
    std::array<HandSlot, kHandSlots> hand{};
    std::int16_t cardCount = 0;
};

struct PlayerInfo {
    std::string account;
    std::string nickname;
    std::string avatar;
    std::uint8_t gender = 0;
    std::string location;
    double points = 0;
    double credit = 0;
    double gold = 0;
    double stat4 = 0;
    std::string title;
    double stat5 = 0;
    double stat6 = 0;
    double stat7 = 0;
    std::int32_t logins = 0;
    std::int32_t disconnects = 0;
    std::int32_t wins = 0;
    std::int32_t losses = 0;
    std::string group;
    std::string voiceCode1;
    std::string voiceCode2;
};

struct PumpTask {
    bool enabled = false;
    int counter = 0;

    void Start() {
        enabled = true;
        counter = 0;
    }
    void Stop() {
        enabled = false;
        counter = 0;
    }
};

struct PumpTasks {
    PumpTask SendTask;
    PumpTask ReceiveTask;
    PumpTask LoginTask;
    PumpTask BlinkTask;
    PumpTask LinkWatchTask;
    PumpTask TurnClockTask;
    PumpTask ReadyClockTask;

    void Reset() { *this = PumpTasks{}; }
};

struct TransportState {
    PacketRing SendRing;
    ReceivePacketRing ReceiveRing;
    Packet CurrentPacket{};
    ProxyRing ProxyBuffer;
    bool StreamToRing = false;
    std::array<std::uint8_t, 2> ServerToken{};
    std::string ChatOutText;
    Packet LoginPacket{};
    // The reconnect request of the running deal, built from a copy of LoginPacket: the login
    // request must stay intact for the lobby's next "connect again".
    Packet ReconnectPacket{};
    // The next connection opens with ReconnectPacket rather than LoginPacket.
    bool ReconnectPending = false;
    // Whole packets of an earlier connection still waiting in ReceiveRing: they are the rest of
    // that connection's stream and are dispatched as usual, whatever the new one brings.
    std::size_t EarlierConnectionPackets = 0;
    // Bytes of incoming packets still to be thrown away whole, when the receive ring had no
    // room left even after dropping what can be spared.
    std::size_t DiscardIncoming = 0;
    // The user has been told once that packets were dropped for want of room.
    bool DropNoticeShown = false;
};

// What the client waits to hear from its peer; every such wait has a deadline.
enum class PeerWait : std::uint8_t {
    None,
    ProxyReply,      // the proxy's answer to the request of ProxyStep
    Verification,    // the server's type-18 answer to the login request
    ReconnectReply,  // the server's type-29 answer to the reconnect request
};

// How long a peer may stay silent before the wait counts as failed.
inline constexpr unsigned kDefaultPeerReplyTimeoutMs = 10000;

struct ConnectionState {
    std::string ServerHost;
    std::uint16_t ServerPort = 0;
    std::int16_t ProxyKind = 0;
    std::string ProxyHost;
    std::uint16_t ProxyPort = 0;
    std::string ProxyUser;
    std::uint8_t ProxyUserLength = 0;
    std::string ProxyPassword;
    std::uint8_t ProxyPasswordLength = 0;
    std::uint8_t ProxyStep = 0;
    bool CustomLobby = false;
    std::string LobbyTitle;
    bool Spectator = false;
    double SpectatorNumber = 0;
    bool LoginSent = false;
    bool Verified = false;
    bool Reconnected = false;
    std::int16_t ReconnectSeconds = 0;
    std::int16_t ReconnectAttempts = 0;
    std::int32_t IdleReceives = 0;
    PeerWait Awaiting = PeerWait::None;
    // Clock tick at which the wait of Awaiting fails.
    std::uint64_t AwaitDeadline = 0;
    unsigned PeerReplyTimeoutMs = kDefaultPeerReplyTimeoutMs;
    std::string AdPageAddress;
    // The game-rules page the rules button opens; the deployment may replace it.
    std::string RulesPageAddress = kDefaultRulesPage;
    // The platform the welcome line names, when the deployment names one (see PlatformAddress).
    std::string PlatformAddress;
    // The user's last play or pass went out at PlaySentTick and its echo has not come back.
    bool PlayAwaitingEcho = false;
    std::uint64_t PlaySentTick = 0;
    // The round trip of the last play or pass that came back, in ms; -1 before the first.
    std::int64_t RoundTripMs = -1;
};

struct ClockState {
    std::int16_t ClockSeconds = 0;
    std::int16_t ClockReset = 10;
    std::int16_t BlinkCount = 0;
};

struct SeatingState {
    bool InDeal = false;
    bool DealStarted = false;
    bool TableNoticePending = false;
    bool HoldTable21 = false;
    std::int16_t SeatedPlayers = 0;
    std::int16_t PlayerInfoCount = 0;
    bool ReadySent = false;
    bool TableReset = false;
    bool SeatChangeAllowed = false;
    bool SeatChangePending = false;
    bool SeatChangeRunning = false;
    int SeatChangeStep = 0;
    std::array<std::string, 4> SeatChangeTexts{"正在随机换座中..", "正在随机换座中...",
                                               "正在随机换座中....", "正在随机换座中....."};
    std::int16_t TimeoutLimit = 0;
    std::int16_t DealNumber = 0;
    std::array<bool, kTableButtons> ButtonFlags{};
    // The start button still offers "start" rather than "continue" (hover picture).
    bool StartShowing = true;
};

struct TurnState {
    bool MyTurn = false;
    bool MustLead = false;
    bool TurnPending = false;
    bool PlayEnabled = false;
    std::int16_t IdleActions = 0;
    bool BossKeyHidden = false;
    bool BossKeyUsed = false;
    bool BossKeyRestore = false;
    bool SortToggle = false;
    bool LastTrickArmed = false;
    double HandTop = 0;
    // The hint's current-player mark; -1 = none.
    int HintPlayer = -1;
    bool TurnActed = false;
    // Readings of the last classified selection (Interpretations, InterpretationCount); kept
    // while the choice window is open, since the main window is disabled meanwhile.
    rules::Classification classification;
    // The play on the table (PatternToBeat, CountToBeat, CardsToBeat).
    rules::PlayToBeat toBeat;
    // HintCandidates, HintCount, HintCursor, HintReady of the current turn.
    rules::HintState hint;
    // Cards of my last play by position: card value and the image that showed it.
    std::array<HandSlot, kMyLastPlayEntries> MyLastPlay{};
    // The hand slot the keyboard's focus ring stands on; -1 until a key moves it there.
    int KeyFocusSlot = -1;
    // Turns opened for the user so far; the turn alert watches it move.
    std::uint32_t TurnsOpened = 0;
    std::uint32_t TurnsAlerted = 0;
    bool ReadyCountdownAlerted = false;
    // SoundState::Announcements as the turn alert last saw it.
    std::uint32_t AnnouncementsAlerted = 0;
};

struct DealState {
    std::uint32_t DealId = 0;
    std::int16_t DeckCount = 0;
    std::int32_t Multiplier = 1;
    std::array<std::array<std::uint32_t, kTablePlayEntries>, kPositions> TablePlay{};
    std::array<std::array<std::uint32_t, kTablePlayEntries>, kPositions> PrevTablePlay{};
    std::array<std::array<std::uint8_t, kWildFrameEntries>, kPositions> WildFrames{};
    // Frames shown per position; frame numbers are the sum of these counts (0..4 exist).
    std::array<std::int16_t, kPositions> WildFrameCount{};
    std::int16_t NextHandImage = 0;
    std::array<std::int16_t, 3> NextTableImage{};
    // A spectator holds no hand: position 0's images carry the plays of the seat it looks
    // from, numbered from here.
    std::int16_t SpectatorTableImage = 0;
    std::int16_t LastActor = 0;
    std::array<std::array<double, 2>, kPositions> SettlementValues{};
    // Each position's gold caption when the deal began; the settlement shows it.
    std::array<std::string, kPositions> DealStartCash{};
    // Final scores summed per position since the standings were last reset.
    std::array<double, kPositions> HeroTotals{};
    // The settlement arrives as four packets; the first three wait here for the fourth.
    std::array<Packet, kPositions> SettlementBuffer{};
    std::int16_t SettlementPackets = 0;
    std::uint32_t RoomStake = 0;
    std::string SettlementNote;
};

struct DisplayState {
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    // Button b of AnNiu shows its highlighted picture.
    std::array<bool, kTableButtons> ButtonHover{};
    // The quick-phrase buttons show their highlighted pictures.
    bool PhraseHover1 = false;
    bool PhraseHover2 = false;
    // A page of the web pane failed to load: the pane stays hidden for the rest of the run.
    bool WebPaneFailed = false;
};

struct SoundState {
    bool MusicOn = false;
    bool EffectsOn = false;
    bool SoundOn = false;
    bool GreenTable = false;
    // The output device opened at start-up; without it no sound can be loaded.
    bool SoundDevice = false;
    // A sound is loaded in the device's one buffer.
    bool SoundBuffer = false;
    // Entries 1..6 (entry 0 unused, so the numbers match the sounds' own numbering).
    std::array<std::string, 7> SoundTable;
    std::string VoiceFolder;  // ends with "/"
    std::string SoundPath;
    std::string FollowUpSoundPath;
    // Bumped whenever a spoken announcement (a bomb's voice) or the settlement sound starts:
    // the turn alert must not cut one off in the one buffer.
    std::uint32_t Announcements = 0;
};

struct ChatState {
    // Enter may send now; start-up sets it, each line sent with Enter clears it for a while.
    bool ChatReady = false;
    // "你对" + the target's nickname + "说 ：" while a whisper stands at the head of the input.
    std::string WhisperPrefix;
    // Seat bit of the whisper target; 0 = none.
    std::uint8_t WhisperTarget = 0;
    std::string WhisperRest;
    // The input as it was when Backspace reached into the whisper prefix.
    std::string BackspaceText;
    bool DropPrefixPending = false;
    // Accounts whose lines and voice phrases the user has muted for the rest of the run.
    std::set<std::string> MutedAccounts;
};

// One play or pass of a deal, as the table showed it.
struct RecordedPlay {
    // Relative position of the seat that acted (0 is the user) and its nickname then.
    int position = 0;
    std::string name;
    bool pass = false;
    // Card values as played; a wild card carries the rank it stood for.
    std::vector<std::uint32_t> cards;
    std::uint8_t pattern = 0;
};

struct DealRecord {
    std::uint32_t dealId = 0;
    std::vector<RecordedPlay> plays;
};

// The deals of this run, newest last; kept in memory only.
struct DealHistoryState {
    std::deque<DealRecord> deals;
    // The deal and the number of plays the step window shows.
    std::size_t shownDeal = 0;
    std::size_t shownSteps = 0;
};

// Choices the user keeps between runs; these defaults are the table as it always was.
struct UserSettings {
    // Ask for attention and sound an alert when a turn or ready countdown starts unseen.
    bool TurnAlert = true;
    // Diamonds blue and clubs green.
    bool FourColourDeck = false;

    bool operator==(const UserSettings&) const = default;
};

// The files the client could not use this run, each named in the log once.
struct FilesState {
    std::set<std::string> problemsLogged;
};

struct TableState {
    TransportState transport;
    ConnectionState connection;
    PumpTasks tasks;
    ClockState clock;
    SeatingState seating;
    TurnState turn;
    DealState deal;
    DisplayState display;
    PictureTables pictures;
    SoundState sound;
    ChatState chat;
    DealHistoryState history;
    UserSettings settings;
    FilesState files;
    std::array<SeatState, kPositions> seats{};
    std::array<PlayerInfo, kPositions> players{};
};

}  // namespace pellora
