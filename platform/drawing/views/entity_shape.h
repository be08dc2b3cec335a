// Shapes of drawing entities from their group lists. An entity comes with
// its sub-entities (the VERTEX records of a POLYLINE, the ATTRIBs of an
// INSERT); block references find their definitions through a BlockSource.
// Bad or missing data never throws: missing groups take their DXF
// defaults, and what cannot be drawn contributes nothing.
#pragma once

#include "drawing/drawing.h"
#include "geometry/matrix.h"
#include "geometry/shape.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brisk::views {

using geometry::Box;
using geometry::Vec3;
using geometry::Matrix;
using geometry::Shape;
using geometry::Window;

struct EntityView {
    const drawing::GroupList* groups = nullptr;
    std::vector<const drawing::GroupList*> subs;

    EntityView() = default;
    EntityView(const drawing::GroupList& g) : groups(&g) {} // NOLINT: a plain entity
    EntityView(const drawing::GroupList& g, std::vector<const drawing::GroupList*> s)
        : groups(&g), subs(std::move(s)) {}
};

struct BlockView {
    Vec3 base; // group 10 of the BLOCK record
    std::vector<EntityView> entities;
};

class BlockSource {
  public:
    virtual ~BlockSource() = default;
    // The live definition named `name` (case-insensitive), or null.
    virtual const BlockView* find(std::string_view name) const = 0;
};

// Blocks of a drawing, read when first asked for. Build one for a query or
// a command: it does not notice later changes to the drawing.
class DrawingBlocks : public BlockSource {
  public:
    explicit DrawingBlocks(const drawing::Drawing& d) : drawing_(d) {}
    const BlockView* find(std::string_view name) const override;

  private:
    const drawing::Drawing& drawing_;
    mutable std::map<std::string, std::optional<BlockView>> cache_;
};

// The entity `id` of a drawing with the sub-entities that follow it.
EntityView entity_view(const drawing::Drawing& d, drawing::ObjectId id);

// Nested block references deeper than this are drawn as their insertion point.
constexpr int kMaxInsertDepth = 16;

Shape entity_shape(const EntityView& e, const BlockSource* blocks = nullptr,
                   int depth = kMaxInsertDepth);

// Bounding box in world coordinates. A SPLINE's box is that of its control
// and fit points, which always contains the curve.
Box bounding_box(const EntityView& e, const BlockSource* blocks = nullptr);
double distance_to(const EntityView& e, const Vec3& p, const BlockSource* blocks = nullptr);
bool inside_window(const EntityView& e, const Window& w, const BlockSource* blocks = nullptr);
bool crosses_window(const EntityView& e, const Window& w, const BlockSource* blocks = nullptr);

// Block reference transform: block coordinates -> world. `base` is the
// block's base point. MINSERT cells are picked by column and row.
Matrix insert_matrix(const drawing::GroupList& insert, const Vec3& base, int column = 0,
                     int row = 0);

// Frame of a TEXT, ATTDEF, ATTRIB or MTEXT: world corners bottom-left,
// bottom-right, top-right, top-left. An estimate from height, width factor
// and character count until the text engine measures real glyphs. Null
// when the entity has nothing to show.
std::optional<std::array<Vec3, 4>> approximate_text_frame(const drawing::GroupList& text);

} // namespace brisk::views
