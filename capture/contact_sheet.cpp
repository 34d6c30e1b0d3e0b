/*
 * Chooses which kept frames a contact sheet shows, shrinks frames to thumbnails and draws these as
 * a labelled grid. A caller first asks contact_sheet_picks for indices, makes a SheetCell with
 * thumbnail_of as each of those frames passes, and hands the cells to lay_out_contact_sheet at the
 * end. Nothing is kept here between calls: the cells carry all that the sheet needs, so the
 * full-size frames can go.
 */
#include "capture/contact_sheet.h"

#include <algorithm>

#include "capture/bitmap_font.h"

namespace {

constexpr int most_cells = 16;
constexpr int columns = 4;
constexpr int thumbnail_width = 160;
constexpr int label_scale = 2;
constexpr int margin = 8;
constexpr Colour background = {32, 32, 32};
constexpr Colour ink = {224, 224, 224};
const std::string widest_label = "99999 Ascend";

}  // namespace

std::vector<int> contact_sheet_picks(int kept_count) {
    const int cells = std::min(most_cells, kept_count);
    std::vector<int> picks;
    for (int cell = 0; cell < cells; ++cell) {
        // Multiplying before dividing spreads the rounding: 100 kept frames give 0, 6, 12, 18, 25
        // and so on up to 93. With 16 or fewer, each index comes once; with none, the loop never
        // divides.
        picks.push_back(static_cast<int>(static_cast<long long>(cell) * kept_count / cells));
    }
    return picks;
}

RgbImage thumbnail_of(const std::uint8_t* bgrx, int width, int height) {
    return bgrx_scaled_to_width(bgrx, width, height, thumbnail_width);
}

std::string phase_name(int phase) {
    static const char* const names[] = {"Grow", "Hold", "Ascend", "Shrink"};
    return phase >= 0 && phase < 4 ? names[phase] : "?";
}

RgbImage lay_out_contact_sheet(const std::vector<SheetCell>& cells) {
    if (cells.empty()) {
        return blank_image(1, 1);
    }
    // The first thumbnail sets the measures of the whole grid, so the cells must all come from
    // frames of one size.
    const int picture_width = cells.front().thumbnail.width;
    const int picture_height = cells.front().thumbnail.height;
    const int cell_width = std::max(picture_width, text_width(widest_label, label_scale));
    const int cell_height = picture_height + margin / 2 + text_height(label_scale);
    const int count = static_cast<int>(cells.size());
    const int used_columns = std::min(columns, count);
    // Rounds up: 5 cells need (5 + 3) / 4 = 2 rows.
    const int rows = (count + columns - 1) / columns;

    RgbImage sheet = blank_image(margin + used_columns * (cell_width + margin),
                                 margin + rows * (cell_height + margin));
    for (std::size_t at = 0; at < sheet.pixels.size(); at += 3) {
        sheet.pixels[at] = background.red;
        sheet.pixels[at + 1] = background.green;
        sheet.pixels[at + 2] = background.blue;
    }
    for (int index = 0; index < count; ++index) {
        const SheetCell& cell = cells[static_cast<std::size_t>(index)];
        const int left = margin + (index % columns) * (cell_width + margin);
        const int top = margin + (index / columns) * (cell_height + margin);
        paste(cell.thumbnail, sheet, left + (cell_width - picture_width) / 2, top);
        draw_text(sheet, std::to_string(cell.frame) + " " + phase_name(cell.phase), left,
                  top + picture_height + margin / 2, label_scale, ink);
    }
    return sheet;
}
