#include "hand/show_card.h"

#include "client/client.h"
#include "client/resources.h"
#include "rules/cards.h"
#include "transport/lobby_link.h"

namespace pellora {

void ShowCard(Client& c, int seat, int imageIndex, int code) {
    if (seat < 0 || seat >= kPositions) return;
    auto& images = c.ui.main.cardImage[static_cast<std::size_t>(seat)];
    if (imageIndex < 0 || static_cast<std::size_t>(imageIndex) >= images.size()) return;
    // Codes beyond the picture table are treated like codes of no card at all: the hand would
    // otherwise show a card the user does not hold.
    if (!rules::IsShowableCardCode(code)) {
        c.ui.main.state = ui::WindowState::Minimized;
        RestoreLobby(c);
        return;
    }
    const int picture = c.state.pictures.CardPictures[static_cast<std::size_t>(code)];
    LoadResourcePicture(c, picture, images[static_cast<std::size_t>(imageIndex)]);
}

}  // namespace pellora
