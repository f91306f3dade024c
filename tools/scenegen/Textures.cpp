/*
 * Computes texture pixels on the CPU from an integer hash of lattice coordinates, so the same
 * arguments give the same image. The hash feeds 2D noise that repeats at the tile edge, used for
 * surfaces, and 3D noise that does not repeat, used for sky clouds. Stone, brick and hammered
 * surfaces first fill a height field and only then derive normals, because a normal needs the
 * heights of neighbouring pixels. Colours stay in floating point until they are clamped and
 * rounded to bytes. The functions share no mutable state, so they can be called in whatever order.
 */
#include "Textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

// Mixes one coordinate at a time and scrambles between them, so (1, 2) and (2, 1) give unrelated
// values. Negative coordinates are fine: the casts and the multiplications are unsigned and wrap
// by definition.
uint32_t hash(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h = (h ^ (h >> 13)) * 0x297A2D39u;
    h ^= static_cast<uint32_t>(z) * 0x27D4EB2Fu;
    h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
    return h ^ (h >> 16);
}

// Keeps the low 24 bits and divides by their maximum, so both 0.0 and 1.0 can occur. Scaling the
// result to an array index would need a guard for 1.0.
double unitHash(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    return (hash(x, y, z, seed) & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}

// Has zero slope at t = 0 and t = 1, which hides the lattice lines in interpolated noise. For t =
// 0.25 it gives 0.0625 * 2.5 = 0.15625.
double smooth(double t) { return t * t * (3 - 2 * t); }
// The edges a and b must differ, since their difference is the divisor.
double smoothstep(double a, double b, double x) { return smooth(std::clamp((x - a) / (b - a), 0.0, 1.0)); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Plain % keeps the sign of v in C++. With period 12, -1 % 12 is -1, then -1 + 12 = 11, so -1
// lands on the last cell. The period must be positive.
int wrap(int v, int period) { return ((v % period) + period) % period; }

// Value noise on a lattice that repeats every `period` cells, so textures tile.
double tileNoise(double x, double y, int period, uint32_t seed)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = smooth(x - x0), fy = smooth(y - y0);
    // Wrapping the lattice index makes the tile close: with period 16, cell 15 interpolates
    // towards index 16, which wraps to 0, the value at the left edge.
    auto at = [&](int i, int j) { return unitHash(wrap(i, period), wrap(j, period), 0, seed); };
    return lerp(lerp(at(x0, y0), at(x0 + 1, y0), fx), lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx), fy);
}

// u, v in texture units [0, 1); result roughly in [0, 1].
double tileFbm(double u, double v, int baseCells, int octaves, uint32_t seed)
{
    double sum = 0, amplitude = 0.5, norm = 0;
    int cells = baseCells;
    for (int o = 0; o < octaves; ++o) {
        // The cell count serves as both frequency and period, so each octave fits the tile a whole
        // number of times. Starting from 16 cells, four octaves use 16, 32, 64 and 128. The seed
        // offset gives each octave its own lattice values.
        sum += amplitude * tileNoise(u * cells, v * cells, cells, seed + static_cast<uint32_t>(o));
        norm += amplitude;
        amplitude *= 0.5;
        cells *= 2;
    }
    // Four octaves weigh 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375; dividing by that sum restores the
    // full range. At least one octave is needed, or this is 0 / 0.
    return sum / norm;
}

// Trilinear value noise without wrapping, so unlike tileNoise it does not repeat at a tile border.
double noise3(Vec3d p, uint32_t seed)
{
    const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y)),
              z0 = static_cast<int>(std::floor(p.z));
    const double fx = smooth(p.x - x0), fy = smooth(p.y - y0), fz = smooth(p.z - z0);
    // c[j][k] holds the four lattice edges parallel to x, already interpolated along x; the return
    // blends them along y, then z.
    double c[2][2];
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
            c[j][k] = lerp(unitHash(x0, y0 + j, z0 + k, seed), unitHash(x0 + 1, y0 + j, z0 + k, seed), fx);
    return lerp(lerp(c[0][0], c[1][0], fy), lerp(c[0][1], c[1][1], fy), fz);
}

double fbm3(Vec3d p, int octaves, uint32_t seed)
{
    double sum = 0, amplitude = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * noise3(p, seed + static_cast<uint32_t>(o));
        norm += amplitude;
        amplitude *= 0.5;
        // A factor slightly off 2 keeps the octaves' lattices from lining up. With exactly 2, each
        // lattice point would fall on a lattice point of the next octave.
        p = p * 2.03;
    }
    return sum / norm;
}

// The clamp comes before the cast, so overbright colours saturate: without it 1.2 would become 306
// and wrap to 50.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// The pixels start at zero. Casting width first makes the whole product use size_t instead of 32
// bits.
Image8 makeImage(uint32_t width, uint32_t height, uint32_t channels)
{
    Image8 image{width, height, channels, {}};
    image.pixels.resize(static_cast<size_t>(width) * height * channels);
    return image;
}

// Central differences on a tiling height field; strength scales the slopes.
Vec3d heightNormal(const std::vector<double>& height, uint32_t size, uint32_t x, uint32_t y, double strength)
{
    // Neighbours outside the image come from the opposite edge, so normals match across the seam.
    auto h = [&](int i, int j) {
        return height[static_cast<size_t>(wrap(j, static_cast<int>(size))) * size +
                      static_cast<size_t>(wrap(i, static_cast<int>(size)))];
    };
    // The casts to int come before the - 1, because an unsigned 0 - 1 would become a huge number.
    // Neighbours two pixels apart with heights 0 and 2 give a slope of 1 at strength 1, and so a
    // normal leaning left by 45 degrees.
    const double dx =
        (h(static_cast<int>(x) + 1, static_cast<int>(y)) - h(static_cast<int>(x) - 1, static_cast<int>(y))) * 0.5 *
        strength;
    const double dRow =
        (h(static_cast<int>(x), static_cast<int>(y) + 1) - h(static_cast<int>(x), static_cast<int>(y) - 1)) * 0.5 *
        strength;
    // Green points up the image, the direction of decreasing rows.
    return normalize(Vec3d{-dx, dRow, 1.0});
}

// Expects size * size heights in row order. Components go from [-1, 1] to bytes, so flat ground
// becomes (128, 128, 255).
Image8 normalMapFromHeight(const std::vector<double>& height, uint32_t size, double strength)
{
    Image8 image = makeImage(size, size, 3);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const Vec3d n = heightNormal(height, size, x, y, strength);
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * size + x) * 3];
            p[0] = toByte(n.x * 0.5 + 0.5);
            p[1] = toByte(n.y * 0.5 + 0.5);
            p[2] = toByte(n.z * 0.5 + 0.5);
        }
    }
    return image;
}

// Shared layout of a brick or slab pattern: which cell a pixel is in and how far it is
// from the joint, in pixels.
struct Cell {
    int column, row;
    double edgeDistance;
};

// For the pattern to tile, cellW and cellH must divide size, and a running bond also needs an even
// number of rows.
Cell cellAt(uint32_t x, uint32_t y, uint32_t cellW, uint32_t cellH, bool runningBond, uint32_t size)
{
    const int row = static_cast<int>(y / cellH);
    const uint32_t shift = runningBond && (row % 2) ? cellW / 2 : 0;
    // Wrapping keeps a brick cut by the right edge whole. With size 1024, cellW 256 and an odd
    // row, x = 900 gives (900 + 128) % 1024 = 4 and x = 0 gives 128, both in column 0, so both
    // halves get the same tint.
    const uint32_t xs = (x + shift) % size;
    const int column = static_cast<int>(xs / cellW);
    const double lx = static_cast<double>(xs % cellW), ly = static_cast<double>(y % cellH);
    // Measured from the pixel centre, so the first and last pixels of a cell are both 0.5 from its
    // border.
    const double edge = std::min({lx + 0.5, cellW - lx - 0.5, ly + 0.5, cellH - ly - 0.5});
    return {column, row, edge};
}

SurfaceMaps makeJointedMaps(uint32_t size, uint32_t cellW, uint32_t cellH, bool runningBond, double joint, Vec3d stone,
                            Vec3d mortar, double colourVariation, double stoneRoughness, uint32_t seed)
{
    SurfaceMaps maps{makeImage(size, size, 3), {}, makeImage(size, size, 3), makeImage(size, size, 1)};
    std::vector<double> height(static_cast<size_t>(size) * size);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const double u = static_cast<double>(x) / size, v = static_cast<double>(y) / size;
            const Cell cell = cellAt(x, y, cellW, cellH, runningBond, size);
            // One value per cell, constant across the stone. The third hash coordinate, 1 or 2,
            // separates hue from shade and both from tileNoise, which uses 0.
            const double tileHue = unitHash(cell.column, cell.row, 1, seed) - 0.5;
            const double tileShade = unitHash(cell.column, cell.row, 2, seed) - 0.5;
            // The seeds are ten apart because tileFbm uses one consecutive seed per octave; grain
            // and blotch thus never share a lattice.
            const double grain = tileFbm(u, v, 16, 4, seed + 10);
            const double blotch = tileFbm(u, v, 4, 3, seed + 20);
            // Colour changes from mortar to stone over 5 pixels while the height rises over 14,
            // giving a crisp outline with a rounded edge. With joint = 8 the colour settles at 13
            // and the bevel at 22.
            const double inStone = smoothstep(joint, joint + 5.0, cell.edgeDistance);
            const double bevel = smoothstep(joint, joint + 14.0, cell.edgeDistance);
            height[static_cast<size_t>(y) * size + x] = bevel * 2.5 + grain * 1.5 + blotch * 1.0;

            const double shade = 1.0 + colourVariation * tileShade + 0.25 * (grain - 0.5) + 0.2 * (blotch - 0.5);
            // Hue pushes red and blue in opposite directions and leaves green alone, so stones
            // turn warmer or cooler.
            const Vec3d stoneColour{stone.x * shade * (1 + 0.3 * colourVariation * tileHue), stone.y * shade,
                                    stone.z * shade * (1 - 0.3 * colourVariation * tileHue)};
            const Vec3d mortarColour = mortar * (0.9 + 0.2 * grain);
            const Vec3d colour = mortarColour + (stoneColour - mortarColour) * inStone;
            uint8_t* base = &maps.baseColor.pixels[(static_cast<size_t>(y) * size + x) * 3];
            base[0] = toByte(colour.x);
            base[1] = toByte(colour.y);
            base[2] = toByte(colour.z);

            uint8_t* mr = &maps.metallicRoughness.pixels[(static_cast<size_t>(y) * size + x) * 3];
            mr[0] = 255;
            // Joints are rough at 0.95. A stone roughness of 0.6 varies with the blotches between
            // 0.475 and 0.725.
            mr[1] = toByte(lerp(0.95, stoneRoughness + 0.25 * (blotch - 0.5), inStone));
            mr[2] = 0;

            // Darkening begins 2 pixels inside the joint and fades out 10 pixels into the stone.
            // Grain lowers the result by up to 0.1, for a range of 0.35 to 1.
            maps.occlusion.pixels[static_cast<size_t>(y) * size + x] =
                toByte(0.45 + 0.55 * smoothstep(joint - 2.0, joint + 10.0, cell.edgeDistance) - 0.1 * (1 - grain));
        }
    }
    // Must follow the loop, since the last pixels are also neighbours of the first ones.
    maps.normal = normalMapFromHeight(height, size, 1.2);
    return maps;
}

} // namespace

SurfaceMaps makePavingMaps(uint32_t size)
{
    // Gives 4 by 4 slabs. At size 1024 the joint is 8 pixels on each side of a cell border, so the
    // groove is 16 wide.
    const uint32_t cell = size / 4;
    return makeJointedMaps(size, cell, cell, false, size / 128.0, {0.50, 0.47, 0.42}, {0.24, 0.23, 0.21}, 0.25, 0.6,
                           11);
}

SurfaceMaps makeBrickMaps(uint32_t size)
{
    // Eight rows, an even count, let the half-brick offset continue across the top and bottom
    // seam.
    return makeJointedMaps(size, size / 4, size / 8, true, size / 160.0, {0.58, 0.30, 0.22}, {0.72, 0.70, 0.66}, 0.35,
                           0.8, 23);
}

Image16 makeHammeredNormalMap(uint32_t size)
{
    // Dimples on a jittered grid: each a smooth bowl, the deepest one winning.
    const int cells = 12;
    const double cellSize = static_cast<double>(size) / cells;
    std::vector<double> height(static_cast<size_t>(size) * size, 0.0);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const double gx = x / cellSize, gy = y / cellSize;
            double depth = 0;
            // The 3 by 3 search is enough: a centre stays at least 0.2 inside its cell, so one two
            // cells away is at least 1.2 from the pixel, beyond the largest radius of 0.7.
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    const int cx = static_cast<int>(std::floor(gx)) + i, cy = static_cast<int>(std::floor(gy)) + j;
                    // The hash uses the wrapped cell but the position keeps the unwrapped one, so
                    // a dimple crossing the border appears on both sides.
                    const double jx = cx + 0.2 + 0.6 * unitHash(wrap(cx, cells), wrap(cy, cells), 0, 77);
                    const double jy = cy + 0.2 + 0.6 * unitHash(wrap(cx, cells), wrap(cy, cells), 1, 77);
                    const double r = 0.45 + 0.25 * unitHash(wrap(cx, cells), wrap(cy, cells), 2, 77);
                    const double d = std::hypot(gx - jx, gy - jy) / r;
                    // Depth is 1 at the centre and reaches the rim with zero slope, leaving no
                    // crease there; d = 0.5 gives 0.75 * 0.75 = 0.5625.
                    if (d < 1) depth = std::max(depth, (1 - d * d) * (1 - d * d));
                }
            }
            // Scaling depth by the cell size keeps the slopes the same at each resolution. At size
            // 1024 the deepest point is 85.33 * 0.18, about 15.4 pixels.
            height[static_cast<size_t>(y) * size + x] = -depth * cellSize * 0.18;
        }
    }
    Image16 image{size, size, 3, std::vector<uint16_t>(static_cast<size_t>(size) * size * 3)};
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const Vec3d n = heightNormal(height, size, x, y, 1.0);
            uint16_t* p = &image.pixels[(static_cast<size_t>(y) * size + x) * 3];
            p[0] = static_cast<uint16_t>(std::lround((n.x * 0.5 + 0.5) * 65535.0));
            p[1] = static_cast<uint16_t>(std::lround((n.y * 0.5 + 0.5) * 65535.0));
            p[2] = static_cast<uint16_t>(std::lround((n.z * 0.5 + 0.5) * 65535.0));
        }
    }
    return image;
}

// towardsSun need not have unit length, as it is normalised here.
Image8 makeSkyTexture(uint32_t width, uint32_t height, Vec3d towardsSun)
{
    Image8 image = makeImage(width, height, 3);
    const Vec3d sun = normalize(towardsSun);
    const Vec3d zenith{0.16, 0.34, 0.72}, horizon{0.72, 0.80, 0.88}, ground{0.36, 0.34, 0.31};
    for (uint32_t y = 0; y < height; ++y) {
        const double theta = (y + 0.5) / height * std::numbers::pi;
        const double elevation = std::cos(theta);
        for (uint32_t x = 0; x < width; ++x) {
            const double phi = (x + 0.5) / width * 2 * std::numbers::pi;
            // Longitude 0 points to +x and a quarter turn to -z, with y up.
            const Vec3d d{std::sin(theta) * std::cos(phi), elevation, -std::sin(theta) * std::sin(phi)};
            Vec3d colour;
            if (elevation >= 0) {
                const double t = std::pow(1.0 - elevation, 3.0);
                colour = zenith + (horizon - zenith) * t;
                // Clouds thin out towards the horizon, where they would smear.
                const Vec3d p = d * (3.0 / std::max(elevation + 0.25, 0.25));
                // Noise is sampled by 3D direction, so the left and right image edges meet without
                // a seam. Cover starts at noise 0.52 and is full at 0.78; the second factor
                // removes it below elevation 0.02.
                const double c = smoothstep(0.52, 0.78, fbm3(p, 5, 501)) * smoothstep(0.02, 0.25, elevation);
                const Vec3d cloud = Vec3d{0.95, 0.95, 0.97} * (0.8 + 0.2 * fbm3(p * 2.0, 2, 509));
                colour = colour + (cloud - colour) * (0.85 * c);
            } else {
                // Starts from the horizon colour, which the sky branch also reaches at elevation
                // 0, so no line shows between them.
                colour = horizon + (ground - horizon) * smoothstep(0.0, 0.15, -elevation);
            }
            const double s = std::max(dot(d, sun), 0.0);
            // A wide glow plus a tight one. The sum may exceed 1; toByte clamps it.
            colour = colour + Vec3d{1.0, 0.85, 0.6} * (0.35 * std::pow(s, 24.0) + 0.25 * std::pow(s, 300.0));
            // Replaces the glow with a solid disc of about 1.8 degrees radius.
            if (s > 0.9995) colour = Vec3d{1, 0.97, 0.9};
            uint8_t* px = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = toByte(colour.x);
            px[1] = toByte(colour.y);
            px[2] = toByte(colour.z);
        }
    }
    return image;
}

Image8 makeLeafTexture(uint32_t size)
{
    Image8 image = makeImage(size, size, 4);
    // Transparent texels carry leaf green so filtering does not darken the edges.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 52;
        image.pixels[i + 1] = 92;
        image.pixels[i + 2] = 34;
        image.pixels[i + 3] = 0;
    }
    const int leaves = 90;
    for (int l = 0; l < leaves; ++l) {
        // Denser towards the bottom centre, like a bush seen from the side.
        const double cx = 0.1 + 0.8 * unitHash(l, 0, 0, 31);
        // The square root shifts leaves towards larger rows, which lie lower in the image: a hash
        // of 0.25 becomes 0.5 and puts the centre at 0.5 instead of 0.29.
        const double cy = 0.08 + 0.84 * std::sqrt(unitHash(l, 1, 0, 31));
        const double angle = unitHash(l, 2, 0, 31) * 2 * std::numbers::pi;
        const double length = (0.07 + 0.05 * unitHash(l, 3, 0, 31)) * size;
        const double widthL = length * 0.38;
        const double shade = 0.75 + 0.5 * unitHash(l, 4, 0, 31);
        const double ca = std::cos(angle), sa = std::sin(angle);
        // Half the side of the square searched; the extra 2 covers the truncation.
        const int r = static_cast<int>(length) + 2;
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const int px = static_cast<int>(cx * size) + dx, py = static_cast<int>(cy * size) + dy;
                // Leaves are cut at the border, not wrapped round.
                if (px < 0 || py < 0 || px >= static_cast<int>(size) || py >= static_cast<int>(size)) continue;
                // Rotates the offset into the leaf's own axes and divides by its half-length and
                // half-width, so the leaf is the set a * a + b * b <= 1.
                const double a = (dx * ca + dy * sa) / length, b = (-dx * sa + dy * ca) / widthL;
                if (a * a + b * b > 1.0) continue;
                const double vein = std::abs(b) < 0.08 ? 1.25 : 1.0;
                const double tone = shade * vein * (0.85 + 0.15 * a);
                uint8_t* p = &image.pixels[(static_cast<size_t>(py) * size + static_cast<size_t>(px)) * 4];
                p[0] = toByte(0.20 * tone);
                p[1] = toByte(0.42 * tone);
                p[2] = toByte(0.12 * tone);
                // Later leaves overwrite earlier ones; alpha is never blended.
                p[3] = 255;
            }
        }
    }
    return image;
}

Image8 makeGrilleTexture(uint32_t size)
{
    Image8 image = makeImage(size, size, 4);
    // Size must be at least 24, or bar is 0 and the whole texture is transparent.
    const uint32_t cell = size / 4, bar = size / 24;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            // Shifting by half a bar centres one on the tile border. At size 1024 the bar is 42
            // wide, covering columns 1003 to 1023 and 0 to 20, which join when repeated.
            const uint32_t lx = (x + bar / 2) % cell, ly = (y + bar / 2) % cell;
            const bool onBar = lx < bar || ly < bar;
            // Holes get the rust colour too, so filtering at a bar's edge blends in no foreign
            // colour.
            const double rust = tileFbm(static_cast<double>(x) / size, static_cast<double>(y) / size, 8, 3, 91);
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = toByte(0.22 + 0.25 * rust);
            p[1] = toByte(0.20 + 0.12 * rust);
            p[2] = toByte(0.19 + 0.05 * rust);
            p[3] = onBar ? 255 : 0;
        }
    }
    return image;
}
