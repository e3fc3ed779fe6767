// Kill loop: starts pellora-server on one store again and again, lets `--tables` tables of four
// loopback clients play, and kills it with SIGKILL after a random time; every fourth kill comes
// while another connection holds the store's write lock. After each kill the store is read as
// it was left: settlements the clients received and the store lacks, tables whose accounts
// disagree (a deal applied in part), and SQLite's integrity check.
//
//   pellora_kill_loop [--kills N] [--tables N] [--postgres] [--seed N] [--server PATH]
//
// With --postgres the store is a PostgreSQL cluster of the tool's own on a free loopback port;
// only the server is killed, the database keeps running.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "testing/kill_harness.h"
#include "testing/postgres_process.h"

using pellora::server::testing::KillHarness;
using pellora::server::testing::KillReport;
using pellora::server::testing::KillRound;
using pellora::server::testing::PostgresProcess;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int kills = 20;
    int tables = 20;
    bool postgres = false;
    unsigned seed = 1;
    std::string binary = PELLORA_SERVER_BINARY;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        const bool hasValue = i + 1 < argc;
        if (key == "--postgres") {
            postgres = true;
        } else if (key == "--kills" && hasValue) {
            kills = std::atoi(argv[++i]);
        } else if (key == "--tables" && hasValue) {
            tables = std::atoi(argv[++i]);
        } else if (key == "--seed" && hasValue) {
            seed = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (key == "--server" && hasValue) {
            binary = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: pellora_kill_loop [--kills N] [--tables N] [--postgres] "
                         "[--seed N] [--server PATH]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    PostgresProcess database;
    std::string store = dir.filePath("players.db").toStdString();
    if (postgres) {
        std::string error;
        if (!database.Start(30000, &error)) {
            std::fprintf(stderr, "postgres: %s\n", error.c_str());
            return 2;
        }
        store = database.Address();
    }
    KillHarness harness(binary, dir.path().toStdString(), store, tables);
    std::mt19937 random(seed);
    int shown = 0;
    int missing = 0;
    int halfApplied = 0;
    int integrityFailures = 0;
    int shownWhileLocked = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        KillRound round;
        round.playMs = std::uniform_int_distribution<int>(0, 3000)(random);
        round.holdLock = kill % 4 == 0;
        round.holdMs = 3000;
        KillReport report;
        std::string error;
        if (!harness.Round(round, &report, &error)) {
            std::fprintf(stderr, "kill %d: %s\n%s\n", kill, error.c_str(),
                         harness.ServerLog().c_str());
            return 1;
        }
        std::printf(
            "kill %2d after %4d ms%s: %4d shown, %d missing, %d half-applied, %s%s\n", kill,
            round.playMs, round.holdLock ? " + lock held 3 s" : "", report.shown, report.missing,
            report.halfApplied, report.integrityOk ? "integrity ok" : "INTEGRITY FAILED",
            round.holdLock
                ? (", " + std::to_string(report.shownWhileLocked) + " shown and " +
                   std::to_string(report.startedWhileLocked) + " deals started while locked")
                      .c_str()
                : "");
        if (!report.detail.empty()) std::printf("  %s\n", report.detail.c_str());
        std::fflush(stdout);
        shown += report.shown;
        missing += report.missing;
        halfApplied += report.halfApplied;
        shownWhileLocked += report.shownWhileLocked + report.startedWhileLocked;
        if (!report.integrityOk) ++integrityFailures;
    }
    std::printf(
        "%d kills (%s, %d tables): %d settlements shown, %d missing, %d half-applied "
        "deals, %d integrity failures, %d shown or started while the lock was held\n",
        kills, postgres ? "PostgreSQL" : "SQLite", tables, shown, missing, halfApplied,
        integrityFailures, shownWhileLocked);
    return missing == 0 && halfApplied == 0 && integrityFailures == 0 && shownWhileLocked == 0 ? 0
                                                                                               : 1;
}
