#pragma once
// A client on the fake platform for the fuzz targets, wired as the program wires it. A
// target that finds an impossible state stops the run with Check.

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "client/client.h"
#include "support/client_fixture.h"
#include "support/fake_platform.h"

namespace pellora::fuzz {

// The client and platform of the process: making a client costs far more than most inputs
// take to run, so one is made once and reset to its fresh state for every input. A client that
// ended is made again in the same storage: it is too large for the sanitizer's allocator to
// recycle, and fresh pages for every input cost more than the input.
struct SharedClient {
    fake::Platform platform;
    std::optional<Client> client;
    TableState pristineState;
    ui::Windows pristineWindows;

    void Reset() {
        platform.socket = fake::Socket{};
        platform.sound = fake::Sound{};
        platform.lobby.frames.clear();
        platform.lobby.present = true;
        platform.app = fake::App{};
        platform.shell.opened.clear();
        platform.log = fake::Log{};
        platform.settings = fake::Settings{};
        platform.files = fake::Files{};
        platform.clock.now = 1000;
        platform.events.onStep = nullptr;
        if (!client || client->Ended()) {
            client.reset();
            client.emplace(platform.ports());
            WireClient(*client);
            platform.events.SetClient(&*client);
            pristineState = client->state;
            pristineWindows = client->ui;
        } else {
            client->state = pristineState;
            client->ui = pristineWindows;
        }
        platform.socket.SetListener(&*client);
        client->state.connection.LobbyTitle = "Tarnholm";
        client->state.transport.StreamToRing = true;
        BuildPictureTables(client->state.pictures, 1.0);
    }
};

inline SharedClient& Shared() {
    static SharedClient shared;
    return shared;
}

// A fresh client for one input.
class FuzzClient {
  public:
    FuzzClient() : platform(Shared().platform) { Shared().Reset(); }
    Client& operator*() { return *Shared().client; }
    Client* operator->() { return &*Shared().client; }

    fake::Platform& platform;
};

inline void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace pellora::fuzz
