#pragma once
// The seat and player messages: who sits, who is ready, who leaves, and the table closing.

#include "transport/packet.h"

namespace pellora {

class Client;

void OnTableNotice(Client& c, const Packet& p);       // type 16
void OnPlayerInfo(Client& c, const Packet& p);        // type 20
void OnPlayerLeft(Client& c, const Packet& p);        // type 21
void OnTableClosedText(Client& c, const Packet& p);   // type 22
void OnReadyState(Client& c, const Packet& p);        // type 23
void TableClosed(Client& c);

}  // namespace pellora
