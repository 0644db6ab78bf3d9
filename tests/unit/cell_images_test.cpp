/*
 * Checks the store of drawn cell faces by keeping rectangles of small in-memory frames and copying
 * them into others. Pixels are compared one by one, so a shifted or overrunning copy shows. The
 * tests cover the match of look and size, places that do not fit their frame, and what happens
 * when the store is full.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panel/dom/cell_images.h"

namespace {

// Pixels() points into bits, so the frame must outlive its use and bits must not be reallocated
// meanwhile.
struct Frame {
    Frame(int width, int height, uint32_t fill) : width(width), height(height), bits(width * height, fill) {}
    FramePixels Pixels() { return FramePixels{bits.data(), width, height}; }
    uint32_t At(int x, int y) const { return bits[y * width + x]; }
    int width, height;
    std::vector<uint32_t> bits;
};

TEST(CellImages, AKeptFaceIsCopiedToAnotherPlaceExactlyAndOnlyForItsOwnLook) {
    Frame drawn(20, 10, 0);
    // Each pixel's value tells its position: (3, 2) holds 203.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) drawn.bits[y * 20 + x] = static_cast<uint32_t>(y * 100 + x);
    CellImages images;
    const CellLook look{2, true, "1.0999"};
    images.Keep(look, drawn.Pixels(), CellPlace{3, 2, 8, 5});  // 5 x 3, from (3, 2)

    Frame shown(12, 9, 0xAAAAAAAA);
    ASSERT_TRUE(images.CopyTo(look, shown.Pixels(), CellPlace{6, 4, 11, 7}));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 6 && x < 11 && y >= 4 && y < 7;
            // Maps back to the source pixel: (6, 4) must hold 203, from (3, 2), and the last one,
            // (10, 6), must hold 407, from (7, 4).
            const uint32_t expected = inside ? static_cast<uint32_t>((y - 4 + 2) * 100 + (x - 6 + 3)) : 0xAAAAAAAA;
            ASSERT_EQ(shown.At(x, y), expected) << x << "," << y;
        }

    // Another style, mark or text is another face; a place of another size does not take it.
    const CellLook others[] = {{3, true, "1.0999"}, {2, false, "1.0999"}, {2, true, "1.0998"}};
    for (const CellLook& other : others) EXPECT_FALSE(images.CopyTo(other, shown.Pixels(), CellPlace{0, 0, 5, 3}));
    EXPECT_FALSE(images.CopyTo(look, shown.Pixels(), CellPlace{0, 0, 6, 3}));
}

TEST(CellImages, PlacesOutsideTheFrameAreNeitherKeptNorWritten) {
    Frame frame(10, 10, 7);
    CellImages images;
    // Right and bottom are exclusive. The first four cross one edge each, such as right 11 in a
    // width of 10; the last two have no width or a negative one.
    const CellPlace outside[] = {{-1, 0, 4, 3}, {0, -1, 4, 3}, {8, 0, 11, 3}, {0, 8, 4, 11}, {4, 4, 4, 6}, {5, 5, 3, 7}};
    for (const CellPlace& place : outside) images.Keep(CellLook{0, false, "x"}, frame.Pixels(), place);
    EXPECT_EQ(images.Size(), 0u);

    images.Keep(CellLook{0, false, "x"}, frame.Pixels(), CellPlace{0, 0, 3, 3});
    Frame small(4, 4, 1);
    // The size matches the kept 3 x 3 image, so only the place is at fault: it ends at 5 in a
    // frame of 4. Nothing may be written, not even the part that fits.
    EXPECT_FALSE(images.CopyTo(CellLook{0, false, "x"}, small.Pixels(), CellPlace{2, 2, 5, 5}));
    EXPECT_EQ(small.bits, std::vector<uint32_t>(16, 1));
    EXPECT_FALSE(images.CopyTo(CellLook{0, false, "x"}, FramePixels{}, CellPlace{0, 0, 3, 3}));
}

TEST(CellImages, TheNextLookPastTheBoundClearsThemAllAndAKnownOneReplacesItsImage) {
    Frame frame(4, 4, 5);
    CellImages images;
    const CellPlace place{0, 0, 2, 2};
    for (std::size_t i = 0; i < CellImages::kMostImages; ++i)
        images.Keep(CellLook{0, false, std::to_string(i)}, frame.Pixels(), place);
    EXPECT_EQ(images.Size(), CellImages::kMostImages);

    // A new fill, so that the copy below tells the replaced image (9) from the first one (5).
    frame.bits.assign(16, 9);
    images.Keep(CellLook{0, false, "0"}, frame.Pixels(), place);  // known: replaced, nothing cleared
    EXPECT_EQ(images.Size(), CellImages::kMostImages);
    Frame shown(2, 2, 0);
    ASSERT_TRUE(images.CopyTo(CellLook{0, false, "0"}, shown.Pixels(), place));
    EXPECT_EQ(shown.bits, std::vector<uint32_t>(4, 9));

    images.Keep(CellLook{0, false, "new"}, frame.Pixels(), place);
    EXPECT_EQ(images.Size(), 1u);
    EXPECT_FALSE(images.CopyTo(CellLook{0, false, "1"}, shown.Pixels(), place));
}

}  // namespace
