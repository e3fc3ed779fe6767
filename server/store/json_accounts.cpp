/*
 * Turns the bytes of a JSON account file into player records. ReadJsonAccounts parses the document
 * and finds the list or keyed object of records. ReadOne turns each entry into a record or a
 * problem line, and ReadRecord reads fields through two lambdas, with Unsigned checking numbers. A
 * bad field throws FieldError, which is caught per record, so one bad record never stops the rest.
 */
#include "store/json_accounts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

namespace pellora::server {
namespace {

// The largest integer a JSON number (a double) holds exactly.
constexpr double kExactDoubleLimit = 9007199254740992.0;

struct FieldError {
    std::string what;
};

// Empty for a negative, fractional or too large number, and for anything neither number nor text.
// Text is trimmed, so "  42 " gives 42; 12.5 gives nothing. For limits above 2^53 the exactness
// bound decides first.
std::optional<std::uint64_t> Unsigned(const QJsonValue& v, std::uint64_t max) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d < 0 || d != std::floor(d) || d > kExactDoubleLimit || d > static_cast<double>(max))
            return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    if (v.isString()) {
        const QString text = v.toString().trimmed();
        bool ok = false;
        const qulonglong u = text.toULongLong(&ok);
        // A leading '+' is refused even though the text would convert.
        if (!ok || text.startsWith(QLatin1Char('+')) || u > max) return std::nullopt;
        return u;
    }
    return std::nullopt;
}

// Reads one record; throws FieldError naming the first field that cannot be taken.
PlayerRecord ReadRecord(const QJsonObject& o, const QString& accountFromKey) {
    PlayerRecord p;
    // An optional field that is absent or null keeps its default; a value that is not text always
    // fails the record.
    const auto text = [&](const char* name, std::string* out, bool required) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isUndefined() || v.isNull()) {
            if (required) throw FieldError{std::string(name) + " is missing"};
            return;
        }
        if (!v.isString()) throw FieldError{std::string(name) + " is not a text"};
        *out = v.toString().toStdString();
    };
    // Absent or null gives 0; a present value must fit 0..max.
    const auto number = [&](const char* name, std::uint64_t max) -> std::uint64_t {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isUndefined() || v.isNull()) return 0;
        const auto u = Unsigned(v, max);
        if (!u)
            throw FieldError{std::string(name) + " is not a whole number from 0 to " +
                             std::to_string(max)};
        return *u;
    };
    // An array entry (no key) must name its own account; a keyed entry may leave it out and take
    // the key.
    if (o.contains(QLatin1String("account")) || accountFromKey.isEmpty()) {
        text("account", &p.account, true);
    } else {
        p.account = accountFromKey.toStdString();
    }
    // Length is counted in UTF-8 bytes, not characters.
    if (p.account.empty() || p.account.size() > 16)
        throw FieldError{"account is empty or too long"};
    // A keyed entry that names its account must name the same one as its key.
    if (!accountFromKey.isEmpty() && p.account != accountFromKey.toStdString())
        throw FieldError{"account differs from its key"};
    text("nickname", &p.nickname, false);
    text("avatar", &p.avatar, false);
    text("location", &p.location, false);
    text("title", &p.title, false);
    text("group", &p.group, false);
    text("voiceCode1", &p.voiceCode1, false);
    text("voiceCode2", &p.voiceCode2, false);
    // Absent gender means 1. A present null counts as contained and reads as 0. Any other value
    // must be 0 or 1.
    p.gender = o.contains(QLatin1String("gender")) ? static_cast<std::uint8_t>(number("gender", 1))
                                                   : std::uint8_t{1};
    constexpr std::uint64_t kU32 = 0xFFFFFFFFu;
    constexpr std::uint64_t kI64 = 0x7FFFFFFFFFFFFFFFull;  // what the store's integers hold
    p.gold = number("gold", kI64);
    p.points = number("points", kI64);
    p.credit = number("credit", kI64);
    // Narrowing is exact, since the number was capped at the 32-bit range.
    p.logins = static_cast<std::uint32_t>(number("logins", kU32));
    p.disconnects = static_cast<std::uint32_t>(number("disconnects", kU32));
    p.wins = static_cast<std::uint32_t>(number("wins", kU32));
    p.losses = static_cast<std::uint32_t>(number("losses", kU32));
    return p;
}

// `where` labels the entry in a problem line; `key` is empty for list entries.
void ReadOne(const QJsonValue& v, const QString& where, const QString& key, JsonAccounts* out) {
    if (!v.isObject()) {
        out->problems.push_back(where.toStdString() + ": not an object");
        return;
    }
    try {
        out->players.push_back(ReadRecord(v.toObject(), key));
    } catch (const FieldError& e) {
        out->problems.push_back(where.toStdString() + ": " + e.what);
    }
}

}  // namespace

JsonAccounts ReadJsonAccounts(const QByteArray& bytes) {
    JsonAccounts result;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // A parse failure leaves players and problems empty, with the byte offset in the error.
    if (parseError.error != QJsonParseError::NoError) {
        result.error = "not JSON: " + parseError.errorString().toStdString() + " at byte " +
                       std::to_string(parseError.offset);
        return result;
    }
    QJsonValue players;
    // A bare array is taken as the list itself. An object needs a "players" member.
    if (doc.isArray()) {
        players = doc.array();
    } else if (doc.object().contains(QLatin1String("players"))) {
        players = doc.object().value(QLatin1String("players"));
    } else {
        result.error = "neither a list of players nor an object with \"players\"";
        return result;
    }
    if (players.isArray()) {
        const QJsonArray list = players.toArray();
        // Entries are numbered from 1 in problem lines, so the third is "record 3".
        for (qsizetype i = 0; i < list.size(); ++i)
            ReadOne(list[i], QStringLiteral("record %1").arg(i + 1), QString(), &result);
    } else if (players.isObject()) {
        // Keyed by account name.
        const QJsonObject byAccount = players.toObject();
        for (auto it = byAccount.begin(); it != byAccount.end(); ++it)
            ReadOne(it.value(), QStringLiteral("record \"%1\"").arg(it.key()), it.key(), &result);
    } else {
        // With this error set, nothing is read.
        result.error = "\"players\" is neither a list nor an object";
    }
    return result;
}

}  // namespace pellora::server
