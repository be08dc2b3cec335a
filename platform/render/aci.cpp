/*
 * Looks up a colour index in a 256-entry table of packed 0xRRGGBB values, computed on the first
 * call and read by later ones.
 */
#include "render.h"

#include <array>

namespace brisk::render {

namespace {

// The colour index (ACI): 1-9 named colours, 10-249 twenty-four hues in 15
// degree steps, each at five brightnesses in full and half saturation, and
// 250-255 a grey ramp.
std::array<uint32_t, 256> make_palette() {
    std::array<uint32_t, 256> p{};
    auto rgb = [](int r, int g, int b) {
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    };
    p[0] = rgb(0, 0, 0);
    p[1] = rgb(255, 0, 0);
    p[2] = rgb(255, 255, 0);
    p[3] = rgb(0, 255, 0);
    p[4] = rgb(0, 255, 255);
    p[5] = rgb(0, 0, 255);
    p[6] = rgb(255, 0, 255);
    p[7] = rgb(255, 255, 255);
    p[8] = rgb(128, 128, 128);
    p[9] = rgb(192, 192, 192);
    const int value[5] = {255, 165, 127, 76, 38};
    for (int i = 10; i < 250; ++i) {
        int hue = (i - 10) / 10, k = (i - 10) % 10;
        double v = value[k / 2];
        double lo = k % 2 ? v / 2 : 0;
        double sector = hue * 15.0 / 60.0;
        // Follows one channel round the six sectors of the hue circle, from lo to v; the shifts 0,
        // 4 and 2 give red, green and blue. Index 30 has hue 2 and sector 0.5: red is clamped to
        // 255, green is halfway at 127 and blue is 0.
        auto channel = [&](double shift) {
            double x = sector + shift;
            while (x >= 6)
                x -= 6;
            double w = x < 3 ? x - 3 : 3 - x;
            w = (w < 0 ? -w : w) - 1;
            w = w < 0 ? 0 : (w > 1 ? 1 : w);
            return int(lo + (v - lo) * w);
        };
        p[size_t(i)] = rgb(channel(0), channel(4), channel(2));
    }
    const int grey[6] = {51, 91, 132, 173, 214, 255};
    for (int i = 0; i < 6; ++i)
        p[size_t(250 + i)] = rgb(grey[i], grey[i], grey[i]);
    return p;
}

} // namespace

uint32_t aci_rgb(int index) {
    static const std::array<uint32_t, 256> palette = make_palette();
    // The sign is dropped, so -3 gives the same green as 3.
    if (index < 0) index = -index;
    if (index < 1 || index > 255) return 0xFFFFFF;
    return palette[size_t(index)];
}

} // namespace brisk::render
