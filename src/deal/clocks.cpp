#include "deal/clocks.h"

#include "table/client.h"

namespace pellora {

// The clocks count down on the table once deals are played; until then a step only ticks the
// seconds so the pump's schedule can be observed.
void TurnClockStep(Client& c) { c.state.clock.ClockSeconds -= 1; }

void ReadyClockStep(Client& c) { c.state.clock.ClockSeconds -= 1; }

}  // namespace pellora
