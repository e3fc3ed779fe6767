/*
 * Turns a table's state into a TableView copy on the table's thread and queues that copy to the
 * endpoint's thread, so the endpoint never reads the Table itself.
 */
#include "lobby/table_feed.h"

#include <QMetaObject>

#include "lobby/lobby_endpoint.h"

namespace pellora::server {

void TableFeed::TableChanged(const Table& table) {
    TableView view;
    view.table = table.Id();
    // Four seats; empty seats keep the view's default name and bot flag.
    for (int seat = 0; seat < 4; ++seat) {
        const auto i = static_cast<std::size_t>(seat);
        const SeatKind kind = table.Kind(seat);
        if (kind == SeatKind::Empty) continue;
        view.seats[i] = QString::fromStdString(table.SeatName(seat));
        view.bots[i] = kind == SeatKind::Bot;
    }
    view.watchers = table.WatcherCount();
    view.playing = table.InDeal();
    LobbyEndpoint* endpoint = m_endpoint;
    QMetaObject::invokeMethod(
        endpoint, [endpoint, view] { endpoint->TableUpdated(view); }, Qt::QueuedConnection);
}

}  // namespace pellora::server
