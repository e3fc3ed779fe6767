/*
 * Checks table entries sent by the lobby endpoint, prints them for the list output, and serves
 * them to a view as a seven-column Qt table model. ParseTable accepts an entry only with every
 * member present and checked by IsWholeNumber and IsName. Reset and Update keep the vector sorted
 * by table number with no duplicates, which lets Update and Find use binary search. data maps each
 * column and role to cell text, tooltips, colours and the two custom roles.
 */
#include "table_model.h"

#include <QBrush>
#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace pellora::lobby {

namespace {

// Longer than any account or bot name; a longer one is not a name.
constexpr int kLongestName = 32;
// Largest watcher count accepted from the server.
constexpr qint64 kMostWatchers = 1000000;

// Non-empty, at most `longest` characters, and free of control, format, line-separator and
// paragraph-separator characters; ordinary spaces are allowed.
bool IsName(const QString& name, qsizetype longest = kLongestName) {
    if (name.isEmpty() || name.size() > longest) return false;
    return std::none_of(name.begin(), name.end(), [](QChar ch) {
        const QChar::Category c = ch.category();
        return c == QChar::Other_Control || c == QChar::Other_Format ||
               c == QChar::Separator_Line || c == QChar::Separator_Paragraph;
    });
}

}  // namespace

bool IsWholeNumber(const QJsonValue& v, qint64 min, qint64 max) {
    // Only a JSON number passes. The range is checked first so the cast to qint64 stays defined,
    // and the round trip then rejects fractions: 2.5 casts to 2, which differs, while 3.0 passes.
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return d >= static_cast<double>(min) && d <= static_cast<double>(max) &&
           d == static_cast<double>(static_cast<qint64>(d));
}

std::optional<TableInfo> ParseTable(const QJsonObject& json) {
    TableInfo t;
    const QJsonValue table = json.value(QLatin1String("table"));
    const QJsonValue server = json.value(QLatin1String("server"));
    const QJsonValue seats = json.value(QLatin1String("seats"));
    const QJsonValue bots = json.value(QLatin1String("bots"));
    const QJsonValue watchers = json.value(QLatin1String("watchers"));
    const QJsonValue playing = json.value(QLatin1String("playing"));
    // Every member is required, and a wrong type rejects the whole entry.
    if (!IsWholeNumber(table, 1, 0x7FFFFFFF) || !server.isString() || !seats.isArray() ||
        !bots.isArray() || !IsWholeNumber(watchers, 0, kMostWatchers) || !playing.isBool()) {
        return std::nullopt;
    }
    t.table = table.toInt();
    t.server = server.toString();
    // The server text is checked as a name of up to 300 characters.
    if (!IsName(t.server, 300)) return std::nullopt;
    const QJsonArray seatArray = seats.toArray();
    const QJsonArray botArray = bots.toArray();
    // Exactly four seats and four bot flags. A seat is a name or null, and null leaves it empty,
    // meaning free; an empty string fails IsName and rejects the entry.
    if (seatArray.size() != 4 || botArray.size() != 4) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        const auto s = static_cast<std::size_t>(i);
        if (seatArray[i].isString()) {
            t.seats[s] = seatArray[i].toString();
            if (!IsName(t.seats[s])) return std::nullopt;
        } else if (!seatArray[i].isNull()) {
            return std::nullopt;
        }
        if (!botArray[i].isBool()) return std::nullopt;
        t.bots[s] = botArray[i].toBool();
    }
    t.watchers = watchers.toInt();
    t.playing = playing.toBool();
    return t;
}

QByteArray ListLine(const TableInfo& t) {
    QJsonArray seats;
    QJsonArray bots;
    for (std::size_t i = 0; i < 4; ++i) {
        seats.append(t.seats[i].isEmpty() ? QJsonValue() : QJsonValue(t.seats[i]));
        bots.append(t.bots[i]);
    }
    // QJsonObject orders members by name; scripts and people read them in this order.
    const QByteArray server = QJsonDocument(QJsonArray{t.server}).toJson(QJsonDocument::Compact);
    return "{\"table\":" + QByteArray::number(t.table) +
           ",\"server\":" + server.mid(1, server.size() - 2) +
           ",\"seats\":" + QJsonDocument(seats).toJson(QJsonDocument::Compact) +
           ",\"bots\":" + QJsonDocument(bots).toJson(QJsonDocument::Compact) +
           ",\"watchers\":" + QByteArray::number(t.watchers) +
           ",\"playing\":" + (t.playing ? "true" : "false") + "}";
}

void TableModel::Reset(std::vector<TableInfo> tables) {
    // A stable sort keeps arrival order among equal numbers, so the loop below keeps the last one:
    // [5a, 2, 5b] becomes [2, 5b].
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TableInfo& a, const TableInfo& b) { return a.table < b.table; });
    // A table listed twice keeps its last word.
    std::vector<TableInfo> unique;
    for (TableInfo& t : tables) {
        if (!unique.empty() && unique.back().table == t.table) {
            unique.back() = std::move(t);
        } else {
            unique.push_back(std::move(t));
        }
    }
    beginResetModel();
    m_tables = std::move(unique);
    endResetModel();
}

void TableModel::Update(const TableInfo& table) {
    // Binary search, which relies on m_tables being sorted.
    const auto it =
        std::lower_bound(m_tables.begin(), m_tables.end(), table.table,
                         [](const TableInfo& t, int number) { return t.table < number; });
    const int row = static_cast<int>(it - m_tables.begin());
    if (it != m_tables.end() && it->table == table.table) {
        // An identical entry emits nothing; a changed one refreshes its whole row.
        if (*it == table) return;
        *it = table;
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
        return;
    }
    // Inserting at the lower bound keeps the rows in order.
    beginInsertRows({}, row, row);
    m_tables.insert(it, table);
    endInsertRows();
}

// Null when the table is not listed. The pointer is valid only until the next Reset or Update.
const TableInfo* TableModel::Find(int table) const {
    const auto it =
        std::lower_bound(m_tables.begin(), m_tables.end(), table,
                         [](const TableInfo& t, int number) { return t.table < number; });
    return it != m_tables.end() && it->table == table ? &*it : nullptr;
}

int TableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_tables.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const TableInfo& t = m_tables[static_cast<std::size_t>(index.row())];
    // -1 for the table, watcher and state columns.
    const int seat = SeatOfColumn(index.column());
    if (role == kTableRole) return t.table;
    // True for a free seat or one held by a bot; false for any non-seat column.
    if (role == kFreeSeatRole) return seat >= 0 && t.SeatOpen(seat);
    if (role == Qt::DisplayRole) {
        if (index.column() == kTable) return QStringLiteral("第%1桌").arg(t.table);
        if (seat >= 0) {
            if (t.SeatFree(seat)) return QStringLiteral("空位");
            return t.seats[static_cast<std::size_t>(seat)];
        }
        if (index.column() == kWatchers) return t.watchers;
        if (index.column() == kState)
            return t.playing ? QStringLiteral("对局中") : QStringLiteral("等待中");
    }
    if (role == Qt::ToolTipRole) {
        if (seat >= 0 && t.SeatFree(seat)) return QStringLiteral("双击入座");
        if (seat >= 0 && t.bots[static_cast<std::size_t>(seat)])
            return QStringLiteral("机器人（双击可替下它入座）");
        if (index.column() == kTable) return t.server;
    }
    if (role == Qt::ForegroundRole && seat >= 0) {
        if (t.SeatFree(seat)) return QBrush(QColor(0x2e, 0x7d, 0x32));
        if (t.bots[static_cast<std::size_t>(seat)]) return QBrush(QColor(0x75, 0x75, 0x75));
    }
    if (role == Qt::TextAlignmentRole && index.column() != kTable) return int(Qt::AlignCenter);
    return {};
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kTable:
            return QStringLiteral("桌子");
        case kWatchers:
            return QStringLiteral("观众");
        case kState:
            return QStringLiteral("状态");
        default:
            // Seat columns are numbered from 1 for people: column 1 gives "1号座".
            if (SeatOfColumn(section) >= 0)
                return QStringLiteral("%1号座").arg(SeatOfColumn(section) + 1);
            return {};
    }
}

}  // namespace pellora::lobby
