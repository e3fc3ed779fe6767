/*
 * Measures how long the user's play takes to come back. NotePlaySent records the tick and sets the
 * awaiting flag. NotePlayEcho, given each incoming packet, clears that flag on the first play
 * packet whose actor bits include the user's seat mask. It then stores the elapsed milliseconds
 * and shows them as a coloured light and a caption over the table. An echo with no prior
 * NotePlaySent is ignored, and each sent play is measured only once.
 */
#include "deal/round_trip.h"

#include <string>

#include "client/client.h"
#include "client/resources.h"
#include "deal/deal.h"
#include "pictures/design_pictures.h"

namespace pellora {
namespace {

using play_field::kActor;
// The indicator stands right of the table's top edge, opposite the multiplier.
constexpr double kLightLeft = 900;
constexpr double kLightTop = 126;
constexpr double kLightSize = 14;
constexpr std::uint32_t kCaptionColour = 0xF4E9C8;

int LightPicture(RoundTripLight light) {
    switch (light) {
        case RoundTripLight::Green:
            return DesignPictureId(DesignPicture::LightGreen);
        case RoundTripLight::Amber:
            return DesignPictureId(DesignPicture::LightAmber);
        case RoundTripLight::Red:
            break;
    }
    return DesignPictureId(DesignPicture::LightRed);
}

void ShowRoundTrip(Client& c, std::int64_t ms) {
    ui::MainForm& m = c.ui.main;
    const double sx = c.state.display.ScaleX;
    const double sy = c.state.display.ScaleY;
    // The position follows the display scale, while the 14-pixel size does not.
    m.imgRoundTrip.Move(kLightLeft * sx, kLightTop * sy, kLightSize, kLightSize);
    m.imgRoundTrip.stretch = true;
    LoadResourcePicture(c, LightPicture(LightForRoundTrip(ms)), m.imgRoundTrip);
    m.imgRoundTrip.visible = true;
    m.lblRoundTrip.Move(kLightLeft * sx + kLightSize + 4, kLightTop * sy - 2);
    m.lblRoundTrip.caption = std::to_string(ms) + " ms";
    m.lblRoundTrip.foreColor = kCaptionColour;
    m.lblRoundTrip.visible = true;
}

}  // namespace

RoundTripLight LightForRoundTrip(std::int64_t ms) {
    // Red is tested first so the higher threshold wins: 299 ms gives green, 300 gives amber and
    // 800 gives red.
    if (ms >= kRedFromMs) return RoundTripLight::Red;
    if (ms >= kAmberFromMs) return RoundTripLight::Amber;
    return RoundTripLight::Green;
}

void NotePlaySent(Client& c) {
    ConnectionState& k = c.state.connection;
    k.PlayAwaitingEcho = true;
    k.PlaySentTick = c.ports.clock->TickCount();
}

void NotePlayEcho(Client& c, const Packet& p) {
    ConnectionState& k = c.state.connection;
    if (!k.PlayAwaitingEcho || TypeOf(p) != static_cast<std::uint8_t>(PacketType::Play)) return;
    const std::uint8_t mine = c.state.seats[0].seatMask;
    // Only the actor byte's low four bits hold seats, and a seat mask of 0 never matches, so
    // nothing is measured.
    if (mine == 0 || (p[kActor] & 0x0F & mine) == 0) return;
    k.PlayAwaitingEcho = false;
    const std::uint64_t now = c.ports.clock->TickCount();
    // A tick below the sent tick gives 0 instead of a wrapped unsigned difference.
    k.RoundTripMs = now >= k.PlaySentTick ? static_cast<std::int64_t>(now - k.PlaySentTick) : 0;
    ShowRoundTrip(c, k.RoundTripMs);
}

}  // namespace pellora
