// Texts as the host draws them: fonts picked by text style, single-line and
// paragraph layout, and the strokes that sds_dispobjs hands out and the
// renderer draws. One engine per drawing or session; it caches fonts and is
// not safe to share between threads without a lock.
#pragma once

#include "drawing/drawing.h"
#include "drawing/group.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisk::text {

// One stroke or outline contour, in world coordinates. A filled stroke is a
// closed contour of a TrueType glyph (last point repeats the first); all
// filled contours of a glyph together are filled by the even-odd rule.
struct Stroke {
    std::vector<drawing::Vec3> points;
    bool filled = false;
};

// Receives strokes as they are made: `count` points in world coordinates,
// valid during the call only.
using StrokeSink = std::function<void(const drawing::Vec3* points, size_t count, bool filled)>;

class FontCatalog;
struct StyleCache;

class TextEngine {
  public:
    explicit TextEngine(const drawing::Drawing& d);
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // Strokes of a TEXT, ATTDEF, ATTRIB or MTEXT group list (stored or
    // completed). Empty for other types and for texts that show nothing.
    std::vector<Stroke> strokes(const drawing::GroupList& entity);
    // The same strokes in the same order, handed to `sink` one at a time.
    void each_stroke(const drawing::GroupList& entity, const StrokeSink& sink);

    // For a TEXT, ATTDEF or ATTRIB that is not left-on-baseline: recomputes
    // the insertion point (10) from the alignment point (11); for Aligned and
    // Fit the height (40) or width factor (41) and rotation (50) from 10 and
    // 11. False when nothing changed.
    bool update_alignment(drawing::GroupList& entity);

    // EXPLODE of an MTEXT: TEXT group lists that look as its laid-out lines
    // look, one per line, or one per run where a line mixes fonts, heights
    // or colours. Stacked fractions become one TEXT per part plus a LINE for
    // the bar.
    std::vector<drawing::GroupList> explode_mtext(const drawing::GroupList& mtext);

    // Corners of the text's box in world coordinates (bottom-left,
    // bottom-right, top-right, top-left) as the layout measures it: from the
    // start of the baseline to the end of the last glyph, from the font's
    // descender to the cap height (MTEXT: the whole block). Null when the
    // entity shows nothing.
    std::optional<std::array<drawing::Vec3, 4>> frame(const drawing::GroupList& entity);

    // Warnings since the last call (missing fonts and styles), each font or
    // style name reported once in the engine's life.
    std::vector<std::string> warnings();

  private:
    const drawing::Drawing& drawing_;
    std::unique_ptr<FontCatalog> fonts_;
    std::unique_ptr<StyleCache> styles_;
};

} // namespace brisk::text
