#pragma once
// Carries the tables' changes from their thread to the lobby endpoint's: each change becomes a
// small snapshot, posted to the endpoint's event loop, so a table never waits for a lobby.

#include "game/table.h"

namespace pellora::server {

class LobbyEndpoint;

class TableFeed : public TableObserver {
  public:
    explicit TableFeed(LobbyEndpoint* endpoint) : m_endpoint(endpoint) {}
    void TableChanged(const Table& table) override;

  private:
    LobbyEndpoint* m_endpoint;
};

}  // namespace pellora::server
