// The command line the lobby passes, as Form_Load reads it, and the first pump ticks after.

#include <cstdint>
#include <string>

#include "fuzz_client.h"
#include "ui/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellora::fuzz;
    FuzzClient f;
    f->state.connection.LobbyTitle.clear();
    std::string line(reinterpret_cast<const char*>(data), size);
    f->RunEvent([&] { pellora::Form_Load(*f, line); });
    if (!f->Ended()) f.platform.Advance(*f, 300);
    return 0;
}
