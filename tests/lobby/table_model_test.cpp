// The live table list: what the endpoint says of a table is checked before it is shown, the
// model keeps one row per table in order, and --list prints the documented line.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "table_model.h"

namespace pellora::lobby {
namespace {

// Parses text into an object. Text that is not a JSON object comes back as an empty object, which
// ParseTable then refuses like any other table without a number.
QJsonObject Json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Table 7 as the endpoint sends it. Seat 0 is a player, seat 2 is held by a bot (bots[2] is true),
// and seats 1 and 3 are empty.
constexpr const char* kTable7 =
    R"({"table":7,"server":"10.0.0.2:4600","seats":["alice",null,"机器人2",null],)"
    R"("bots":[false,false,true,false],"watchers":3,"playing":true})";

// SeatFree holds only for a null seat, while SeatOpen also holds for a seat held by a bot.
TEST(ParseTable, ReadsATableAndPrintsItBackInTheDocumentedOrder) {
    const auto t = ParseTable(Json(kTable7));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->table, 7);
    EXPECT_EQ(t->seats[0], QStringLiteral("alice"));
    EXPECT_TRUE(t->SeatFree(1));
    EXPECT_FALSE(t->SeatFree(2));
    EXPECT_TRUE(t->SeatOpen(2)) << "a bot's seat can be taken";
    EXPECT_FALSE(t->SeatOpen(0));
    // ListLine must give back the input byte for byte, so both its key order and the unescaped
    // non-ASCII name are fixed.
    EXPECT_EQ(ListLine(*t).toStdString(),
              R"({"table":7,"server":"10.0.0.2:4600","seats":["alice",null,"机器人2",null],)"
              R"("bots":[false,false,true,false],"watchers":3,"playing":true})");
}

TEST(ParseTable, RefusesWhatAHostileServerMightSend) {
    const char* bad[] = {
        R"({"server":"h:1","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":0,"server":"h:1","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":2147483648,"server":"h:1","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1.5,"server":"h:1","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":"1","server":"h:1","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":[null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":[null,null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":[1,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":["",null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":["a\u0000b",null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":["a\u202eb",null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":[null,null,null,null],"bots":[0,false,false,false],"watchers":0,"playing":false})",
        R"({"table":1,"server":"h:1","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":-1,"playing":false})",
        R"({"table":1,"server":"h:1","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":"no"})",
        R"({"table":1,"server":"","seats":[null,null,null,null],"bots":[false,false,false,false],"watchers":0,"playing":false})",
    };
    for (const char* text : bad) {
        // The failing text is printed so that the case is named.
        EXPECT_FALSE(ParseTable(Json(text))) << text;
    }
}

// Builds a minimal table with only the number, the server and seat 0 set. Two calls with equal
// arguments describe the same table, and the unchanged-update check below relies on that.
TableInfo Table(int number, QString seat0 = {}) {
    TableInfo t;
    t.table = number;
    t.server = QStringLiteral("h:1");
    t.seats[0] = std::move(seat0);
    return t;
}

TEST(TableModel, KeepsOneRowPerTableInOrderAsChangesArrive) {
    TableModel model;
    // Table 2 comes twice. The rows are sorted by table number (2, 5, 9), and the later entry for
    // 2 replaces the earlier one rather than adding a row.
    model.Reset({Table(5), Table(2), Table(9), Table(2, QStringLiteral("late"))});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.tables()[0].table, 2);
    EXPECT_EQ(model.tables()[0].seats[0], QStringLiteral("late")) << "the last word counts";

    // dataChanged reports the top-left index of the changed range, so only its row is recorded.
    std::vector<int> changedRows;
    int inserted = 0;
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& from, const QModelIndex&) { changedRows.push_back(from.row()); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    // With rows 2, 5 and 9, table 5 is row 1, so a changed seat redraws that row in place and
    // inserts nothing.
    model.Update(Table(5, QStringLiteral("bob")));
    EXPECT_EQ(changedRows, std::vector<int>{1});
    // Sending the same table again must emit no dataChanged at all.
    model.Update(Table(5, QStringLiteral("bob")));
    EXPECT_EQ(changedRows.size(), 1u) << "nothing changed, nothing redrawn";
    // Two unknown tables each insert one row at their sorted place, giving 1, 2, 5, 7, 9.
    model.Update(Table(7));
    model.Update(Table(1));
    EXPECT_EQ(inserted, 2);
    std::vector<int> order;
    for (const TableInfo& t : model.tables()) order.push_back(t.table);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 5, 7, 9}));

    // After the inserts, table 5 sits at row 2, and kFirstSeat is the column of seat 0.
    const QModelIndex bobSeat = model.index(2, TableModel::kFirstSeat);
    EXPECT_EQ(bobSeat.data().toString(), QStringLiteral("bob"));
    EXPECT_FALSE(bobSeat.data(TableModel::kFreeSeatRole).toBool());
    // kFirstSeat + 3 is seat 3, which is still empty. Every seat cell also answers kTableRole with
    // its table number.
    const QModelIndex free = model.index(2, TableModel::kFirstSeat + 3);
    EXPECT_TRUE(free.data(TableModel::kFreeSeatRole).toBool());
    EXPECT_EQ(free.data(TableModel::kTableRole).toInt(), 5);
    // kFreeSeatRole is false on a column that is not a seat.
    EXPECT_FALSE(model.index(2, TableModel::kState).data(TableModel::kFreeSeatRole).toBool());
    // Find returns a pointer into the model, or nullptr for a table it does not list.
    EXPECT_EQ(model.Find(7)->table, 7);
    EXPECT_EQ(model.Find(6), nullptr);
}

}  // namespace
}  // namespace pellora::lobby
