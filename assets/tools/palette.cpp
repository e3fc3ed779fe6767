/*
 * Writes an image as an 8-bit indexed PNG. SaveCompact first counts every ARGB pixel value in a
 * hash. Images without an alpha channel get alpha 255, and every fully transparent pixel becomes
 * 0. If there are at most 256 distinct values, they become the palette as they are. Otherwise
 * MedianCut reduces them to at most 256 weighted box averages. Each distinct value is then mapped
 * once to its Nearest palette entry, and that index table fills the Indexed8 image.
 */
#include "palette.h"

#include <QHash>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pellora::art {
namespace {

// One distinct pixel value split into r, g, b, a, with the number of pixels that have it; the
// count weights both the split point and the averages.
struct Colour {
    std::array<int, 4> c;  // r, g, b, a
    std::int64_t count;
};

std::array<int, 4> Split(QRgb rgb) {
    return {qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(rgb)};
}

struct Box {
    std::vector<Colour> colours;

    // Returns the channel with the largest max−min spread and writes that spread to *range; ties
    // keep the lower channel because the comparison is strict.
    int WidestChannel(int* range) const {
        int best = 0;
        *range = -1;
        for (int ch = 0; ch < 4; ++ch) {
            int lo = 255, hi = 0;
            for (const auto& col : colours) {
                lo = std::min(lo, col.c[static_cast<std::size_t>(ch)]);
                hi = std::max(hi, col.c[static_cast<std::size_t>(ch)]);
            }
            if (hi - lo > *range) {
                *range = hi - lo;
                best = ch;
            }
        }
        return best;
    }

    std::int64_t Population() const {
        std::int64_t n = 0;
        for (const auto& col : colours) {
            n += col.count;
        }
        return n;
    }

    // Population-weighted mean per channel, rounded to nearest: red 100 ×3 and 200 ×1 gives
    // (300+200)/4 = 125.
    QRgb Average() const {
        std::array<double, 4> sum{};
        double n = 0;
        for (const auto& col : colours) {
            for (std::size_t ch = 0; ch < 4; ++ch) {
                sum[ch] += double(col.c[ch]) * double(col.count);
            }
            n += double(col.count);
        }
        auto ch = [&](std::size_t i) { return static_cast<int>(sum[i] / n + 0.5); };
        return qRgba(ch(0), ch(1), ch(2), ch(3));
    }
};

// Starts from one box holding every colour and splits one box per pass until there are `target`
// boxes or no box has two colours, so the palette can come out shorter than `target`.
std::vector<QRgb> MedianCut(std::vector<Colour> colours, std::size_t target) {
    std::vector<Box> boxes{Box{std::move(colours)}};
    while (boxes.size() < target) {
        // Split the box whose spread, weighted by how many pixels it covers, is largest.
        double bestScore = 0;
        std::size_t best = boxes.size();
        int bestChannel = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].colours.size() < 2) {
                continue;
            }
            int range = 0;
            const int ch = boxes[i].WidestChannel(&range);
            // Spread times the square root of the pixel count: range 100 over 400 pixels scores
            // 2000, range 50 over 10000 pixels scores 5000, so the crowded box splits first.
            const double score = double(range) * std::sqrt(double(boxes[i].Population()));
            if (score > bestScore) {
                bestScore = score;
                best = i;
                bestChannel = ch;
            }
        }
        // `best` stays at boxes.size() only when every box has a single colour, and then nothing
        // more can be split.
        if (best == boxes.size()) {
            break;
        }
        auto& cols = boxes[best].colours;
        const auto ch = static_cast<std::size_t>(bestChannel);
        std::sort(cols.begin(), cols.end(),
                  [ch](const Colour& a, const Colour& b) { return a.c[ch] < b.c[ch]; });
        // After sorting on the widest channel, the cut is the first index at which the lower part
        // holds at least half the pixels.
        const std::int64_t half = boxes[best].Population() / 2;
        std::int64_t seen = 0;
        std::size_t cut = 1;
        for (; cut < cols.size(); ++cut) {
            seen += cols[cut - 1].count;
            if (seen >= half) {
                break;
            }
        }
        // The clamp keeps both halves non-empty. With counts 1, 1, 10 (half 6), the loop runs off
        // the end with cut 3, and the clamp gives cut 2, so the upper box is {10}.
        cut = std::clamp<std::size_t>(cut, 1, cols.size() - 1);
        Box upper{std::vector<Colour>(cols.begin() + static_cast<std::ptrdiff_t>(cut), cols.end())};
        // The lower half is trimmed before push_back, because push_back may reallocate `boxes` and
        // leave `cols` dangling.
        cols.resize(cut);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const auto& b : boxes) {
        palette.push_back(b.Average());
    }
    return palette;
}

// Squared distance with alpha counted twice: an alpha gap of 10 costs 200 against 100 for red. The
// first palette entry wins ties.
int Nearest(const std::vector<QRgb>& palette, QRgb rgb) {
    const auto c = Split(rgb);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto p = Split(palette[i]);
        int d = 0;
        for (std::size_t ch = 0; ch < 4; ++ch) {
            const int diff = c[ch] - p[ch];
            d += diff * diff * (ch == 3 ? 2 : 1);
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace

bool SaveCompact(const QImage& image, const QString& path) {
    QImage src = image.convertToFormat(QImage::Format_ARGB32);
    // Decided from the source image, since the converted ARGB32 copy always has an alpha channel.
    const bool opaque = !image.hasAlphaChannel();
    QHash<QRgb, std::int64_t> histogram;
    for (int y = 0; y < src.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(src.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            QRgb px = line[x];
            if (opaque) {
                // Every pixel of an image without alpha counts as fully opaque, whatever its alpha
                // byte held.
                px |= 0xFF000000u;
            } else if (qAlpha(px) == 0) {
                px = 0;  // every invisible pixel is the same colour
            }
            // The normalised value is written back so that the later index lookup uses the same
            // key the histogram counted.
            line[x] = px;
            ++histogram[px];
        }
    }
    std::vector<Colour> colours;
    colours.reserve(static_cast<std::size_t>(histogram.size()));
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        colours.push_back({Split(it.key()), it.value()});
    }
    // QHash iteration order is unspecified; sorting by channels makes the palette order and the
    // median-cut input the same from run to run.
    std::sort(colours.begin(), colours.end(), [](const Colour& a, const Colour& b) {
        return a.c != b.c ? a.c < b.c : a.count < b.count;
    });
    std::vector<QRgb> palette;
    if (colours.size() <= 256) {
        for (const auto& col : colours) {
            palette.push_back(qRgba(col.c[0], col.c[1], col.c[2], col.c[3]));
        }
    } else {
        palette = MedianCut(std::move(colours), 256);
    }
    // Nearest runs once per distinct colour instead of once per pixel.
    QHash<QRgb, int> index;
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        index.insert(it.key(), Nearest(palette, it.key()));
    }
    QImage out(src.size(), QImage::Format_Indexed8);
    QVector<QRgb> table(palette.begin(), palette.end());
    out.setColorTable(table);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            // Always 0..255, because the palette never exceeds 256 entries.
            o[x] = static_cast<uchar>(index.value(in[x]));
        }
    }
    // Quality 0 asks the PNG writer for its strongest compression.
    return out.save(path, "PNG", 0);
}

}  // namespace pellora::art
