#include "deal/statistics.h"

#include "client/client.h"

namespace pellora {

// The file is written once the settings-file access exists; until then settlements are only
// shown, not kept.
void WriteStatistics(Client&, int) {}

}  // namespace pellora
