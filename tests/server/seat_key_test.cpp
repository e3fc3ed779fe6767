/*
 * Unit tests for seat and watch keys. A key is an expiry, a table, a seat digit or "w", and 32
 * lowercase hex digits of HMAC-SHA256, joined by dashes. MakeSeatKey and MakeWatchKey produce
 * keys, and CheckSeatKey, ReadSeatKey and ReadWatchKey read them back. The cases pin the exact
 * text, show that the MAC binds account, table, seat and expiry, and show that a wrong secret,
 * altered field, expired clock, malformed text or empty secret is refused. They also show that a
 * seat key and a watch key never stand in for each other.
 */
#include "seat_key.h"

#include <gtest/gtest.h>

#include <QMessageAuthenticationCode>
#include <QRegularExpression>

namespace pellora::server {
namespace {

const QByteArray kSecret = "table-secret";
// Fixed clock, so expected expiry text is exact: kNow + 600 prints as 1700000600 in both the regex
// and the string replacements below.
constexpr qint64 kNow = 1700000000;

TEST(SeatKeyTest, KeyHasTheAgreedFormAndGrantsItsSeat) {
    const QByteArray key = MakeSeatKey(kSecret, "alice", 42, 3, kNow + 600);
    // The final group must be exactly 32 lowercase hex digits, which is half of the 64-digit hex
    // form of a SHA-256 MAC, as the next test computes directly.
    EXPECT_TRUE(QRegularExpression("^1700000600-42-3-[0-9a-f]{32}$")
                    .match(QString::fromLatin1(key))
                    .hasMatch())
        << key.constData();
    EXPECT_LE(key.size(), 224);  // fits the login packet from byte 32 on
    // Both outputs start at -1, so a successful check must have written each of them.
    int table = -1;
    int seat = -1;
    ASSERT_TRUE(CheckSeatKey(kSecret, "alice", key, kNow, &table, &seat));
    EXPECT_EQ(table, 42);
    EXPECT_EQ(seat, 3);
}

TEST(SeatKeyTest, MacCoversAccountTableSeatAndExpiry) {
    // Same message layout computed independently: account, table, seat, expiry by newlines.
    const QByteArray mac = QMessageAuthenticationCode::hash("bob\n7\n1\n1700000100", kSecret,
                                                            QCryptographicHash::Sha256)
                               .toHex()
                               .left(32);
    // The whole expected key is assembled by hand: expiry 1700000100, table 7, seat 1, then the
    // truncated MAC over the newline-joined message.
    EXPECT_EQ(MakeSeatKey(kSecret, "bob", 7, 1, kNow + 100), "1700000100-7-1-" + mac);
}

TEST(SeatKeyTest, RefusesKeysThatDoNotMatch) {
    const QByteArray good = MakeSeatKey(kSecret, "alice", 42, 3, kNow + 600);
    QByteArray flipped = good;
    // Only the last MAC digit changes, to another lowercase hex digit, so the key keeps its form
    // and fails only on the MAC.
    flipped[flipped.size() - 1] = flipped.back() == 'a' ? 'b' : 'a';
    // Each case differs from an accepted key in one respect. The empty-secret case is refused even
    // though the key was made and checked with the same empty secret.
    const struct {
        const char* what;
        QByteArray secret;
        QString account;
        QByteArray key;
        qint64 now;
    } cases[] = {
        {"other secret", "other", "alice", good, kNow},
        {"other account", kSecret, "alicf", good, kNow},
        {"changed mac", kSecret, "alice", flipped, kNow},
        {"other seat", kSecret, "alice", QByteArray(good).replace("-42-3-", "-42-2-"), kNow},
        {"other table", kSecret, "alice", QByteArray(good).replace("-42-3-", "-43-3-"), kNow},
        {"later expiry", kSecret, "alice", QByteArray(good).replace("1700000600", "1700000601"),
         kNow},
        {"expired", kSecret, "alice", good, kNow + 601},
        {"upper-case mac", kSecret, "alice",
         good.left(good.lastIndexOf('-') + 1) + good.mid(good.lastIndexOf('-') + 1).toUpper(),
         kNow},
        {"empty secret", "", "alice", MakeSeatKey("", "alice", 42, 3, kNow + 600), kNow},
        {"seat 4", kSecret, "alice", MakeSeatKey(kSecret, "alice", 42, 4, kNow + 600), kNow},
        {"three parts", kSecret, "alice", "1700000600-42-3", kNow},
        {"signed number", kSecret, "alice",
         MakeSeatKey(kSecret, "alice", 42, 3, kNow + 600).replace("-42-", "-+42-"), kNow},
        {"empty", kSecret, "alice", "", kNow},
    };
    // A refusal must also leave both outputs untouched at -1, not partly filled from a key that
    // parsed before failing.
    for (const auto& c : cases) {
        int table = -1;
        int seat = -1;
        EXPECT_FALSE(CheckSeatKey(c.secret, c.account, c.key, c.now, &table, &seat)) << c.what;
        EXPECT_EQ(table, -1) << c.what;
        EXPECT_EQ(seat, -1) << c.what;
    }
}

TEST(SeatKeyTest, KeyIsValidUpToItsExpirySecond) {
    const QByteArray key = MakeSeatKey(kSecret, "alice", 1, 0, kNow);
    // Expiry is inclusive: a key whose expiry equals now passes, and one second later it fails.
    // Null output pointers are accepted.
    EXPECT_TRUE(CheckSeatKey(kSecret, "alice", key, kNow, nullptr, nullptr));
    EXPECT_FALSE(CheckSeatKey(kSecret, "alice", key, kNow + 1, nullptr, nullptr));
}

TEST(SeatKeyTest, AWatchKeyWatchesItsTableAndNeverSeats) {
    // A watch key carries "w" where a seat key has its seat number.
    const QByteArray watch = MakeWatchKey(kSecret, "vic", 42, kNow + 600);
    EXPECT_TRUE(QRegularExpression("^1700000600-42-w-[0-9a-f]{32}$")
                    .match(QString::fromLatin1(watch))
                    .hasMatch())
        << watch.constData();
    const std::optional<WatchGrant> grant = ReadWatchKey(kSecret, "vic", watch);
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->table, 42);
    EXPECT_EQ(grant->expiry, kNow + 600);

    // Whatever the seat put in its place, the MAC still says "watch".
    for (const char* seat : {"-0-", "-1-", "-2-", "-3-"}) {
        // Swapping "w" for any seat number leaves the MAC computed over the watch marker, so the
        // key cannot be read as a seat.
        const QByteArray asSeat = QByteArray(watch).replace("-w-", seat);
        EXPECT_FALSE(ReadSeatKey(kSecret, "vic", asSeat)) << seat;
    }
    // The unchanged watch key is refused too, by both ReadSeatKey and CheckSeatKey.
    EXPECT_FALSE(ReadSeatKey(kSecret, "vic", watch));
    EXPECT_FALSE(CheckSeatKey(kSecret, "vic", watch, kNow, nullptr, nullptr));
    // Nor does a seat key watch, or a watch key for another account or table.
    const QByteArray seatKey = MakeSeatKey(kSecret, "vic", 42, 0, kNow + 600);
    EXPECT_FALSE(ReadWatchKey(kSecret, "vic", seatKey));
    // The reverse swap fails for the same reason: this MAC was computed over seat 0.
    EXPECT_FALSE(ReadWatchKey(kSecret, "vic", QByteArray(seatKey).replace("-42-0-", "-42-w-")));
    EXPECT_FALSE(ReadWatchKey(kSecret, "vid", watch));
    EXPECT_FALSE(ReadWatchKey(kSecret, "vic", QByteArray(watch).replace("-42-", "-43-")));
    // Watch keys made with an empty secret are refused just as seat keys are.
    EXPECT_FALSE(ReadWatchKey("", "vic", MakeWatchKey("", "vic", 42, kNow + 600)));
}

}  // namespace
}  // namespace pellora::server
