#include "transport/reconnect.h"

#include "client/client.h"

namespace pellora {

void LoadReconnectDialog(Client& c) {
    c.ui.frmReconnect.loaded = true;
}

}  // namespace pellora
