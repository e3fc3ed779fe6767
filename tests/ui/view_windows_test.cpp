// The real view over a client on the fake platform, on Qt's offscreen platform: what the
// window system reports back (restores, drags) reaches the core once, and lists that grow keep
// the lines they show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

#include "deal/packets.h"
#include "deal/player_windows.h"
#include "qt/pictures/picture_store.h"
#include "qt/ui/dispatcher.h"
#include "qt/ui/view.h"
#include "support/client_fixture.h"
#include "ui/layout.h"

namespace pellora::ui::qt {
namespace {

using namespace testing_packets;

class ViewWindows : public ClientTest {
  protected:
    ViewWindows() {
        platform.socket.connected = true;
        S().seats[0].name = "me";
        platform.app.screenWidth = 1280;
        platform.app.screenHeight = 1024;
        client->RunEvent([&] {
            SizeWindow(*client);
            LayoutTable(*client);
            LayoutDetails(*client);
            Main().Show();
        });
        m_store = std::make_unique<PictureStore>();
        ViewHooks hooks;
        hooks.afterEvent = [this] { view->Refresh(); };
        hooks.resize = [this](Client& c) {
            ++restores;
            Form_Resize(c);
        };
        view = std::make_unique<View>(*client, *m_store, m_dispatcher, std::move(hooks));
        view->Refresh();
        Settle();
    }
    ~ViewWindows() override {
        view.reset();
        Settle();
    }

    // Lets the window system's own reports arrive, as an event loop would.
    static void Settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    QWidget& Window() { return *view->MainWindow(); }
    void Seat(std::uint8_t bit, const std::string& account) {
        Player pl;
        pl.seatBit = bit;
        pl.account = account;
        pl.nickname = account;
        pl.ownSeatBit = 1;
        Receive(PlayerInfoPacket(pl));
        view->Refresh();
        Settle();
    }

    int restores = 0;
    std::unique_ptr<View> view;

  private:
    std::unique_ptr<PictureStore> m_store;
    Dispatcher m_dispatcher;
};

TEST_F(ViewWindows, EveryRestoreRunsTheRestoreRoutineOnceAndRaisesTheWindow) {
    ASSERT_TRUE(Window().isVisible());
    EXPECT_EQ(restores, 1) << "the first showing is a restore";
    Seat(1, "me");
    Seat(2, "west");
    Seat(4, "north");

    // F1 on the table, through the window's own key handling.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&Window(), &f1);
    Settle();
    ASSERT_TRUE(Window().isMinimized());
    ASSERT_TRUE(S().turn.BossKeyRestore);

    // The table fills: the model restores the window, and the routine runs in the core.
    Seat(8, "east");
    EXPECT_FALSE(Window().isMinimized());
    EXPECT_EQ(restores, 1) << "the view does not run it a second time";
    EXPECT_FALSE(S().turn.BossKeyRestore);
    EXPECT_FALSE(S().turn.BossKeyHidden);
    EXPECT_EQ(S().clock.ClockReset, 10);
    EXPECT_EQ(QApplication::activeWindow(), &Window()) << "raised and given the focus";

    // The user minimises and restores: the routine runs once for the restore.
    Window().showMinimized();
    Settle();
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_EQ(restores, 1);
    Window().showNormal();
    Settle();
    EXPECT_EQ(Main().state, ui::WindowState::Normal);
    EXPECT_EQ(restores, 2);
}

TEST_F(ViewWindows, ADraggedSettlementWindowComesBackWhereTheUserLeftIt) {
    client->RunEvent([&] { ShowScore(*client); });
    view->Refresh();
    Settle();
    QWidget* score = view->FormWidget("Score");
    ASSERT_NE(score, nullptr);
    ASSERT_TRUE(score->isVisible());

    score->move(40, 50);  // the user drags it aside
    Settle();
    client->RunEvent([&] { Score_Image1_Click(*client, 0); });
    view->Refresh();
    Settle();
    ASSERT_FALSE(score->isVisible());
    client->RunEvent([&] { ShowScore(*client); });
    view->Refresh();
    Settle();
    ASSERT_TRUE(score->isVisible());
    EXPECT_EQ(score->pos(), QPoint(40, 50));
}

TEST_F(ViewWindows, TheChatHistoryAppendsNewLinesToThoseItShows) {
    ui::ListBox& history = client->ui.Talk.Text1;
    client->RunEvent([&] {
        for (const char* line : {"一", "二", "三"}) history.AddItem(line);
        client->ui.Talk.Show();
    });
    view->Refresh();
    QWidget* talk = view->FormWidget("Talk");
    ASSERT_NE(talk, nullptr);
    auto* list = talk->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    // A mark only the widget's own items carry: a list rebuilt from the model loses it.
    list->item(0)->setData(Qt::UserRole, 7);

    client->RunEvent([&] { history.AddItem("四"); });
    view->Refresh();
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 7) << "the shown lines stay";
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("四"));

    // Cleared and started again (the history's limit): the widget follows.
    client->RunEvent([&] {
        history.Clear();
        history.AddItem("五");
    });
    view->Refresh();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("五"));
    EXPECT_FALSE(list->item(0)->data(Qt::UserRole).isValid());
}

}  // namespace
}  // namespace pellora::ui::qt
