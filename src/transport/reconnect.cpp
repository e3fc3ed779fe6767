#include "transport/reconnect.h"

#include "table/client.h"

namespace pellora {

void LoadReconnectDialog(Client& c) { c.ui.frmReconnect.loaded = true; }

}  // namespace pellora
