#pragma once
// Kills a real pellora-server under load and checks what its store kept: tables of four
// loopback clients play by themselves, the server is killed with SIGKILL (optionally while
// another connection holds the store's write lock), and the store left behind is read
// directly. Every settlement a client received must be in it, and every table's four accounts
// must agree with each other: the same number of deals, and the gold they were given in all.
// The next round starts a server on the same store, so the players carry on where they were.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace pellora::server::testing {

struct KillRound {
    int playMs = 500;  // of play after every table has settled a deal, before the kill
    // Another connection takes the store's write lock after the play, for holdMs; the server
    // is killed while it holds it, or, with releaseBeforeKill, once play has resumed.
    bool holdLock = false;
    int holdMs = 1000;
    bool releaseBeforeKill = false;
    // Slower machines (the sanitizers) get longer waits for what has to happen.
    double timeScale = 1;
};

struct KillReport {
    int shown = 0;             // settlements the clients received in the round
    int missing = 0;           // of those, not in the store after the kill
    int halfApplied = 0;       // tables whose accounts disagree
    int shownWhileLocked = 0;  // settlements received while the lock was held
    // Deals started meanwhile: a table whose settlement waits starts none, and one whose deal
    // is still running may start its next only once that one is shown.
    int startedWhileLocked = 0;
    int resumedAfterLock = 0;  // settlements received after it was released
    bool integrityOk = true;
    std::string detail;  // what disagreed, for a failing test
};

class KillHarness {
  public:
    // `store`: an SQLite file or a postgresql:// address. `folder` holds the secret and logs.
    KillHarness(std::string serverBinary, std::string folder, std::string store, int tables);
    ~KillHarness();

    // False with *error when the round could not run (the server did not start, the clients
    // never played); the report says what the store kept.
    bool Round(const KillRound& round, KillReport* report, std::string* error);
    // The log of the last server started.
    std::string ServerLog() const;

    static constexpr std::uint64_t kStartGold = 1000000;

  private:
    class Store;
    bool Check(const std::set<std::uint32_t>& shown, KillReport* report, std::string* error);

    std::string m_binary;
    std::string m_folder;
    std::string m_store;
    int m_tables;
    int m_rounds = 0;
};

}  // namespace pellora::server::testing
