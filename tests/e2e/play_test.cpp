// A whole deal against the server's bots, played in the real window with real X input: the
// test clicks the ready button, cards of its hand and the operation buttons at the places the
// client's test dump gives them (plus the window's place on the screen), lets the clock play
// some turns, and checks the settlement window against the figures the server logged. Then
// the records: the statistics file, the record button, the standings, the settings window and
// the player pop-up. Both layouts, large and small. Screenshots of the table mid-deal, of the
// settlement and of the record windows are kept in the build tree.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointF>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "audio/ini_file.h"
#include "dump_controls.h"
#include "e2e_support.h"
#include "settlement.h"

namespace {

using namespace pellora::e2e;

struct HandCard {
    DumpControl image;
    bool raised = false;
};

// The own hand's card images, left to right; played own cards stand far above the hand.
std::vector<HandCard> Hand(const QString& dump) {
    const double handTop = DumpValue(dump, QStringLiteral("handTop")).toDouble();
    std::vector<HandCard> hand;
    for (const DumpControl& c : Controls(dump, QStringLiteral("MainForm"))) {
        if (c.name != QStringLiteral("cardImage0") || c.top < handTop - 0.3 * c.height) continue;
        hand.push_back({c, c.top < handTop - 0.5});
    }
    std::sort(hand.begin(), hand.end(),
              [](const HandCard& a, const HandCard& b) { return a.image.left < b.image.left; });
    return hand;
}

int RaisedCount(const QString& dump) {
    int n = 0;
    for (const HandCard& card : Hand(dump)) n += card.raised ? 1 : 0;
    return n;
}

struct Screen {
    int width;
    int height;
};

void PrintTo(const Screen& s, std::ostream* out) {
    *out << s.width << "x" << s.height;
}

class PlayEndToEnd : public TableTest, public ::testing::WithParamInterface<Screen> {
  protected:
    void StartTable() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is needed to play";
        // Quick bots and a short turn clock, so the clock's own plays come quickly too.
        TableTest::StartTable(GetParam().width, GetParam().height,
                              {"--bot-wait-ms", "0", "--bot-play-ms", "150", "--turn-seconds",
                               TurnSeconds(), "--seed", "11"});
    }

    // Short, so the clock's own plays come quickly; longer where the programs run slower.
    static QString TurnSeconds() {
        return QString::number(static_cast<int>(std::lround(3 * TimeScale())));
    }

    void ClickAt(QPointF screen, int button = 1) {
        const int x = static_cast<int>(screen.x());
        const int y = static_cast<int>(screen.y());
        // The same place twice within the double-click interval would be a double click.
        if (m_lastClickAt.isValid() && std::abs(x - m_lastClick.x()) < 8 &&
            std::abs(y - m_lastClick.y()) < 8) {
            WaitFor([&] { return m_lastClickAt.elapsed() > kNoDoubleClickMs; },
                    kNoDoubleClickMs + 1000);
        }
        m_lastClick = QPoint(x, y);
        m_lastClickAt.start();
        if (qEnvironmentVariableIsSet("PELLORA_E2E_VERBOSE")) {
            std::fprintf(stderr, "click %d at %d,%d\n", button, x, y);
        }
        XDoTool({"mousemove", QString::number(x), QString::number(y), "sleep", "0.03", "click",
                 QString::number(button)});
    }

    // Clicks a control of the table where the user sees it; false when it is not on show.
    bool ClickTable(const QString& name, int index, int button = 1) {
        const QString dump = Dump();
        const std::vector<DumpControl> all = Controls(dump, QStringLiteral("MainForm"));
        const std::optional<DumpControl> c = Find(all, name, index);
        if (!c) return false;
        const std::optional<QPointF> p = UncoveredPoint(all, *c);
        if (!p) return false;
        double l = 0, t = 0, w = 0, h = 0;
        ParseRect(DumpValue(dump, QStringLiteral("pic1")), &l, &t, &w, &h);
        ClickAt(m_window + QPointF(l, t) + *p, button);
        return true;
    }

    // Clicks a control of a secondary window, which stands where the model placed it.
    bool ClickForm(const QString& form, const QString& name, int index) {
        const QString dump = Dump();
        const DumpForm f = Form(dump, form);
        const std::vector<DumpControl> all = Controls(dump, form);
        const std::optional<DumpControl> c = Find(all, name, index);
        if (!f.visible || !c) return false;
        const std::optional<QPointF> p = UncoveredPoint(all, *c);
        if (!p) return false;
        ClickAt(QPointF(f.left, f.top) + *p);
        return true;
    }

    // Pictures of the small layout carry "-small" in their names.
    void Screenshot(QString name) {
        if (GetParam().width < 1024) name.insert(name.lastIndexOf(QLatin1Char('.')), "-small");
        TableTest::Screenshot(name);
    }

    // The own turn is open: the play button is on show and a play would be sent.
    bool TurnOpen(const QString& dump) const {
        return DumpValue(dump, QStringLiteral("turnPending")) == QStringLiteral("1") &&
               DumpValue(dump, QStringLiteral("playEnabled")) == QStringLiteral("1") &&
               Find(Controls(dump, QStringLiteral("MainForm")), QStringLiteral("Operation"), 0);
    }

    // After a play or pass: the turn has closed, or a window asks something of the user.
    bool WaitTurnSettled() {
        return WaitFor(
            [&] {
                const QString d = Dump();
                return !TurnOpen(d) || Form(d, QStringLiteral("frmSelect")).visible ||
                       Form(d, QStringLiteral("ChuPai")).visible;
            },
            Scaled(3000));
    }

    // The user's steps within a turn race the turn clock, which a loaded machine can let run
    // out between two clicks; once the clock has played the turn the steps stop quietly.

    // Clicks a table control during the own turn; false when the turn has ended.
    bool ClickInTurn(const QString& name, int index) {
        if (!TurnOpen(Dump())) return false;
        if (ClickTable(name, index)) return true;
        if (TurnOpen(Dump())) {
            Fail(QStringLiteral("%1 %2 is not on show during the turn\n").arg(name).arg(index) +
                 Dump());
        }
        return false;
    }

    // Waits for `done` while the own turn stays open; false when the turn ended first.
    bool AwaitInTurn(const std::function<bool(const QString&)>& done, const char* what) {
        bool met = false;
        const bool settled = WaitFor(
            [&] {
                const QString d = Dump();
                met = done(d);
                return met || !TurnOpen(d);
            },
            Scaled(3000));
        if (!settled) Fail(QString::fromUtf8(what) + QLatin1Char('\n') + Dump());
        return settled && met;
    }

    // Presses play with what is raised; counts the play when the hand shrank.
    void PressPlay() {
        const int before = DumpValue(Dump(), QStringLiteral("handCount")).toInt();
        if (!ClickInTurn(QStringLiteral("Operation"), 0)) return;
        ASSERT_TRUE(WaitTurnSettled()) << Dump().toStdString();
        if (DumpValue(Dump(), QStringLiteral("handCount")).toInt() < before) ++m_clickedPlays;
    }

    // Plays the lowest card of the hand by clicking it and the play button.
    void LeadByClicking() {
        const std::vector<HandCard> hand = Hand(Dump());
        ASSERT_FALSE(hand.empty());
        const DumpControl lowest = hand.back().image;
        if (!ClickInTurn(lowest.name, lowest.index)) return;
        if (!AwaitInTurn([](const QString& d) { return RaisedCount(d) == 1; },
                         "the clicked card rises")) {
            return;
        }
        PressPlay();
    }

    // The first time, the user tries the lowest card alone; the client refuses it with the
    // rule notice unless it happens to beat the table. False when the turn is over.
    bool TryLowestCard() {
        m_triedLowest = true;
        const std::vector<HandCard> hand = Hand(Dump());
        if (hand.empty()) return false;
        const DumpControl lowest = hand.back().image;
        if (!ClickInTurn(lowest.name, lowest.index)) return false;
        if (!AwaitInTurn([](const QString& d) { return RaisedCount(d) == 1; },
                         "the clicked card rises")) {
            return false;
        }
        PressPlay();
        if (!TurnOpen(Dump())) return false;
        if (!AnswerWindows()) {
            Fail(QStringLiteral("the rule notice refuses the card\n") + Dump());
            return false;
        }
        if (HasFatalFailure() || !ClickInTurn(lowest.name, lowest.index)) return false;
        return AwaitInTurn([](const QString& d) { return RaisedCount(d) == 0; },
                           "the refused card lowers");
    }

    // Follows with the hinted cards, picked by hand: the hint raises them, the user lowers
    // each and raises it again, then presses play. Nothing raised means the hint passed.
    void FollowByClicking() {
        if (!m_triedLowest && !TryLowestCard()) return;
        if (!ClickInTurn(QStringLiteral("Operation"), 1)) return;
        if (!AwaitInTurn([](const QString& d) { return RaisedCount(d) > 0; },
                         "the hint raises cards or passes")) {
            return;
        }
        std::vector<HandCard> raised;
        for (const HandCard& card : Hand(Dump())) {
            if (card.raised) raised.push_back(card);
        }
        for (bool raise : {false, true}) {
            for (const HandCard& card : raised) {
                if (!ClickInTurn(card.image.name, card.image.index)) return;
                const bool moved = AwaitInTurn(
                    [&](const QString& d) {
                        for (const HandCard& now : Hand(d)) {
                            if (now.image.index == card.image.index) return now.raised == raise;
                        }
                        return false;
                    },
                    raise ? "the card rises" : "the card lowers");
                if (!moved) return;
            }
        }
        PressPlay();
    }

    // The hint and the play button.
    void FollowByHint() {
        if (!ClickInTurn(QStringLiteral("Operation"), 1)) return;
        if (!AwaitInTurn([](const QString& d) { return RaisedCount(d) > 0; },
                         "the hint raises cards or passes")) {
            return;
        }
        PressPlay();
    }

    // One own turn. Every third turn the clock plays, never two in a row: the client gives
    // up on a user who lets it run out too often.
    void PlayTurn(int turn) {
        const QString dump = Dump();
        const bool lead = DumpValue(dump, QStringLiteral("mustLead")) == QStringLiteral("1");
        switch (turn % 3) {
            case 0:
                lead ? LeadByClicking() : FollowByClicking();
                break;
            case 1:
                lead ? LeadByClicking() : FollowByHint();
                break;
            default:
                ASSERT_TRUE(WaitFor([&] { return !TurnOpen(Dump()); }, Scaled(8000)))
                    << "the clock plays the turn";
                ++m_clockTurns;
                break;
        }
    }

    // A window that asks the user: the choice of readings gets its first entry, the rule
    // notice is dismissed. True when there was one.
    bool AnswerWindows() {
        const QString dump = Dump();
        if (Form(dump, QStringLiteral("frmSelect")).visible) {
            if (m_choices++ == 0) Screenshot(QStringLiteral("play-choice.png"));
            for (const DumpControl& c : Controls(dump, QStringLiteral("frmSelect"))) {
                if (c.name == QStringLiteral("lbSelect")) {
                    Answer(QStringLiteral("frmSelect"), c.name, c.index);
                    break;
                }
            }
            return true;
        }
        if (Form(dump, QStringLiteral("ChuPai")).visible) {
            if (m_notices++ == 0) Screenshot(QStringLiteral("play-notice.png"));
            Answer(QStringLiteral("ChuPai"), QStringLiteral("Label1"), -1);
            return true;
        }
        return false;
    }

    // Clicks a control of a window that asks the user once the window is on the screen, and
    // waits until the window has gone. The turn clock may close the window first.
    void Answer(const QString& form, const QString& name, int index) {
        ASSERT_TRUE(WaitFor(
            [&] {
                const DumpForm f = Form(Dump(), form);
                return !f.visible || OnScreen(f);
            },
            Scaled(3000)))
            << form.toStdString() << " comes on the screen";
        if (!Form(Dump(), form).visible) return;
        ASSERT_TRUE(ClickForm(form, name, index) || !Form(Dump(), form).visible)
            << name.toStdString() << " of " << form.toStdString() << " is not on show";
        ASSERT_TRUE(WaitFor([&] { return !Form(Dump(), form).visible; }, Scaled(3000)))
            << form.toStdString() << " closes when answered";
    }

    // A window of the client of the model's size is viewable on the screen. (Not every
    // window's model gives its place: the settlement window's says 0,0.)
    bool OnScreen(const DumpForm& f) {
        static const QRegularExpression geometry(QStringLiteral(R"(Geometry: (\d+)x(\d+))"));
        const QStringList ids =
            XDoTool({"search", "--onlyvisible", "--pid", QString::number(ClientPid())})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            const QRegularExpressionMatch m = geometry.match(XDoTool({"getwindowgeometry", id}));
            if (!m.hasMatch()) continue;
            const double w = m.captured(1).toDouble();
            const double h = m.captured(2).toDouble();
            if (std::abs(w - f.width) <= 1 && std::abs(h - f.height) <= 1) return true;
        }
        return false;
    }

    // A helper's failure that ends the test: the play loop stops on it.
    static void Fail(const QString& what) { FAIL() << what.toStdString(); }

    // Moves the pointer onto a table control, as a user resting on it.
    bool PointAtTable(const QString& name, int index) {
        const QString dump = Dump();
        const std::vector<DumpControl> all = Controls(dump, QStringLiteral("MainForm"));
        const std::optional<DumpControl> c = Find(all, name, index);
        if (!c) return false;
        double l = 0, t = 0, w = 0, h = 0;
        ParseRect(DumpValue(dump, QStringLiteral("pic1")), &l, &t, &w, &h);
        const QPointF p =
            m_window + QPointF(l + c->left + c->width / 2, t + c->top + c->height / 2);
        // Two steps: the first lands beside it, the second on it, so the window sees a move.
        XDoTool({"mousemove", QString::number(static_cast<int>(p.x()) - 3),
                 QString::number(static_cast<int>(p.y())), "sleep", "0.05", "mousemove",
                 QString::number(static_cast<int>(p.x())),
                 QString::number(static_cast<int>(p.y()))});
        return true;
    }

    // The first row of a secondary window's list box, double-clicked.
    bool DoubleClickFirstRow(const QString& form, const QString& list, int index) {
        const QString dump = Dump();
        const DumpForm f = Form(dump, form);
        const std::optional<DumpControl> place = ListPlace(dump, form, list, index);
        if (!f.visible || !place) return false;
        const QPointF p = QPointF(f.left + place->left + 12, f.top + place->top + 7);
        XDoTool({"mousemove", QString::number(static_cast<int>(p.x())),
                 QString::number(static_cast<int>(p.y())), "sleep", "0.05", "click", "--repeat",
                 "2", "--delay", "80", "1"});
        return true;
    }

    bool FormShows(const QString& form, bool visible) {
        return WaitFor([&] { return Form(Dump(), form).visible == visible; }, Scaled(3000));
    }

    // A secondary window shown in the model and on the screen, for a screenshot.
    bool FormOnScreen(const QString& form) {
        return WaitFor(
            [&] {
                const DumpForm f = Form(Dump(), form);
                return f.visible && OnScreen(f);
            },
            Scaled(3000));
    }

    static QStringList Trimmed(QStringList lines) {
        for (QString& line : lines) line = line.trimmed();
        return lines;
    }

    // The settlement window's eight lists, without the blanks a stored line loses.
    static std::vector<QStringList> ScoreLists(const QString& dump) {
        std::vector<QStringList> lists;
        for (int i = 0; i < 8; ++i) {
            lists.push_back(Trimmed(ListLines(dump, QStringLiteral("Score"), "State", i)));
        }
        return lists;
    }

    // After the first settlement: the statistics file, the record button, the standings and
    // the settings window, with the real windows and real input.
    void CheckRecords() {
        const QString dump = Dump();
        const std::vector<QStringList> shown = ScoreLists(dump);
        const QString path = DumpValue(dump, QStringLiteral("statisticsFile"));
        ASSERT_FALSE(path.isEmpty());
        pellora::classIniFile ini;
        ini.INIFileName = path.toStdString();
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const std::string count = "count( " + std::to_string(i) + " )";
            EXPECT_EQ(ini.GetIniKey("juNum:1", count),
                      std::to_string(shown[static_cast<std::size_t>(i)].size()));
            for (int j = 0; j < shown[static_cast<std::size_t>(i)].size(); ++j) {
                EXPECT_EQ(QString::fromStdString(
                              ini.GetIniKey("juNum:1", count + "( " + std::to_string(j) + " )")),
                          shown[static_cast<std::size_t>(i)][j]);
            }
        }
        EXPECT_EQ(ini.GetIniKey("juNum:2", "count( 0 )"), "");

        // Closed, the breakdown comes back from the record button.
        ASSERT_TRUE(ClickForm(QStringLiteral("Score"), QStringLiteral("Image1"), 1));
        ASSERT_TRUE(FormShows(QStringLiteral("Score"), false));
        ASSERT_TRUE(ClickTable(QStringLiteral("AnNiu"), 5));
        ASSERT_TRUE(FormShows(QStringLiteral("Score"), true));
        EXPECT_EQ(ScoreLists(Dump()), shown);

        // And from a double-click on the deal's row of the standings.
        ASSERT_TRUE(ClickForm(QStringLiteral("Score"), QStringLiteral("Image1"), 0));
        ASSERT_TRUE(FormShows(QStringLiteral("Score"), false));
        ASSERT_TRUE(ClickTable(QStringLiteral("AnNiu"), 6));
        ASSERT_TRUE(FormOnScreen(QStringLiteral("Hero")));
        Screenshot(QStringLiteral("records-standings.png"));
        ASSERT_TRUE(DoubleClickFirstRow(QStringLiteral("Hero"), QStringLiteral("Num"), -1));
        ASSERT_TRUE(FormOnScreen(QStringLiteral("Score"))) << Dump().toStdString();
        EXPECT_EQ(ScoreLists(Dump()), shown);
        EXPECT_TRUE(
            Dump().contains(QRegularExpression(QStringLiteral("\\nselected Hero Grade 3=0\\n"))))
            << "the other lists follow the row";
        Screenshot(QStringLiteral("records-settlement-again.png"));
        ASSERT_TRUE(ClickForm(QStringLiteral("Score"), QStringLiteral("Image1"), 0));
        ASSERT_TRUE(ClickForm(QStringLiteral("Hero"), QStringLiteral("Image1"), 1));
        ASSERT_TRUE(FormShows(QStringLiteral("Hero"), false));

        // The settings window switches the table to green in the large layout.
        ASSERT_TRUE(ClickTable(QStringLiteral("AnNiu"), 3));
        ASSERT_TRUE(FormOnScreen(QStringLiteral("VosSet")));
        const QString blue = DumpValue(Dump(), QStringLiteral("pic1Picture"));
        ASSERT_TRUE(ClickForm(QStringLiteral("VosSet"), QStringLiteral("Command2"), 3));
        const bool large = GetParam().width >= 1024;
        const QString expected = large ? QStringLiteral("1001") : blue;
        EXPECT_TRUE(
            WaitFor([&] { return DumpValue(Dump(), QStringLiteral("pic1Picture")) == expected; },
                    Scaled(3000)))
            << "the table colour";
        Screenshot(QStringLiteral("records-settings.png"));
        ASSERT_TRUE(ClickForm(QStringLiteral("VosSet"), QStringLiteral("Command1"), 0));
        ASSERT_TRUE(FormShows(QStringLiteral("VosSet"), false));

        // Resting on an opponent's avatar shows the player's facts.
        ASSERT_TRUE(PointAtTable(QStringLiteral("Tou"), 2));
        ASSERT_TRUE(FormOnScreen(QStringLiteral("Information")));
        EXPECT_TRUE(Dump().contains(QStringLiteral("control Information Inf 0 ")));
        Screenshot(QStringLiteral("records-information.png"));
    }

    QPointF m_window;
    // Beyond the toolkit's double-click interval (400 ms unless the X settings say otherwise).
    static constexpr int kNoDoubleClickMs = 600;
    QPoint m_lastClick{-100, -100};
    QElapsedTimer m_lastClickAt;
    bool m_triedLowest = false;
    int m_clickedPlays = 0;
    int m_clockTurns = 0;
    int m_choices = 0;
    int m_notices = 0;
};

TEST_P(PlayEndToEnd, PlaysADealWithMouseAndClockUntilTheSettlementMatchesTheServer) {
    ASSERT_NO_FATAL_FAILURE(StartTable());
    if (IsSkipped()) return;
    ASSERT_TRUE(WaitFor([&] { return DumpSays(QStringLiteral("verified"), "1"); }, Scaled(30000)))
        << Dump().toStdString();
    {
        const QString dump = Dump();
        const std::vector<DumpControl> table = Controls(dump, QStringLiteral("MainForm"));
        EXPECT_FALSE(Find(table, QStringLiteral("Operation"), 0)) << "no play button before a deal";
        EXPECT_FALSE(Find(table, QStringLiteral("imgBeishu"), -1)) << "no multiplier either";
    }
    std::optional<QPointF> window;
    ASSERT_TRUE(WaitFor([&] { return (window = MainWindowPosition()).has_value(); }, Scaled(10000)))
        << "the main window is on the screen";
    m_window = *window;
    if (qEnvironmentVariableIsSet("PELLORA_E2E_VERBOSE")) {
        std::fprintf(stderr, "window at %g,%g\n", m_window.x(), m_window.y());
    }

    // A user presses ready once the other players show at the table.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<DumpControl> table = Controls(Dump(), QStringLiteral("MainForm"));
            for (int pos = 1; pos < 4; ++pos) {
                const auto name = Find(table, QStringLiteral("Nid"), pos);
                if (!name || name->text.isEmpty()) return false;
            }
            return true;
        },
        Scaled(15000)))
        << "the bots take their seats" << Dump().toStdString();
    // The ready button answers once the table has seated the user; until then a user clicks
    // again.
    const int readyBefore = DumpValue(Dump(), QStringLiteral("sent16")).toInt();
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!ClickTable(QStringLiteral("AnNiu"), 2)) return false;
            return WaitFor(
                [&] { return DumpValue(Dump(), QStringLiteral("sent16")).toInt() > readyBefore; },
                Scaled(1000));
        },
        Scaled(15000)))
        << "the ready request goes out";
    ASSERT_TRUE(WaitFor([&] { return DumpValue(Dump(), QStringLiteral("handCount")).toInt() > 0; },
                        Scaled(20000)))
        << "a deal starts once the user is ready" << Dump().toStdString();

    if (qEnvironmentVariableIsSet("PELLORA_E2E_VERBOSE")) {
        std::fprintf(stderr, "at the deal:\n%s\n", Dump().toUtf8().constData());
    }
    int ownTurns = 0;
    const bool settled = WaitFor(
        [&] {
            if (HasFatalFailure()) return true;
            if (Form(Dump(), QStringLiteral("Score")).visible) return true;
            if (AnswerWindows()) return false;
            if (!TurnOpen(Dump())) return false;
            PlayTurn(ownTurns++);
            if (ownTurns == 2 || ownTurns == 7) {
                Screenshot(QStringLiteral("play-mid-%1.png").arg(ownTurns));
            }
            return false;
        },
        Scaled(70000));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(settled) << "the deal ends within the time; own turns " << ownTurns
                         << Dump().toStdString();
    EXPECT_TRUE(
        WaitFor([&] { return OnScreen(Form(Dump(), QStringLiteral("Score"))); }, Scaled(3000)))
        << "the settlement window is on the screen";
    Screenshot(QStringLiteral("play-settlement.png"));
    if (qEnvironmentVariableIsSet("PELLORA_E2E_VERBOSE")) {
        std::fprintf(stderr,
                     "own turns %d, clicked plays %d, clock turns %d, choices %d, notices %d\n",
                     ownTurns, m_clickedPlays, m_clockTurns, m_choices, m_notices);
    }
    EXPECT_GE(m_clickedPlays, 1) << "cards clicked and played by the play button";
    EXPECT_GE(m_clockTurns, 1) << "the clock played a turn";

    ASSERT_TRUE(WaitFor([&] { return ServerResults(ServerLog()).size() == 4; }, Scaled(5000)))
        << ServerLog().toStdString();
    ExpectSettlementAsLogged(Dump(), ServerResults(ServerLog()));

    // Keys reach the table: Esc opens the exit dialog and closes it again. Without a window
    // manager the X server sends keys to the window under the pointer: the bare table.
    const QPointF bare = m_window + QPointF(100, 600);
    XDoTool({"mousemove", QString::number(static_cast<int>(bare.x())),
             QString::number(static_cast<int>(bare.y()))});
    for (bool open : {true, false}) {
        XDoTool({"key", "Escape"});
        ASSERT_TRUE(WaitFor([&] { return Form(Dump(), QStringLiteral("frmExit")).visible == open; },
                            Scaled(3000)))
            << (open ? "Esc opens the exit dialog" : "Esc closes it");
    }
    CheckRecords();
}

INSTANTIATE_TEST_SUITE_P(Layouts, PlayEndToEnd,
                         ::testing::Values(Screen{1280, 1024}, Screen{800, 600}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return info.param.width >= 1024 ? "Large" : "Small";
                         });

}  // namespace
