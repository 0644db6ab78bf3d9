#pragma once
// The drawn faces of the ladder's hosted cells, kept by what decides them: a
// cell's style (its skin face, font, colour, format and size), whether its
// price is marked, and its text. A cell that shows again what a cell of its
// style showed before is copied into the ladder's frame from here instead of
// being drawn again; under a fast depth feed most refreshes repeat texts the
// rows showed a moment ago. The images are the system's own drawing, read
// back from the frame, so a copy is the very pixels a draw would give.
//
// Pure logic: images and frames are rows of 32-bit pixels, top-down.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct CellLook {
    int style = 0;        // equal for cells that look alike with equal texts
    bool marked = false;  // a price cell's inside mark
    std::string text;

    bool operator<(const CellLook& other) const {
        return std::tie(style, marked, text) < std::tie(other.style, other.marked, other.text);
    }
};

// A top-down 32-bit frame of `width` × `height` pixels.
struct FramePixels {
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
};

// A cell's place in the frame, in pixels: left, top, right, bottom.
struct CellPlace {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class CellImages {
public:
    // At most this many images (about 4 KiB each); the next one clears them
    // all, and the cells' faces are drawn and kept again as they come.
    static constexpr std::size_t kMostImages = 1024;

    // Copies the image kept for `look` to `place` in `frame`; false if none
    // is kept, or if it does not fit there.
    bool CopyTo(const CellLook& look, FramePixels frame, const CellPlace& place) const;
    // Keeps what `frame` shows at `place` as the image of `look`.
    void Keep(const CellLook& look, FramePixels frame, const CellPlace& place);
    // Forgets every image: something else than the looks' keys changed them.
    void Clear() { images_.clear(); }
    std::size_t Size() const { return images_.size(); }

private:
    struct Image {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    std::map<CellLook, Image> images_;
};
