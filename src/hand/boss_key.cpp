#include "hand/boss_key.h"

#include "table/client.h"

namespace pellora {

void BossKey(Client&) {}

}  // namespace pellora
