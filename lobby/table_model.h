#pragma once
// The live table list: what the lobby endpoint says of each table, checked as it arrives,
// and the model the window's table view shows.

#include <QAbstractTableModel>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace pellora::lobby {

struct TableInfo {
    int table = 0;
    QString server;                // "host:port" of the table server
    std::array<QString, 4> seats;  // empty: free
    std::array<bool, 4> bots{};
    int watchers = 0;
    bool playing = false;

    bool SeatFree(int seat) const { return seats[static_cast<std::size_t>(seat)].isEmpty(); }
    // A player may take a seat nobody holds or one a bot keeps warm.
    bool SeatOpen(int seat) const { return SeatFree(seat) || bots[static_cast<std::size_t>(seat)]; }
    bool operator==(const TableInfo&) const = default;
};

// A JSON number that is a whole number within [min, max]: the endpoint's numbers index tables
// and seats.
bool IsWholeNumber(const QJsonValue& v, qint64 min, qint64 max);

// A table of the endpoint's messages; nullopt when a member is missing, of the wrong type or
// out of range, so a faulty or hostile server cannot put nonsense on the screen.
std::optional<TableInfo> ParseTable(const QJsonObject& json);

// One line of `pellora-lobby --list`: the table as a JSON object with its members in a fixed
// order, for scripts to read.
QByteArray ListLine(const TableInfo& table);

class TableModel : public QAbstractTableModel {
  public:
    enum Column { kTable = 0, kFirstSeat = 1, kWatchers = 5, kState = 6, kColumns = 7 };
    // The seat a cell stands for, 0-3, or -1 for the other columns.
    static int SeatOfColumn(int column) {
        return column >= kFirstSeat && column < kFirstSeat + 4 ? column - kFirstSeat : -1;
    }
    // True for a cell of a seat a player may take.
    static constexpr int kFreeSeatRole = Qt::UserRole + 1;
    static constexpr int kTableRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    // The whole list, as sent once after sign-in.
    void Reset(std::vector<TableInfo> tables);
    // One table changed (or appeared); rows stay ordered by table number.
    void Update(const TableInfo& table);
    void Clear() { Reset({}); }

    const std::vector<TableInfo>& tables() const { return m_tables; }
    const TableInfo* Find(int table) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<TableInfo> m_tables;  // ordered by table number, no two alike
};

}  // namespace pellora::lobby
