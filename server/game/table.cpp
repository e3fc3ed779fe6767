#include "game/table.h"

#include <algorithm>

#include "game/bot.h"

namespace pellora::server {
namespace {

constexpr const char* kRejectText = "出牌不符合规则，请重新出牌！";
constexpr const char* kSettlementNote = "恭喜发财";
constexpr const char* kChatTooFastText = "发言太快了，请稍后再说！";
// A deal is a few hundred messages; what a seat missed is resent in one burst after a
// reconnect, and the client's receive ring (1024 packets) must hold that burst together with
// the live traffic that keeps arriving while the client works it off one packet per tick.
constexpr std::size_t kMaxMissedPackets = 512;
constexpr std::int64_t kChatNoticeEveryMs = 1000;
constexpr const char* kWatchersFullText = "本桌旁观人数已满，请稍后再来旁观！";
constexpr const char* kNothingToWatchText = "本桌没有玩家，无法旁观！";
constexpr const char* kWatcherCannotPlayText = "您正在旁观，不能出牌、准备或入座！";
// Put before a watcher's chat line, which travels as a system line: the players' clients
// know no sender that has no seat, and the mark keeps a watcher from passing for the server.
constexpr const char* kWatcherMark = "【旁观】";
constexpr const char* kSaysText = "说道： ";

// `text` as the GBK bytes a packet carries, at most `width` of them.
std::vector<std::uint8_t> GbkBytes(const std::string& text, std::size_t width) {
    Packet scratch{};
    WriteGbk(scratch, 16, width, text);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 16; i < 16 + width && scratch[i] != 0; ++i) bytes.push_back(scratch[i]);
    return bytes;
}

const char* ErrorText(PlayError e) {
    switch (e) {
        case PlayError::None:
            return "none";
        case PlayError::NoDeal:
            return "no deal";
        case PlayError::NotYourTurn:
            return "not the seat's turn";
        case PlayError::NotInHand:
            return "cards not in hand";
        case PlayError::NoPattern:
            return "no pattern";
        case PlayError::DoesNotBeat:
            return "does not beat the table";
        case PlayError::MustLead:
            return "pass while leading";
    }
    return "?";
}

std::string Str(std::int64_t v) {
    return std::to_string(v);
}

}  // namespace

Table::Table(int id, const TableSettings& settings, TableEnv& env)
    : id_(id), settings_(settings), env_(env) {}

const std::string& Table::SeatName(int seat) const {
    const Seat& s = seats_[Index(seat)];
    return s.kind == SeatKind::Bot ? s.player.nickname : s.player.account;
}

bool Table::HasHumans() const {
    return std::any_of(seats_.begin(), seats_.end(),
                       [](const Seat& s) { return s.kind == SeatKind::Human; });
}

void Table::Send(int seat, Packet packet) {
    Seat& s = At(seat);
    if (s.kind == SeatKind::Bot) botViews_[Index(seat)].Observe(packet);
    if (s.kind != SeatKind::Human) return;
    StampToken(packet, s.token);
    if (s.connection >= 0) {
        env_.Deliver(s.connection, packet);
    } else if (deal_ && !s.missedTooMuch) {
        // A deal is a few hundred messages at most; far more means something is wrong, and
        // the seat is then not resumed rather than kept in memory without bound.
        if (s.missed.size() >= kMaxMissedPackets) {
            s.missedTooMuch = true;
            s.missed.clear();
        } else {
            s.missed.push_back(packet);
        }
    }
}

void Table::SendAll(const Packet& packet) {
    SendSeats(packet);
    SendWatchers(packet);
}

void Table::SendSeats(const Packet& packet) {
    for (int seat = 0; seat < kSeats; ++seat) Send(seat, packet);
}

void Table::SendWatchers(Packet packet) {
    // A watcher that lost its link has nothing to resume: what it misses is not kept.
    for (const Watcher& w : watchers_) {
        StampToken(packet, w.token);
        env_.Deliver(w.connection, packet);
    }
}

void Table::SendPlayerInfoToWatchers(int player) {
    const Seat& p = At(player);
    if (p.kind == SeatKind::Empty) return;
    const bool ready = p.kind == SeatKind::Bot ? p.ready : p.ready && !deal_;
    SendWatchers(BuildPlayerInfo(SeatBit(kWatchViewSeat), SeatBit(player), ready, p.player));
}

void Table::SendPlayerInfoTo(int recipient, int player) {
    const Seat& p = At(player);
    const bool ready = p.kind == SeatKind::Bot ? p.ready : p.ready && !deal_;
    Send(recipient, BuildPlayerInfo(SeatBit(recipient), SeatBit(player), ready, p.player));
}

void Table::AnnounceNewPlayer(int seat) {
    for (int other = 0; other < kSeats; ++other) {
        if (other != seat && At(other).kind == SeatKind::Human) SendPlayerInfoTo(other, seat);
    }
    SendPlayerInfoToWatchers(seat);
}

LoginResult Table::Join(int seat, const PlayerRecord& player, int connection, std::int64_t now) {
    if (seat < 0 || seat >= kSeats) return LoginResult::BadKey;
    Seat& s = At(seat);
    if (s.kind == SeatKind::Human) return LoginResult::SeatTaken;
    if (s.kind == SeatKind::Bot) {
        if (deal_) return LoginResult::SeatTaken;
        const std::string bot = s.player.account;
        s = Seat{};
        // Not to the watchers: their clients end at any departure, and the newcomer's player
        // message takes the bot's place on their tables.
        SendSeats(BuildPlayerLeft(bot, false));
    }
    s = Seat{};
    s.kind = SeatKind::Human;
    s.player = player;
    s.connection = connection;
    s.token = env_.NewToken();
    Send(seat,
         BuildVerifyReply(LoginResult::Ok, SeatBit(seat),
                          static_cast<std::uint8_t>(settings_.timeoutLimit),
                          static_cast<std::uint8_t>(settings_.turnSeconds), settings_.pageAddress));
    for (int p = 0; p < kSeats; ++p) {
        if (At(p).kind != SeatKind::Empty) SendPlayerInfoTo(seat, p);
    }
    AnnounceNewPlayer(seat);
    Send(seat, BuildEntryNotice(SeatBit(seat)));
    if (firstHumanAt_ < 0) firstHumanAt_ = now;
    if (!deal_) readyDeadline_ = now + settings_.readyMs;
    env_.Log("table " + Str(id_) + " seat " + Str(seat) + " joined by " + player.account);
    Changed();
    return LoginResult::Ok;
}

bool Table::Reconnect(int seat, const std::string& account, std::uint16_t token,
                      std::uint32_t dealId, int connection, std::int64_t now) {
    (void)now;
    Seat& s = At(seat);
    const bool ok = deal_ && deal_->Id() == dealId && s.kind == SeatKind::Human &&
                    s.player.account == account && s.token == token && !s.leftForGood &&
                    !s.missedTooMuch;
    Packet reply = BuildReconnectReply(ok);
    if (!ok) {
        env_.Deliver(connection, reply);
        env_.Log("table " + Str(id_) + " seat " + Str(seat) + " reconnect refused");
        return false;
    }
    if (s.connection >= 0 && s.connection != connection) env_.Release(s.connection, true);
    s.connection = connection;
    s.departing = false;
    s.idleTurns = 0;
    StampToken(reply, s.token);
    env_.Deliver(connection, reply);
    // Whatever was handed to the old connection counts as delivered: the protocol has no
    // acknowledgements, and a client keeps its table between the two connections.
    for (const Packet& packet : s.missed) env_.Deliver(connection, packet);
    env_.Log("table " + Str(id_) + " seat " + Str(seat) + " reconnected, " +
             Str(static_cast<std::int64_t>(s.missed.size())) + " packets resent");
    s.missed.clear();
    return true;
}

void Table::OnPacket(int seat, const Packet& packet, std::int64_t now) {
    switch (static_cast<PacketType>(TypeOf(packet))) {
        case PacketType::PlayRequest:
            HandlePlayRequest(seat, packet, now);
            break;
        case PacketType::Seat:
            if (packet[15] == 1) {
                SetReady(seat, now);
            } else if (packet[15] == 0) {
                Seat& s = At(seat);
                env_.Log("table " + Str(id_) + " seat " + Str(seat) + " leaves");
                if (deal_) {
                    // Leaving during a deal hands the cards to the server for the rest of it.
                    if (s.connection >= 0) env_.Release(s.connection, true);
                    s.connection = -1;
                    s.departing = true;
                    s.leftForGood = true;
                    if (deal_->Turn() == seat) botActAt_ = now;
                } else {
                    RemoveSeat(seat, true);
                }
            }
            break;
        case PacketType::Chat:
            HandleChat(seat, packet, now);
            break;
        default:
            break;  // keep-alive: the server noted the time already
    }
}

void Table::OnDisconnect(int seat, std::int64_t now) {
    (void)now;
    Seat& s = At(seat);
    if (s.kind != SeatKind::Human) return;
    ++s.player.disconnects;
    if (deal_) {
        s.connection = -1;
        s.departing = true;
        env_.Log("table " + Str(id_) + " seat " + Str(seat) + " lost during deal " +
                 Str(deal_->Id()));
    } else {
        s.connection = -1;
        RemoveSeat(seat, false);
    }
}

void Table::RemoveSeat(int seat, bool closeConnection) {
    Seat& s = At(seat);
    if (s.kind == SeatKind::Empty) return;
    const std::string account = s.player.account;
    const bool human = s.kind == SeatKind::Human;
    if (human) env_.SavePlayer(s.player);
    if (s.connection >= 0) env_.Release(s.connection, closeConnection);
    s = Seat{};
    SendAll(BuildPlayerLeft(account, false));
    if (human) env_.Log("table " + Str(id_) + " seat " + Str(seat) + " left by " + account);
    if (!HasHumans()) {
        // Nobody plays with the bots any more; the table empties and the server drops it.
        for (Seat& other : seats_) other = Seat{};
        firstHumanAt_ = -1;
        ReleaseWatchers({});
    }
    Changed();
}

void Table::FillWithBots(std::int64_t now) {
    if (deal_ || firstHumanAt_ < 0 || now < firstHumanAt_ + settings_.botWaitMs) return;
    for (int seat = 0; seat < kSeats; ++seat) {
        Seat& s = At(seat);
        if (s.kind != SeatKind::Empty) continue;
        s.kind = SeatKind::Bot;
        s.ready = true;
        s.player = PlayerRecord{};
        s.player.account = "bot" + Str(id_ % 1000000) + "-" + Str(seat);
        s.player.nickname =
            std::string(BotLevelName(settings_.botLevel)) + "机器人" + Str(seat + 1);
        botViews_[Index(seat)].Reset();
        s.player.avatar = Str(seat + 3);
        s.player.avatar.insert(0, 1, seat % 2 == 0 ? 'm' : 'w');
        s.player.gender = seat % 2 == 0 ? 1 : 0;
        s.player.gold = settings_.botGold;
        s.player.title = LevelTitle(1);
        s.player.group = "电脑";
        s.player.voiceCode1 = "00";
        s.player.voiceCode2 = seat < 2 ? "01" : "02";
        AnnounceNewPlayer(seat);
        Changed();
    }
}

bool Table::AllSeatedAndReady() const {
    return std::all_of(seats_.begin(), seats_.end(), [](const Seat& s) {
        return s.kind == SeatKind::Bot ||
               (s.kind == SeatKind::Human && s.ready && s.connection >= 0);
    });
}

void Table::SetReady(int seat, std::int64_t now) {
    Seat& s = At(seat);
    if (deal_ || s.ready) return;
    s.ready = true;
    SendAll(BuildReadyState(s.player.account, true));
    if (AllSeatedAndReady()) dealAllowedAt_ = std::max(dealAllowedAt_, now + settings_.dealPauseMs);
}

void Table::Tick(std::int64_t now) {
    if (settling_) {
        CheckSettlement(now);
        return;
    }
    if (!deal_) {
        FillWithBots(now);
        if (readyDeadline_ >= 0 && now >= readyDeadline_) {
            readyDeadline_ = -1;
            for (int seat = 0; seat < kSeats; ++seat) {
                const Seat& s = At(seat);
                if (s.kind != SeatKind::Human || s.ready || s.connection < 0) continue;
                env_.Log("table " + Str(id_) + " seat " + Str(seat) + " made ready by the clock");
                SetReady(seat, now);
            }
        }
        if (AllSeatedAndReady() && now >= dealAllowedAt_) StartDeal(now);
        return;
    }
    const int turn = deal_->Turn();
    if (turn < 0) return;
    Seat& s = At(turn);
    // A seat that let its clock run out `timeoutLimit` times in a row is played for at once,
    // as its client gives up waiting for its user after as many automatic actions.
    const bool givenUp = settings_.timeoutLimit > 0 && s.idleTurns >= settings_.timeoutLimit;
    if (s.kind == SeatKind::Bot || s.leftForGood) {
        if (now >= botActAt_) ActFor(turn, true, now);
    } else if (now >= turnDeadline_ || (givenUp && now >= botActAt_)) {
        env_.Log("table " + Str(id_) + " seat " + Str(turn) + " timed out");
        ++s.idleTurns;
        ActFor(turn, false, now);
    }
}

void Table::StartDeal(std::int64_t now) {
    const int dealer = nextDealer_;
    const std::uint32_t id = env_.NextDealId();
    deal_ =
        std::make_unique<DealState>(id, dealer, ShuffledDeck(settings_.seed, id_, dealSerial_++));
    for (Seat& s : seats_) {
        if (s.kind == SeatKind::Human) s.ready = false;
        s.idleTurns = 0;
        s.missed.clear();
        s.missedTooMuch = false;
    }
    const DrawEvent extra = deal_->OpeningDraw();
    for (int seat = 0; seat < kSeats; ++seat) {
        std::vector<CardValue> five = deal_->Hand(seat);
        if (seat == extra.seat) {
            // The dealer's sixth card arrives as a draw right after the deal.
            five.erase(std::find(five.begin(), five.end(), extra.card));
        }
        Send(seat, BuildDealPacket(SeatBit(seat), five, id));
    }
    // From an empty chair: the deal starts, nobody's cards come with it.
    SendWatchers(BuildDealPacket(SeatBit(kWatchViewSeat), {}, id));
    SendOpening(dealer, extra.seat >= 0 ? std::optional<DrawEvent>(extra) : std::nullopt);
    TurnChanged(now);
    env_.Log("deal " + Str(id) + " table " + Str(id_) + " started, dealer " + Str(dealer));
    Changed();
}

void Table::SendOpening(int leader, const std::optional<DrawEvent>& draw) {
    // Sent to each seat as its own action: a client takes the drawn cards from a play message
    // only when the message names its own seat.
    for (int seat = 0; seat < kSeats; ++seat) {
        if (At(seat).kind == SeatKind::Empty) continue;
        PlayMessage m;
        m.actorBit = SeatBit(seat);
        m.nextBit = SeatBit(leader);
        m.trickState = kTrickOpen;
        m.cardsLeft = static_cast<int>(deal_->Hand(seat).size());
        m.multiplier = deal_->Multiplier();
        m.deckCount = deal_->DeckCount();
        if (draw) {
            m.drawSeat = draw->seat;
            m.drawCard = draw->card;
        }
        Send(seat, BuildPlayPacket(m, SeatBit(seat)));
    }
    if (watchers_.empty()) return;
    // The watchers' copy is the viewed seat's, built for no recipient: the draw is counted
    // on their tables and its card is written for nobody.
    PlayMessage m;
    m.actorBit = SeatBit(kWatchViewSeat);
    m.nextBit = SeatBit(leader);
    m.trickState = kTrickOpen;
    m.cardsLeft = static_cast<int>(deal_->Hand(kWatchViewSeat).size());
    m.multiplier = deal_->Multiplier();
    m.deckCount = deal_->DeckCount();
    if (draw) {
        m.drawSeat = draw->seat;
        m.drawCard = draw->card;
    }
    SendWatchers(BuildPlayPacket(m, 0));
}

void Table::TurnChanged(std::int64_t now) {
    turnDeadline_ = now + settings_.turnSeconds * 1000ll + settings_.graceMs;
    botActAt_ = now + settings_.botPlayMs;
}

void Table::HandlePlayRequest(int seat, const Packet& packet, std::int64_t now) {
    if (!deal_ || deal_->Over() || deal_->Turn() != seat) return;  // late or doubled: ignore
    At(seat).idleTurns = 0;
    if (packet[15] == kRequestPass) {
        if (!Apply(seat, std::nullopt, now)) RejectPlay(seat, ErrorText(lastError_));
    } else if (packet[15] == kRequestPlay) {
        auto choice = DecodePlayRequest(packet, deal_->Hand(seat));
        if (!choice) {
            RejectPlay(seat, "unreadable cards");
            return;
        }
        if (!Apply(seat, choice, now)) RejectPlay(seat, ErrorText(lastError_));
    } else {
        RejectPlay(seat, "unknown request");
    }
}

bool Table::Apply(int seat, const std::optional<PlayChoice>& play, std::int64_t now) {
    const ActionResult result = play ? deal_->Play(seat, *play) : deal_->Pass(seat);
    if (result.error != PlayError::None) {
        lastError_ = result.error;
        return false;
    }
    PlayMessage m;
    m.actorBit = SeatBit(seat);
    m.multiplier = deal_->Multiplier();
    m.cardsLeft = static_cast<int>(deal_->Hand(seat).size());
    if (play) {
        m.play = &*play;
        m.nextBit = result.dealOver ? 0 : SeatBit(deal_->Turn());
        SendAll(BuildPlayPacket(m, 0));
    } else if (result.trickEnded) {
        m.trickState = kTrickClosed;
        SendAll(BuildPlayPacket(m, 0));
        SendOpening(deal_->Turn(), result.draw);
    } else {
        m.nextBit = SeatBit(deal_->Turn());
        SendAll(BuildPlayPacket(m, 0));
    }
    if (result.dealOver) {
        FinishDeal(now);
    } else {
        TurnChanged(now);
    }
    return true;
}

void Table::RejectPlay(int seat, const char* why) {
    env_.Log("table " + Str(id_) + " seat " + Str(seat) + " play rejected: " + why);
    if (At(seat).kind != SeatKind::Human) return;
    Send(seat, BuildSystemLine(kRejectText));
    // Hands the turn back: clears the refused cards from the seat's own table area and
    // reopens its buttons; the clock keeps the deadline it had.
    PlayMessage m;
    m.actorBit = SeatBit(seat);
    m.nextBit = SeatBit(seat);
    m.trickState = deal_->MustLead() ? kTrickOpenNoDraw : kTrickOrdinary;
    m.multiplier = deal_->Multiplier();
    m.cardsLeft = static_cast<int>(deal_->Hand(seat).size());
    Send(seat, BuildPlayPacket(m, SeatBit(seat)));
}

void Table::ActFor(int seat, bool asBot, std::int64_t now) {
    const auto& hand = deal_->Hand(seat);
    // A bot decides from what its seat was told; a departed player's cards are played by the
    // server itself.
    std::optional<PlayChoice> play;
    if (asBot && At(seat).kind == SeatKind::Bot) {
        play = ChooseBotPlay(botViews_[Index(seat)].View(), settings_.botLevel);
    } else if (asBot) {
        play = ChooseBotPlay(hand, deal_->Table());
    } else {
        play = ChooseTimeoutPlay(hand, deal_->Table());
    }
    if (Apply(seat, play, now)) return;
    // Not expected: the choices come from the same rules. Passing keeps the table moving when
    // following; a leader that cannot lead is retried at its next deadline.
    env_.Log("table " + Str(id_) + " seat " + Str(seat) +
             " automatic action refused: " + ErrorText(lastError_));
    if (play && Apply(seat, std::nullopt, now)) return;
    TurnChanged(now);
}

void Table::FinishDeal(std::int64_t now) {
    std::array<std::uint64_t, kSeats> gold{};
    for (int seat = 0; seat < kSeats; ++seat) gold[Index(seat)] = At(seat).player.gold;
    const auto scores = Settle(*deal_, settings_.baseStake, gold);
    SettlementInfo info;
    info.stake = settings_.baseStake;
    info.softBombs = deal_->SoftBombs();
    info.hardBombs = deal_->HardBombs();
    info.rockets = deal_->Rockets();
    info.note = kSettlementNote;
    Settling settling;
    std::vector<PlayerRecord> humans;
    for (int seat = 0; seat < kSeats; ++seat) {
        Seat& s = At(seat);
        const SeatScore& score = scores[Index(seat)];
        if (score.won) {
            ++s.player.wins;
        } else {
            ++s.player.losses;
        }
        s.player.points += score.won ? 2 : 1;
        s.player.gold = score.goldAfter;
        const int level = LevelFor(s.player.wins, s.player.losses);
        s.player.title = LevelTitle(level);
        settling.packets[Index(seat)] = BuildSettlementPacket(score, level, info);
        if (s.kind == SeatKind::Human) humans.push_back(s.player);
    }
    // One line per seat with the figures each client shows in its settlement window.
    for (int seat = 0; seat < kSeats; ++seat) {
        const SeatScore& score = scores[Index(seat)];
        env_.Log("deal " + Str(deal_->Id()) + " table " + Str(id_) + " seat " + Str(seat) +
                 " account " + At(seat).player.account + (score.won ? " won" : " lost") +
                 ", total " + std::to_string(score.total) + ", final " +
                 std::to_string(score.final) + ", gold " + std::to_string(score.goldAfter));
    }
    env_.Log("deal " + Str(deal_->Id()) + " table " + Str(id_) + " over, winner " +
             Str(deal_->Winner()) + ", multiplier " +
             Str(static_cast<std::int64_t>(deal_->Multiplier())) + ", bombs " +
             Str(deal_->SoftBombs()) + "/" + Str(deal_->HardBombs()) + "/" + Str(deal_->Rockets()) +
             ", draws " + Str(deal_->Draws()));
    // Shown only once the store has it: a settlement on a player's screen is never lost, and
    // the gold moves whole or not at all.
    settling.ticket = env_.SaveSettlement(id_, deal_->Id(), humans);
    settling_ = settling;
    CheckSettlement(now);
}

void Table::CheckSettlement(std::int64_t now) {
    if (settling_ && env_.SettlementDurable(settling_->ticket)) ShowSettlement(now);
}

void Table::ShowSettlement(std::int64_t now) {
    for (const Packet& p : settling_->packets) SendAll(p);
    settling_.reset();
    ++dealsPlayed_;
    nextDealer_ = deal_->Winner();
    deal_.reset();
    Changed();
    for (Seat& s : seats_) {
        s.missed.clear();
        s.missedTooMuch = false;
    }
    for (int seat = 0; seat < kSeats; ++seat) {
        if (At(seat).departing) RemoveSeat(seat, true);
    }
    // Players short of gold are told so (and leave by themselves); bots are topped up.
    std::uint8_t shortBits = 0;
    std::uint8_t changeRoomBits = 0;
    for (int seat = 0; seat < kSeats; ++seat) {
        Seat& s = At(seat);
        if (s.kind == SeatKind::Bot &&
            s.player.gold < std::max<std::uint64_t>(settings_.minimumGold, 1)) {
            s.player.gold = settings_.botGold;
        }
        if (s.kind == SeatKind::Human && s.player.gold < settings_.minimumGold) {
            shortBits |= SeatBit(seat);
            if (s.player.gold > 0) changeRoomBits |= SeatBit(seat);
        }
    }
    if (shortBits != 0) {
        // Not to the watchers: a watcher's client would take the viewed seat's shortage for
        // its own. The departures that follow tell them.
        SendSeats(BuildGoldNotice(shortBits, changeRoomBits));
        for (int seat = 0; seat < kSeats; ++seat) {
            if (shortBits & SeatBit(seat)) RemoveSeat(seat, false);
        }
    }
    for (int seat = 0; seat < kSeats; ++seat) {
        Seat& s = At(seat);
        if (s.kind == SeatKind::Bot) SendAll(BuildReadyState(s.player.account, true));
    }
    dealAllowedAt_ = now + settings_.dealPauseMs;
    readyDeadline_ = now + settings_.readyMs;
}

void Table::HandleChat(int seat, const Packet& packet, std::int64_t now) {
    std::size_t length = 0;
    while (length < 200 && packet[16 + length] != 0) ++length;
    if (length == 0) return;
    Seat& sender = At(seat);
    if (!env_.AllowChat(sender.player.account, now)) {
        // One notice a second at most: the refusals must not flood the sender instead.
        if (sender.chatRefusedNoticeAt < 0 ||
            now - sender.chatRefusedNoticeAt >= kChatNoticeEveryMs) {
            sender.chatRefusedNoticeAt = now;
            Send(seat, BuildSystemLine(kChatTooFastText));
        }
        return;
    }
    const std::uint8_t target = packet[11] & 0x0F;
    const int targetSeat = SeatOfBit(target);
    const bool whisper =
        targetSeat >= 0 && targetSeat != seat && At(targetSeat).kind != SeatKind::Empty;
    const Packet line =
        BuildChatLine(SeatBit(seat), whisper ? target : 0, packet.data() + 16, length);
    if (whisper) {
        Send(seat, line);
        Send(targetSeat, line);
    } else {
        SendAll(line);
    }
}

void Table::Close(const std::string& text) {
    for (int seat = 0; seat < kSeats; ++seat) {
        Seat& s = At(seat);
        if (s.kind != SeatKind::Human) continue;
        env_.SavePlayer(s.player);
        Send(seat, BuildTableClosed(text));
        if (s.connection >= 0) env_.Release(s.connection, true);
        s.connection = -1;
    }
    ReleaseWatchers(text);
}

LoginResult Table::Watch(const PlayerRecord& watcher, int connection, std::int64_t now) {
    (void)now;
    const auto refuse = [&](LoginResult result, const char* text) {
        env_.Deliver(connection, BuildVerifyReply(result, 0, 0, 0, {}));
        env_.Deliver(connection, BuildSystemLine(text));
        return result;
    };
    if (!HasHumans()) return refuse(LoginResult::NothingToWatch, kNothingToWatchText);
    if (WatcherCount() >= settings_.watchersPerTable) {
        return refuse(LoginResult::WatchersFull, kWatchersFullText);
    }
    Watcher w;
    w.connection = connection;
    w.player = watcher;
    w.token = env_.NewToken();
    watchers_.push_back(w);
    Packet reply = BuildVerifyReply(
        LoginResult::Ok, SeatBit(kWatchViewSeat), static_cast<std::uint8_t>(settings_.timeoutLimit),
        static_cast<std::uint8_t>(settings_.turnSeconds), settings_.pageAddress);
    StampToken(reply, w.token);
    env_.Deliver(connection, reply);
    // Only to the newcomer: the others already hold these.
    std::vector<Watcher> others;
    others.swap(watchers_);
    watchers_.push_back(w);
    for (int p = 0; p < kSeats; ++p) SendPlayerInfoToWatchers(p);
    SendWatchers(BuildEntryNotice(SeatBit(kWatchViewSeat)));
    others.swap(watchers_);
    env_.Log("table " + Str(id_) + " watched by " + watcher.account + ", " + Str(WatcherCount()) +
             " watching");
    Changed();
    return LoginResult::Ok;
}

void Table::OnWatcherPacket(int connection, const Packet& packet, std::int64_t now) {
    const auto it = std::find_if(watchers_.begin(), watchers_.end(),
                                 [&](const Watcher& w) { return w.connection == connection; });
    if (it == watchers_.end()) return;
    switch (static_cast<PacketType>(TypeOf(packet))) {
        case PacketType::KeepAlive:
            return;
        case PacketType::Chat:
            HandleWatcherChat(*it, packet, now);
            return;
        case PacketType::Seat:
            if (packet[15] == 0) {
                // The goodbye every client sends when it leaves.
                env_.Release(connection, true);
                OnWatcherGone(connection);
                return;
            }
            break;
        default:
            break;
    }
    env_.WatcherRefused();
    NoticeToWatcher(*it, kWatcherCannotPlayText, now);
}

void Table::NoticeToWatcher(Watcher& w, const char* text, std::int64_t now) {
    // One notice a second at most: refusals must not flood the one refused.
    if (w.noticeAt >= 0 && now - w.noticeAt < kChatNoticeEveryMs) return;
    w.noticeAt = now;
    Packet line = BuildSystemLine(text);
    StampToken(line, w.token);
    env_.Deliver(w.connection, line);
}

void Table::OnWatcherGone(int connection) {
    const auto gone =
        std::erase_if(watchers_, [&](const Watcher& w) { return w.connection == connection; });
    if (gone > 0) Changed();
}

void Table::ReleaseWatchers(const std::string& closingText) {
    if (watchers_.empty()) return;
    if (!closingText.empty()) SendWatchers(BuildTableClosed(closingText));
    std::vector<Watcher> leaving;
    leaving.swap(watchers_);
    // A table that empties has told its watchers with the last departure, and their clients
    // end on it: closing at once could reach a client before that packet is worked off.
    const bool close = !closingText.empty();
    for (const Watcher& w : leaving) env_.Release(w.connection, close);
    Changed();
}

void Table::HandleWatcherChat(Watcher& w, const Packet& packet, std::int64_t now) {
    std::size_t length = 0;
    while (length < 200 && packet[16 + length] != 0) ++length;
    if (length == 0) return;
    if (!env_.AllowChat(w.player.account, now)) {
        NoticeToWatcher(w, kChatTooFastText, now);
        return;
    }
    // The watcher's client signs its line with the nickname of the player whose chair it looks
    // from; that signature is replaced by the watcher's own.
    const std::uint8_t* body = packet.data() + 16;
    const Seat& viewed = At(kWatchViewSeat);
    if (viewed.kind != SeatKind::Empty) {
        const std::vector<std::uint8_t> signature =
            GbkBytes(viewed.player.nickname + kSaysText, 200);
        if (!signature.empty() && signature.size() <= length &&
            std::equal(signature.begin(), signature.end(), body)) {
            body += signature.size();
            length -= signature.size();
        }
    }
    std::vector<std::uint8_t> line =
        GbkBytes(std::string(kWatcherMark) + w.player.nickname + kSaysText, 200);
    // Cut at a character: a lead byte without its trail would swallow the end of the text.
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = body[i] >= 0x80 && i + 1 < length ? 2 : 1;
        if (line.size() + n > 200) break;
        line.insert(line.end(), body + i, body + i + n);
        i += n;
    }
    SendAll(BuildChatLine(0, 0, line.data(), line.size()));
}

}  // namespace pellora::server
