/*
 * Makes and reads the two key forms, seat and watch, each written as expiry, table, place and MAC
 * joined by '-'. The MAC is a truncated hex HMAC-SHA256 over the account, table, place and expiry.
 * Makers print the numbers and append KeyMac. Readers split the key, parse every number with
 * ParseDecimal, recompute the MAC from the parsed values and compare it with the key's last part.
 * CheckSeatKey adds the expiry test to ReadSeatKey.
 */
#include "seat_key.h"

#include <QList>
#include <QMessageAuthenticationCode>

namespace pellora::server {
namespace {

// The place field of a watch key; a seat reader refuses it because ParseDecimal accepts digits
// only.
constexpr char kWatchPlace[] = "w";

// `place` is the seat number, or "w" for a watch key.
QByteArray KeyMac(const QByteArray& secret, const QString& account, qint64 table,
                  const QByteArray& place, qint64 expiry) {
    // The place is passed as text so that seat numbers and the watch letter share one message
    // layout, keeping the two kinds' MACs distinct.
    const QByteArray message = account.toUtf8() + '\n' + QByteArray::number(table) + '\n' + place +
                               '\n' + QByteArray::number(expiry);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha256);
    // toHex of the 32-byte SHA-256 MAC gives 64 lower-case digits, and left keeps the first
    // kSeatKeyMacDigits of them.
    return mac.toHex().left(kSeatKeyMacDigits);
}

// Only plain decimal digits: "+1", " 1" or "1e3" would let one key have several spellings.
bool ParseDecimal(const QByteArray& text, qint64* value) {
    // At most 18 digits keeps the value below 10^18, under qint64's maximum of about 9.22 × 10^18,
    // so the loop below cannot overflow.
    if (text.isEmpty() || text.size() > 18) return false;
    qint64 v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    *value = v;
    return true;
}

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    // Every byte pair is XORed into diff, so the loop runs the full length wherever the first
    // difference lies; only a length mismatch returns early.
    unsigned diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    }
    return diff == 0;
}

}  // namespace

QByteArray MakeSeatKey(const QByteArray& secret, const QString& account, int table, int seat,
                       qint64 expiryUnixSeconds) {
    // For expiry 100, table 5 and seat 2 this gives "100-5-2-" followed by 32 hex digits.
    return QByteArray::number(expiryUnixSeconds) + '-' + QByteArray::number(table) + '-' +
           QByteArray::number(seat) + '-' +
           KeyMac(secret, account, table, QByteArray::number(seat), expiryUnixSeconds);
}

std::optional<SeatGrant> ReadSeatKey(const QByteArray& secret, const QString& account,
                                     const QByteArray& key) {
    // With an empty secret no key is accepted.
    if (secret.isEmpty()) return std::nullopt;
    const QList<QByteArray> parts = key.split('-');
    // Hex and decimal digits contain no '-', so a well-formed key splits into exactly four parts;
    // a key made from a negative number splits into more and is refused.
    if (parts.size() != 4) return std::nullopt;
    qint64 expiry = 0;
    qint64 tableNumber = 0;
    qint64 seatNumber = 0;
    if (!ParseDecimal(parts[0], &expiry) || !ParseDecimal(parts[1], &tableNumber) ||
        !ParseDecimal(parts[2], &seatNumber)) {
        return std::nullopt;
    }
    // The seat must be 0..3, and the table must fit in an int for the cast below; expiry is not
    // judged here.
    if (seatNumber > 3 || tableNumber > 0x7FFFFFFF) return std::nullopt;
    const QByteArray expected =
        KeyMac(secret, account, tableNumber, QByteArray::number(seatNumber), expiry);
    if (!ConstantTimeEqual(expected, parts[3])) return std::nullopt;
    return SeatGrant{static_cast<int>(tableNumber), static_cast<int>(seatNumber), expiry};
}

bool CheckSeatKey(const QByteArray& secret, const QString& account, const QByteArray& key,
                  qint64 nowUnixSeconds, int* table, int* seat) {
    // The MAC is checked before the expiry so that the time taken says nothing about the key.
    const std::optional<SeatGrant> grant = ReadSeatKey(secret, account, key);
    // A key whose expiry equals the current second still passes; *table and *seat are written only
    // on success.
    if (!grant || grant->expiry < nowUnixSeconds) return false;
    if (table) *table = grant->table;
    if (seat) *seat = grant->seat;
    return true;
}

QByteArray MakeWatchKey(const QByteArray& secret, const QString& account, int table,
                        qint64 expiryUnixSeconds) {
    return QByteArray::number(expiryUnixSeconds) + '-' + QByteArray::number(table) + '-' +
           kWatchPlace + '-' + KeyMac(secret, account, table, kWatchPlace, expiryUnixSeconds);
}

std::optional<WatchGrant> ReadWatchKey(const QByteArray& secret, const QString& account,
                                       const QByteArray& key) {
    if (secret.isEmpty()) return std::nullopt;
    const QList<QByteArray> parts = key.split('-');
    // The third part must be exactly the watch letter, so a seat key fails here before any MAC
    // work.
    if (parts.size() != 4 || parts[2] != kWatchPlace) return std::nullopt;
    qint64 expiry = 0;
    qint64 tableNumber = 0;
    if (!ParseDecimal(parts[0], &expiry) || !ParseDecimal(parts[1], &tableNumber)) {
        return std::nullopt;
    }
    if (tableNumber > 0x7FFFFFFF) return std::nullopt;
    const QByteArray expected = KeyMac(secret, account, tableNumber, kWatchPlace, expiry);
    if (!ConstantTimeEqual(expected, parts[3])) return std::nullopt;
    return WatchGrant{static_cast<int>(tableNumber), expiry};
}

}  // namespace pellora::server
