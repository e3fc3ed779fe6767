/*
 * Runs three secondary windows: Score, Hero and Information. ShowScore and ShowHero load their
 * window only on first use, which marks it loaded and centres it over the main window, and then
 * show it. In Hero, a click on the deal-number list or on any result list copies that list's
 * selection and scroll position into all the other lists. A double click reads that deal's section
 * of the statistics file into the Score window and shows it.
 */
#include "deal/player_windows.h"

#include "client/client.h"
#include "deal/statistics.h"

namespace pellora {
namespace {

constexpr int kLeftButton = 1;
constexpr double kInformationFontSize = 12;

bool IsGrade(int k) {
    return k >= 0 && k < kPositions;
}

void TakeRow(ui::ListBox& list, const ui::ListBox& from) {
    // A selection past the end of this list becomes -1, meaning no selection. For example, row 7
    // copied into a list of 5 lines. The scroll position is copied without a check.
    list.listIndex = from.listIndex < static_cast<int>(list.lines.size()) ? from.listIndex : -1;
    list.topIndex = from.topIndex;
}

void OpenSelectedDeal(Client& c, const ui::ListBox& list) {
    // List rows count from 0 but deal sections count from 1, so row 0 reads section 1. With no
    // selection (-1) this passes 0, which ReadStatistics ignores.
    ReadStatistics(c, list.listIndex + 1);
    ShowScore(c);
}

}  // namespace

void Score_Form_Load(Client& c) {
    c.ui.Score.loaded = true;
    c.ui.Score.CentreOver(c.ui.main);
}

void ShowScore(Client& c) {
    // Once loaded the window keeps its place: one the user dragged aside stays there.
    if (!c.ui.Score.loaded) Score_Form_Load(c);
    c.ui.Score.Show();
}

void Score_Form_MouseDown(Client& c, int button) {
    if (button == kLeftButton) ++c.ui.Score.systemMoves;
}

void Score_Image1_Click(Client& c, int) {
    c.ui.Score.Hide();
}

void Hero_Form_Load(Client& c) {
    ui::HeroForm& hero = c.ui.Hero;
    hero.loaded = true;
    hero.state = ui::WindowState::Normal;
    hero.CentreOver(c.ui.main);
    // The latest deals are what the user opens the window for.
    for (ui::ListBox& grade : hero.Grade) {
        // For example, 5 lines set the top index to 4.
        if (!grade.lines.empty()) grade.topIndex = static_cast<int>(grade.lines.size()) - 1;
    }
}

void ShowHero(Client& c) {
    if (!c.ui.Hero.loaded) Hero_Form_Load(c);
    c.ui.Hero.Show();
}

void Hero_Image1_Click(Client& c, int) {
    c.ui.Hero.Hide();
}

void Num_Click(Client& c) {
    ui::HeroForm& hero = c.ui.Hero;
    for (ui::ListBox& grade : hero.Grade) TakeRow(grade, hero.Num);
}

void Grade_Click(Client& c, int k) {
    if (!IsGrade(k)) return;
    ui::HeroForm& hero = c.ui.Hero;
    const ui::ListBox& from = hero.Grade[static_cast<std::size_t>(k)];
    TakeRow(hero.Num, from);
    for (int other = 0; other < kPositions; ++other) {
        if (other != k) TakeRow(hero.Grade[static_cast<std::size_t>(other)], from);
    }
}

void Num_DblClick(Client& c) {
    OpenSelectedDeal(c, c.ui.Hero.Num);
}

void Grade_DblClick(Client& c, int k) {
    if (!IsGrade(k)) return;
    OpenSelectedDeal(c, c.ui.Hero.Grade[static_cast<std::size_t>(k)]);
}

void Information_Form_Load(Client& c) {
    ui::InformationForm& info = c.ui.Information;
    info.loaded = true;
    for (ui::Label& value : info.Inf) {
        // No size: the label fits its caption.
        value.width = 0;
        value.height = 0;
        value.fontSize = kInformationFontSize;
    }
}

}  // namespace pellora
