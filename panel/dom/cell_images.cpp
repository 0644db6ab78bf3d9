/*
 * Copies rectangles of pixels between a frame and a map of images, row by row: Keep fills the map,
 * CopyTo reads it, and both refuse a place outside the frame.
 */
#include "panel/dom/cell_images.h"

#include <algorithm>

namespace {

// Empty and inverted places fail too, so the row offsets both callers compute stay within width ×
// height pixels.
bool Inside(FramePixels frame, const CellPlace& place) {
    return frame.bits && place.left >= 0 && place.top >= 0 && place.left < place.right &&
           place.top < place.bottom && place.right <= frame.width && place.bottom <= frame.height;
}

}  // namespace

bool CellImages::CopyTo(const CellLook& look, FramePixels frame, const CellPlace& place) const {
    const auto found = images_.find(look);
    if (found == images_.end() || !Inside(frame, place)) return false;
    const Image& image = found->second;
    // Nothing is scaled or cropped: an image of another size counts as a miss.
    if (image.width != place.right - place.left || image.height != place.bottom - place.top) return false;
    for (int row = 0; row < image.height; ++row) {
        const uint32_t* from = image.pixels.data() + static_cast<std::size_t>(row) * image.width;
        std::copy(from, from + image.width,
                  frame.bits + static_cast<std::size_t>(place.top + row) * frame.width + place.left);
    }
    return true;
}

void CellImages::Keep(const CellLook& look, FramePixels frame, const CellPlace& place) {
    if (!Inside(frame, place)) return;
    // Replacing a look already kept does not grow the map, so only a new look at the limit empties
    // it.
    if (images_.size() >= kMostImages && !images_.count(look)) images_.clear();
    Image image;
    image.width = place.right - place.left;
    image.height = place.bottom - place.top;
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int row = 0; row < image.height; ++row) {
        const uint32_t* from = frame.bits + static_cast<std::size_t>(place.top + row) * frame.width + place.left;
        image.pixels.insert(image.pixels.end(), from, from + image.width);
    }
    images_[look] = std::move(image);
}
