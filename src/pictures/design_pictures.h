#pragma once
// Pictures of the window design: they never change with the game state, so no picture
// table points at them; the window asks for them by these ids. They live in the same
// resource set as the numbered pictures, in a range of their own.

#include <array>
#include <string_view>

namespace pellora {

enum class DesignPicture : int {
    TableBlueLarge = 1000,   // 1024 x 768, the large table (blue)
    TableGreenLarge = 1001,  // 1024 x 768, the large table (green)
    TableBlueSmall = 1002,   // 800 x 600, the small table (blue)
    TableGreenSmall = 1003,  // 800 x 600, the small table (green)
    TopStrip = 1004,         // 1024 x 96, behind the opponents' avatars (imgDinglan)
    BottomStrip = 1005,      // 1024 x 117, behind the user's panel (imgDilan)
    FrameSkin = 1006,        // 46 x 220: 8-pixel borders, 20-pixel title strip
    Clock = 1007,            // 81 x 38, the turn clock (Time_Img); digits go on its right
    Multiplier = 1008,       // 100 x 40, behind the multiplier number (imgBeishu)
    WildFrameLarge = 1009,   // 92 x 122, drawn over a wild card (imgZvkuang)
    WildFrameSmall = 1010,   // 72 x 95, the same for the small cards
    CloseNormal = 1011,      // 27 x 19 title-bar close button
    CloseHighlighted = 1012,
    ClosePressed = 1013,
    MinimiseNormal = 1014,  // 27 x 19 title-bar minimise button
    MinimiseHighlighted = 1015,
    MinimisePressed = 1016,
    LocationStrip = 1017,   // 394 x 39, behind the quick-phrase buttons (imgLocation)
    AppIcon = 1018,         // 64 x 64
    LightGreen = 1019,      // 14 x 14, the round-trip light: quick
    LightAmber = 1020,      // slow
    LightRed = 1021,        // very slow
    FocusRingLarge = 1022,  // 100 x 130, around the large card the keyboard stands on
    FocusRingSmall = 1023,  // 80 x 103, the same for the small cards
    Bird = 1024,            // 82 x 80, the corner picture that opens the platform's site
    SeatShuffle = 1025,     // 120 x 80, the seat-change animation (ImgShuffle)
};

struct DesignPictureInfo {
    DesignPicture picture;
    std::string_view name;
    int width;
    int height;
};

inline constexpr std::array<DesignPictureInfo, 26> kDesignPictures{{
    {DesignPicture::TableBlueLarge, "table-blue-large", 1024, 768},
    {DesignPicture::TableGreenLarge, "table-green-large", 1024, 768},
    {DesignPicture::TableBlueSmall, "table-blue-small", 800, 600},
    {DesignPicture::TableGreenSmall, "table-green-small", 800, 600},
    {DesignPicture::TopStrip, "top-strip", 1024, 96},
    {DesignPicture::BottomStrip, "bottom-strip", 1024, 117},
    {DesignPicture::FrameSkin, "frame-skin", 46, 220},
    {DesignPicture::Clock, "clock", 81, 38},
    {DesignPicture::Multiplier, "multiplier", 100, 40},
    {DesignPicture::WildFrameLarge, "wild-frame-large", 92, 122},
    {DesignPicture::WildFrameSmall, "wild-frame-small", 72, 95},
    {DesignPicture::CloseNormal, "close-normal", 27, 19},
    {DesignPicture::CloseHighlighted, "close-highlighted", 27, 19},
    {DesignPicture::ClosePressed, "close-pressed", 27, 19},
    {DesignPicture::MinimiseNormal, "minimise-normal", 27, 19},
    {DesignPicture::MinimiseHighlighted, "minimise-highlighted", 27, 19},
    {DesignPicture::MinimisePressed, "minimise-pressed", 27, 19},
    {DesignPicture::LocationStrip, "location-strip", 394, 39},
    {DesignPicture::AppIcon, "app-icon", 64, 64},
    {DesignPicture::LightGreen, "light-green", 14, 14},
    {DesignPicture::LightAmber, "light-amber", 14, 14},
    {DesignPicture::LightRed, "light-red", 14, 14},
    {DesignPicture::FocusRingLarge, "focus-ring-large", 100, 130},
    {DesignPicture::FocusRingSmall, "focus-ring-small", 80, 103},
    {DesignPicture::Bird, "bird", 82, 80},
    {DesignPicture::SeatShuffle, "seat-shuffle", 120, 80},
}};

inline constexpr int DesignPictureId(DesignPicture picture) {
    return static_cast<int>(picture);
}

}  // namespace pellora
