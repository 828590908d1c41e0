// Grid loading: a picture file cut into equal panels, all or nothing.
#include <algorithm>

#include "internal.h"

namespace tilora {

namespace {

struct Grid {
    int count;
    int across;
    int down;
    int width;
    int height;
};

struct Place {
    int x;
    int y;
    int width;
    int height;
};

bool IsSound(const Grid& grid) {
    return grid.across > 0 && grid.down > 0 && grid.width > 0 && grid.height > 0 &&
           int64_t{grid.across} * grid.down == grid.count;
}

// The picture's name with "_a" in front of the last dot of its file name; a dot in a
// folder's name does not count, and a name without one gets "_a" at its end.
std::string AlphaPictureName(const std::string& file) {
    const size_t slash = file.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return file + "_a";
    return file.substr(0, dot) + "_a" + file.substr(dot);
}

// Slot by slot, row by row. A corner on the picture's right or bottom edge, or beyond it,
// leaves that slot without a panel, and a short grid is no result: false. Panels at the
// right and bottom are cut short to what the picture has.
bool PlacePanels(const Grid& grid, const Picture& picture, std::vector<Place>* places) {
    places->clear();
    for (int slot = 0; slot < grid.count; ++slot) {
        const int64_t x = int64_t{grid.width} * (slot % grid.across);
        const int64_t y = int64_t{grid.height} * (slot / grid.across);
        if (x >= picture.width || y >= picture.height) return false;
        places->push_back({static_cast<int>(x), static_cast<int>(y),
                           static_cast<int>(std::min<int64_t>(grid.width, picture.width - x)),
                           static_cast<int>(std::min<int64_t>(grid.height, picture.height - y))});
    }
    return true;
}

// The alpha picture is optional: missing or unreadable, it simply is not used. A readable
// one of another size makes the whole load fail.
bool ReadAlphaPicture(const std::string& file, const Picture& picture, Picture* alpha,
                      bool* found) {
    *found = ReadPictureFile(AlphaPictureName(file), alpha);
    return !*found || (alpha->width == picture.width && alpha->height == picture.height);
}

bool CutPanels(const Picture& picture, const Picture* alpha, const std::vector<Place>& places,
               GraphHandle* handles) {
    for (size_t slot = 0; slot < places.size(); ++slot) {
        const Place& place = places[slot];
        handles[slot] = CreateGraph(picture, place.x, place.y, place.width, place.height, alpha);
        if (handles[slot] == -1) {
            for (size_t made = 0; made < slot; ++made) DeleteGraph(handles[made]);
            return false;
        }
    }
    return true;
}

int LoadGrid(const std::string& file, const Grid& grid, GraphHandle* handles) {
    Picture picture;
    if (!ReadPictureFile(file, &picture)) return -1;
    std::vector<Place> places;
    if (!PlacePanels(grid, picture, &places)) return -1;
    Picture alpha;
    bool hasAlpha = false;
    if (!ReadAlphaPicture(file, picture, &alpha, &hasAlpha)) return -1;
    if (!CutPanels(picture, hasAlpha ? &alpha : nullptr, places, handles)) return -1;
    return 0;
}

}  // namespace

}  // namespace tilora

int LoadGraphGrid(const char* file, int count, int across, int down, int width, int height,
                  GraphHandle* handles, int /*flags: every form of image is fine*/) {
    tilora::WaitWhileInactive();
    const tilora::Grid grid{count, across, down, width, height};
    if (!file || !handles || !tilora::IsSound(grid)) return -1;
    // On failure the slots say so, rather than holding handles of deleted panels.
    std::fill_n(handles, count, -1);
    const int result = tilora::LoadGrid(file, grid, handles);
    if (result == -1) std::fill_n(handles, count, -1);
    return result;
}
