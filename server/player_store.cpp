/*
 * Keeps player records in a map keyed by account and persists them as one JSON object whose
 * "players" array holds one object per record. Load fills the map from the file. Get returns a
 * stored record, or makes, stores and returns a new one. Put replaces a record. Both Get and Put
 * set the dirty flag, and SaveIfDirty then writes the whole map again through QSaveFile. With an
 * empty path nothing is read or written, and the records live in memory only.
 */
#include "player_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "game/settlement.h"

namespace pellora::server {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QJsonValue& v) {
    return v.toString().toStdString();
}
// Gold and counters go through strings: JSON numbers lose precision above 2^53.
QString U(std::uint64_t v) {
    return QString::number(v);
}
// A missing or non-numeric text reads as 0, and so does a value stored as a JSON number, because
// toString of a non-string value is empty.
std::uint64_t ToU64(const QJsonValue& v) {
    return v.toString().toULongLong();
}

QJsonObject ToJson(const PlayerRecord& p) {
    QJsonObject o;
    o["account"] = Q(p.account);
    o["nickname"] = Q(p.nickname);
    o["avatar"] = Q(p.avatar);
    o["gender"] = p.gender;
    o["location"] = Q(p.location);
    o["title"] = Q(p.title);
    o["group"] = Q(p.group);
    o["voiceCode1"] = Q(p.voiceCode1);
    o["voiceCode2"] = Q(p.voiceCode2);
    o["gold"] = U(p.gold);
    o["points"] = U(p.points);
    o["credit"] = U(p.credit);
    o["logins"] = U(p.logins);
    o["disconnects"] = U(p.disconnects);
    o["wins"] = U(p.wins);
    o["losses"] = U(p.losses);
    return o;
}

// Absent fields come back as empty text or 0, except gender, which defaults to 1; the four
// counters are cast to 32 bits, so only the low 32 bits of a larger stored value survive.
PlayerRecord FromJson(const QJsonObject& o) {
    PlayerRecord p;
    p.account = S(o["account"]);
    p.nickname = S(o["nickname"]);
    p.avatar = S(o["avatar"]);
    p.gender = static_cast<std::uint8_t>(o["gender"].toInt(1));
    p.location = S(o["location"]);
    p.title = S(o["title"]);
    p.group = S(o["group"]);
    p.voiceCode1 = S(o["voiceCode1"]);
    p.voiceCode2 = S(o["voiceCode2"]);
    p.gold = ToU64(o["gold"]);
    p.points = ToU64(o["points"]);
    p.credit = ToU64(o["credit"]);
    p.logins = static_cast<std::uint32_t>(ToU64(o["logins"]));
    p.disconnects = static_cast<std::uint32_t>(ToU64(o["disconnects"]));
    p.wins = static_cast<std::uint32_t>(ToU64(o["wins"]));
    p.losses = static_cast<std::uint32_t>(ToU64(o["losses"]));
    return p;
}

}  // namespace

PlayerStore::PlayerStore(QString path, std::uint64_t startGold)
    : path_(std::move(path)), startGold_(startGold) {}

bool PlayerStore::Load(QString* error) {
    // A missing file is not an error: the store starts empty and the first save creates the file.
    if (path_.isEmpty() || !QFile::exists(path_)) return true;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path_);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (doc.isNull() || !doc.isObject()) {
        *error = QStringLiteral("%1: %2").arg(path_, parseError.errorString());
        return false;
    }
    // A "players" value that is not an array gives an empty loop; entries without an account are
    // skipped, and for a repeated account the later entry wins.
    for (const QJsonValue& v : doc.object()["players"].toArray()) {
        PlayerRecord p = FromJson(v.toObject());
        if (!p.account.empty()) players_[p.account] = p;
    }
    return true;
}

bool PlayerStore::SaveIfDirty(QString* error) {
    // The dirty flag is cleared only after a successful commit, so a failed save is tried again on
    // the next call.
    if (!dirty_ || path_.isEmpty()) return true;
    QJsonArray list;
    // std::map iterates in account order, so the file lists players sorted by account.
    for (const auto& [account, player] : players_) list.append(ToJson(player));
    QJsonObject root;
    root["players"] = list;
    // QSaveFile writes to a temporary file, and commit puts it in place of path_, so the old file
    // stays whole until commit succeeds.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(path_);
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        *error = QStringLiteral("cannot replace %1").arg(path_);
        return false;
    }
    dirty_ = false;
    return true;
}

// An unknown account is created and stored here and marks the store dirty, so even a plain lookup
// of a new account ends up in the file.
PlayerRecord PlayerStore::Get(const std::string& account) {
    auto it = players_.find(account);
    if (it != players_.end()) return it->second;
    PlayerRecord p;
    p.account = account;
    p.nickname = account;
    // A face from the name, so that a table of newcomers does not look alike.
    unsigned sum = 0;
    // Unsigned arithmetic wraps, so long names cannot overflow. For account "a": sum = 97, odd, so
    // gender 0 and prefix 'w'; avatar 97 % 10 + 1 = 8 gives "w8"; (97 / 2) % 2 = 48 % 2 = 0 picks
    // voice code "01".
    for (char ch : account) sum = sum * 31 + static_cast<unsigned char>(ch);
    p.gender = static_cast<std::uint8_t>(sum % 2 == 0 ? 1 : 0);
    p.avatar = std::to_string(sum % 10 + 1);
    p.avatar.insert(0, 1, p.gender == 1 ? 'm' : 'w');
    p.gold = startGold_;
    p.title = LevelTitle(1);
    p.group = "新手";
    // Voice set "00" + "01"/"02": the client names a bomb's announcement from these codes and
    // the gender, and common/ has both sets for both genders.
    p.voiceCode1 = "00";
    p.voiceCode2 = (sum / 2) % 2 == 0 ? "01" : "02";
    players_[account] = p;
    dirty_ = true;
    return p;
}

// Replaces the whole record, keyed by its own account field, whether or not one existed.
void PlayerStore::Put(const PlayerRecord& player) {
    players_[player.account] = player;
    dirty_ = true;
}

}  // namespace pellora::server
