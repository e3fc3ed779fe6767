// Sign-up and sign-in: the password checks go out to the worker pool, failures are counted
// per account and per address, and a session is signed in only when its check comes back.

#include "lobby/lobby_endpoint.h"

#include <QRegularExpression>
#include <QWebSocket>

#include "lobby/credential_store.h"
#include "lobby/passwords.h"
#include "lobby/worker_pool.h"
#include "log.h"

namespace pellora::server {
namespace {

// Lengths are counted in bytes of the UTF-8 form that toStdString gives. The maximum is checked
// for both sign-in and sign-up. The minimum is checked only at sign-up, so a short password is
// never refused by length at sign-in; it simply goes through the ordinary check.
constexpr int kMinPasswordBytes = 8;
constexpr int kMaxPasswordBytes = 128;

// The whole name must match, from start to end, and the pattern is compiled once. For example
// "ann.b-1" passes, while an empty name, a 17-character name or one containing a space fails.
bool GoodAccount(const QString& account) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.-]{1,16}$"));
    return form.match(account).hasMatch();
}

}  // namespace

// Counts the key's times that are newer than nowMs minus the window, popping the older ones from
// the front as it goes, so this call changes the entry. An unknown key is never full. Example with
// a window of 60000 and a limit of 5: the times are 1000, 2000, 3000, 4000 and 5000, and now is
// 61000. The 1000 is dropped because it is not newer than 1000, four remain, and 4 < 5, so the key
// is not full.
bool WindowCount::Full(const QString& key, qint64 nowMs) {
    auto it = m_times.find(key);
    if (it == m_times.end()) return false;
    while (!it->empty() && it->front() <= nowMs - m_windowMs) it->pop_front();
    return static_cast<int>(it->size()) >= m_limit;
}

// Times must be added in non-decreasing order, because Full and Prune drop expired entries only
// from the front. The trim keeps each key's deque at most m_limit long.
void WindowCount::Add(const QString& key, qint64 nowMs) {
    std::deque<qint64>& times = m_times[key];
    times.push_back(nowMs);
    // Only the newest `limit` matter for Full.
    while (static_cast<int>(times.size()) > m_limit) times.pop_front();
}

// Full and Add never erase a key. This sweep removes every key whose times have all expired, so
// the map does not keep an entry for every address or account ever seen.
void WindowCount::Prune(qint64 nowMs) {
    for (auto it = m_times.begin(); it != m_times.end();) {
        while (!it->empty() && it->front() <= nowMs - m_windowMs) it->pop_front();
        it = it->empty() ? m_times.erase(it) : std::next(it);
    }
}

// Malformed requests, a wrong version and over-long passwords get an error and the connection is
// closed. A bad name, a weak password or throttling only sends an error and keeps the session.
// Sign-up asks the bridge whether the account exists, then hashes and stores on the worker pool.
// Sign-in looks up and verifies on the pool. Each path ends in FinishSignIn back on this thread.
void LobbyEndpoint::HandleSignIn(Session& s, const QJsonObject& request, bool signUp) {
    const QJsonValue version = request.value(QStringLiteral("version"));
    const QJsonValue account = request.value(QStringLiteral("account"));
    const QJsonValue password = request.value(QStringLiteral("password"));
    if (!version.isDouble() || !account.isString() || !password.isString()) {
        SendError(s, QStringLiteral("bad_request"),
                  QStringLiteral("version, account and password are required"));
        Close(s, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bad request"));
        return;
    }
    // The version arrives as a JSON number, so it is compared as a double against kVersion.
    if (version.toDouble() != kVersion) {
        SendError(s, QStringLiteral("unsupported_version"),
                  QStringLiteral("this server speaks version 1"));
        Close(s, QWebSocketProtocol::CloseCodePolicyViolated,
              QStringLiteral("unsupported version"));
        return;
    }
    const QString name = account.toString();
    std::string secret = password.toString().toStdString();
    if (secret.size() > static_cast<std::size_t>(kMaxPasswordBytes)) {
        SendError(s, QStringLiteral("bad_request"),
                  QStringLiteral("password longer than 128 bytes"));
        Close(s, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bad request"));
        return;
    }
    if (!GoodAccount(name)) {
        SendError(s, QStringLiteral("bad_account"),
                  QStringLiteral("an account is 1 to 16 of A-Z a-z 0-9 _ . -"));
        return;
    }
    // The session is captured by id, not by reference, because it may be gone when the answer
    // returns; FinishSignIn looks it up again and drops the answer if it is missing.
    const qint64 now = NowMs();
    const int id = s.id;
    if (signUp) {
        if (secret.size() < static_cast<std::size_t>(kMinPasswordBytes)) {
            SendError(s, QStringLiteral("weak_password"),
                      QStringLiteral("a password has at least 8 bytes"));
            return;
        }
        if (m_signUpsByAddress.Full(s.address, now)) {
            SendError(s, QStringLiteral("throttled"),
                      QStringLiteral("too many sign-ups from this address; try again later"));
            return;
        }
        // Counted on every attempt from the address, before the outcome is known, so refused and
        // successful sign-ups use up the same allowance.
        m_signUpsByAddress.Add(s.address, now);
        // Marks a check as outstanding; FinishSignIn clears it.
        s.checking = true;
        // An account kept before passwords existed is taken: only its operator gives it one.
        const std::string accountName = name.toStdString();
        // In main.cpp this callback runs on the table server's thread, so the rest is queued back
        // onto this object's thread before any session state is touched.
        m_bridge.exists(accountName, [this, id, name, accountName, secret](bool exists) mutable {
            QMetaObject::invokeMethod(
                this,
                [this, id, name, accountName, secret, exists]() mutable {
                    if (exists) {
                        WipePassword(&secret);
                        FinishSignIn(id, name, false, true, QStringLiteral("account_taken"));
                        return;
                    }
                    // Post refuses when the pool's queue is full; the sign-up then ends with
                    // server_error instead of waiting.
                    const bool queued =
                        m_pool->Post([this, id, name, accountName, secret]() mutable {
                            const std::string hash = HashPassword(secret);
                            WipePassword(&secret);
                            QString code;
                            // An empty hash means hashing failed, and that is reported as
                            // server_error.
                            if (hash.empty()) {
                                code = QStringLiteral("server_error");
                            } else {
                                // Maps the store's answer to a code. Yes leaves the code empty,
                                // which FinishSignIn reads as success.
                                switch (m_credentials.Add(accountName, hash)) {
                                    case CredentialStore::Added::Yes:
                                        break;
                                    case CredentialStore::Added::Taken:
                                        code = QStringLiteral("account_taken");
                                        break;
                                    case CredentialStore::Added::Failed:
                                        code = QStringLiteral("server_error");
                                        break;
                                }
                            }
                            QMetaObject::invokeMethod(
                                this,
                                [this, id, name, code] {
                                    FinishSignIn(id, name, code.isEmpty(), true, code);
                                },
                                Qt::QueuedConnection);
                        });
                    if (!queued)
                        FinishSignIn(id, name, false, true, QStringLiteral("server_error"));
                },
                Qt::QueuedConnection);
        });
        return;
    }
    // Either limit being reached refuses at once, without a check. Both counts grow only on
    // bad_credentials, in FinishSignIn.
    if (m_failedByAccount.Full(name, now) || m_failedByAddress.Full(s.address, now)) {
        WipePassword(&secret);
        SendError(s, QStringLiteral("throttled"),
                  QStringLiteral("too many failed sign-ins; try again later"));
        return;
    }
    s.checking = true;
    // On the worker: the stored hash is looked up, then verified, and the outcome is sent back to
    // the lobby thread.
    const bool queued = m_pool->Post([this, id, name, secret]() mutable {
        std::string hash;
        const CredentialStore::Found found = m_credentials.Find(name.toStdString(), &hash);
        bool ok = false;
        QString code = QStringLiteral("bad_credentials");
        if (found == CredentialStore::Found::Yes) {
            ok = VerifyPassword(hash, secret);
        } else {
            // As long as a real check: the time taken does not tell whether the account exists.
            VerifyPassword(m_dummyHash, secret);
            // A store failure reports server_error rather than bad_credentials, so it does not
            // count against the throttles.
            if (found == CredentialStore::Found::Failed) code = QStringLiteral("server_error");
        }
        WipePassword(&secret);
        QMetaObject::invokeMethod(
            this,
            [this, id, name, ok, code] {
                FinishSignIn(id, name, ok, false, ok ? QString() : code);
            },
            Qt::QueuedConnection);
    });
    // When the pool refuses the job, nothing else would clear checking, so it is cleared here.
    if (!queued) {
        s.checking = false;
        SendError(s, QStringLiteral("server_error"), QStringLiteral("busy; try again shortly"));
    }
}

// Runs on the lobby's thread. The account record is created and the metrics counted before the
// session lookup, so a player who disconnected during a successful sign-up still has an account. A
// session that is gone gets nothing, and one that is closing gets no message.
void LobbyEndpoint::FinishSignIn(int id, const QString& account, bool ok, bool signUp,
                                 const QString& code) {
    if (ok && signUp) m_bridge.create(account.toStdString());
    if (m_config.metrics)
        (ok ? m_config.metrics->signInsOk : m_config.metrics->signInsFailed).Add();
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    Session& s = it->second;
    s.checking = false;
    if (s.closing) return;
    if (!ok) {
        // Only a wrong password or unknown account feeds the throttles; server_error and
        // account_taken do not.
        if (code == QLatin1String("bad_credentials")) {
            const qint64 now = NowMs();
            m_failedByAccount.Add(account, now);
            m_failedByAddress.Add(s.address, now);
            LogInfo("lobby: sign-in refused from " + s.address.toStdString());
        }
        QString text = QStringLiteral("the sign-in failed");
        if (code == QLatin1String("bad_credentials"))
            text = QStringLiteral("wrong account or password");
        if (code == QLatin1String("account_taken"))
            text = QStringLiteral("that account exists already");
        SendError(s, code, text);
        return;
    }
    // The session becomes signed in only here; signed_in goes out before the table list.
    s.account = account;
    LogInfo("lobby: " + account.toStdString() + (signUp ? " signed up" : " signed in") + " from " +
            s.address.toStdString());
    Send(s, QJsonObject{{"type", "signed_in"}, {"account", account}});
    SendTables(s);
}

}  // namespace pellora::server
