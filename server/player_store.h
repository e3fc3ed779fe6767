#pragma once
// Player accounts kept across restarts: one JSON file, replaced atomically on every save so a
// crash leaves either the old or the new file, never half of one.

#include <QString>
#include <map>
#include <string>

#include "protocol.h"

namespace pellora::server {

class PlayerStore {
  public:
    // An empty path keeps the accounts in memory only.
    explicit PlayerStore(QString path, std::uint64_t startGold);

    // Reads the file if it exists. False (with *error) when it exists but cannot be read.
    bool Load(QString* error);
    // Writes the file when something changed since the last save.
    bool SaveIfDirty(QString* error);

    // The account's record; a new account starts with the starting gold and its name as
    // nickname.
    PlayerRecord Get(const std::string& account);
    void Put(const PlayerRecord& player);
    bool Contains(const std::string& account) const { return players_.count(account) != 0; }

  private:
    QString path_;
    std::uint64_t startGold_;
    std::map<std::string, PlayerRecord> players_;
    bool dirty_ = false;
};

}  // namespace pellora::server
