#pragma once
// Seat keys: the lobby gives a player a key for one seat of one table, the table server checks
// it at login. Both programs hold the same secret; the key is a MAC over who may sit where and
// until when, so the server needs no list of issued keys.
//
// Text form (single-byte ASCII, fits the login packet from byte 32 up to byte 255):
//   <expiry>-<table>-<seat>-<mac>
// expiry in Unix seconds, table a decimal number, seat 0..3, and mac the first 32 lower-case
// hex digits of HMAC-SHA256(secret, account + "\n" + table + "\n" + seat + "\n" + expiry).
// A watch key lets its account watch a table and never sit: in place of the seat it has the
// letter "w", which is also what its MAC covers, so no seat key can be turned into a watch key
// or back, and every reader of seat keys refuses a watch key as it refuses a bad seat.
// Keys are credentials: never log them.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace pellora::server {

inline constexpr int kSeatKeyMacDigits = 32;

QByteArray MakeSeatKey(const QByteArray& secret, const QString& account, int table, int seat,
                       qint64 expiryUnixSeconds);

// What a genuine key grants, whatever the time: the server decides how expiry applies (a
// reconnect into a running deal may outlive the key that seated the player).
struct SeatGrant {
    int table = -1;
    int seat = -1;
    qint64 expiry = 0;
};

// The grant when `key` was made with `secret` for `account` and names a seat 0..3; nullopt
// otherwise. The MAC is compared in constant time.
std::optional<SeatGrant> ReadSeatKey(const QByteArray& secret, const QString& account,
                                     const QByteArray& key);

// True when `key` was made with `secret` for `account`, names a seat 0..3 and has not expired
// at `nowUnixSeconds`; then *table and *seat (when not null) receive the seat it grants.
// The MAC is compared in constant time.
bool CheckSeatKey(const QByteArray& secret, const QString& account, const QByteArray& key,
                  qint64 nowUnixSeconds, int* table, int* seat);

// A key that lets `account` watch `table` until `expiryUnixSeconds`.
QByteArray MakeWatchKey(const QByteArray& secret, const QString& account, int table,
                        qint64 expiryUnixSeconds);

struct WatchGrant {
    int table = -1;
    qint64 expiry = 0;
};

// The grant when `key` is a watch key made with `secret` for `account`; nullopt otherwise
// (a seat key included). The MAC is compared in constant time; expiry is the caller's.
std::optional<WatchGrant> ReadWatchKey(const QByteArray& secret, const QString& account,
                                       const QByteArray& key);

}  // namespace pellora::server
