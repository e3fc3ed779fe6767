#include "hand/show_card.h"

#include "table/client.h"

namespace pellora {

void ShowCard(Client&, int, int, int) {}

}  // namespace pellora
