#include "deal/statistics.h"

#include "table/client.h"

namespace pellora {

// The file is written once the settings-file access exists; until then settlements are only
// shown, not kept.
void WriteStatistics(Client&, int) {}

}  // namespace pellora
