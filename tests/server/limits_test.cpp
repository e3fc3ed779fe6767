// The buckets behind the server's allowances and the flags that size them.

#include <gtest/gtest.h>

#include "net/server.h"
#include "settings.h"

namespace pellora::server {
namespace {

// Spends one attempt at each time given (ms) and says which were allowed.
std::string Allowed(AttemptBudget& budget, std::initializer_list<std::int64_t> times) {
    std::string out;
    for (std::int64_t at : times) {
        const bool ok = !budget.Exhausted("k", at);
        if (ok) budget.Spend("k", at);
        out += ok ? '+' : '-';
    }
    return out;
}

TEST(AttemptBudgetTest, HoldsItsBurstThenRefillsAtItsRate) {
    // Logins: six at once, then one every ten seconds.
    AttemptBudget logins(6);
    EXPECT_EQ(Allowed(logins, {0, 0, 0, 0, 0, 0, 0, 9000, 10000, 10001, 20000}), "++++++--+-+");
    // Chat at two a second: two at once, not the 120 a minute the rate alone would allow.
    AttemptBudget chat(120, 2);
    EXPECT_EQ(Allowed(chat, {0, 0, 0, 499, 500, 500, 60000, 60000, 60000}), "++--+-++-");
    // Keys are kept apart, and a full bucket is forgotten.
    AttemptBudget budget(2);
    budget.Spend("a", 0);
    budget.Spend("b", 0);
    EXPECT_FALSE(budget.Exhausted("a", 0));
    budget.Prune(60000);
    EXPECT_EQ(budget.Size(), 0u);
}

TEST(ServerSettingsTest, LoginAllowancesAreReadAndCheckedLikeTheOtherLimits) {
    const struct {
        QStringList args;
        const char* error;  // empty: accepted
        int account, address, key;
    } cases[] = {
        {{}, "", 6, 60, 3},
        {{"--logins-per-minute", "2", "--address-logins-per-minute=500", "--logins-per-key", "1"},
         "",
         2,
         500,
         1},
        {{"--logins-per-minute", "0"}, "bad value for logins-per-minute", 0, 0, 0},
        {{"--address-logins-per-minute", "x"}, "bad value for address-logins-per-minute", 0, 0, 0},
        {{"--logins-per-key", "-1"}, "bad value for logins-per-key", 0, 0, 0},
    };
    for (const auto& c : cases) {
        ServerSettings s;
        const QString error = ParseSettings(QStringList{"pellora-server"} + c.args, &s);
        EXPECT_EQ(error.toStdString(), c.error) << c.args.join(' ').toStdString();
        if (!error.isEmpty()) continue;
        EXPECT_EQ(s.loginsPerMinute, c.account);
        EXPECT_EQ(s.addressLoginsPerMinute, c.address);
        EXPECT_EQ(s.loginsPerKey, c.key);
    }
}

}  // namespace
}  // namespace pellora::server
