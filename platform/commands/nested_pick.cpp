/*
 * Finds the entity nearest a point, looking inside block references, and separately asks the user
 * for such a pick. pick_nested takes candidates from the pick index and hands each to one Walker,
 * which goes down through the INSERTs with a combined matrix and a chain of the references
 * entered. Hits meet in consider, which keeps the nearest, and result turns that state into a pick
 * or a message. ask_nested_entity only reads the answer: it returns a live entity, a world point,
 * a keyword or None, and does not search at the point itself.
 */
#include "nested_pick.h"
#include "pick_index.h"

#include "drawing/views/entity_shape.h"
#include "drawing/views/sub_entities.h"
#include "editing.h"
#include "input.h"
#include "ucs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brisk::commands {

using drawing::GroupList;
using drawing::ObjectId;
using geometry::Matrix;
using geometry::Vec3;

namespace {

// Cells of one MINSERT searched at most; a larger array is searched in its
// first cells only, and the pick says so.
constexpr int64_t kMaxCells = 65536;

// The pick box half-size in drawing units, as the top-level pick uses it.
double pick_tolerance(const Session& s) {
    return screen_to_drawing(s, double(s.var_int("PICKBOX", 3)));
}

// Holds the state of a single pick: the best hit so far and the warning carry over from one visit
// to the next, so each new point needs a new Walker.
class Walker {
  public:
    Walker(Session& s, const Vec3& point)
        : d_(s.drawing()), blocks_(d_), point_(point), tolerance_(pick_tolerance(s)) {}

    // chain lists the references entered so far, outermost first, and is shared by the whole
    // recursion, so a call must leave it as it found it. m places the entity's own coordinates in
    // the drawing.
    void visit(ObjectId id, const Matrix& m, std::vector<ObjectId>& chain) {
        const drawing::Record* r = d_.get(id);
        if (!r) return;
        const GroupList& g = r->groups;
        std::string type = drawing::upper(drawing::type_of(g));
        if (type == "INSERT") return visit_insert(id, m, chain);
        // Attribute definitions show only in the block's own drawing.
        if (type == "ATTDEF" && !chain.empty()) return;
        consider(shape_distance(views::entity_view(d_, id), m), id, m, chain, false);
    }

    double reach() const { return tolerance_; }

    // error can be filled even when a pick is returned, as with the cell limit warning, so callers
    // must judge success by the optional and not by the text.
    std::optional<NestedPick> result(std::string& error) {
        if (!best_) {
            if (!warning_.empty()) error = warning_;
            return std::nullopt;
        }
        if (too_deep_) {
            error = "The object there lies in block references nested deeper than " +
                    std::to_string(kMaxNestedPickDepth) + " levels: it cannot be picked.";
            return std::nullopt;
        }
        if (!warning_.empty()) error = warning_;
        return best_;
    }

  private:
    double shape_distance(const views::EntityView& v, const Matrix& m) {
        geometry::Shape shape = views::entity_shape(v, &blocks_);
        shape.transform(m);
        return geometry::distance_to(shape, point_);
    }

    void consider(double dist, ObjectId id, const Matrix& m, const std::vector<ObjectId>& chain,
                  bool too_deep) {
        // Written as a negated <= so that a NaN distance is dropped too. On a tie the entity
        // visited first stays.
        if (!(dist <= tolerance_) || dist >= best_distance_) return;
        best_distance_ = dist;
        too_deep_ = too_deep;
        NestedPick p;
        p.entity = id;
        p.xform = m;
        // The stored chain is reversed to run from the innermost reference outward: B inside A
        // gives B, A.
        p.chain.assign(chain.rbegin(), chain.rend());
        best_ = std::move(p);
    }

    void visit_insert(ObjectId id, const Matrix& m, std::vector<ObjectId>& chain) {
        const GroupList& g = d_.get(id)->groups;
        // Attributes are picked as themselves, in the INSERT's coordinates.
        for (ObjectId sub : views::sub_entity_ids(d_, id)) {
            const GroupList& sg = d_.get(sub)->groups;
            if (drawing::type_of(sg) != "ATTRIB" || (drawing::int_or(sg, 70, 0) & 1)) continue;
            consider(shape_distance(views::EntityView(sg), m), sub, m, chain, false);
        }
        int index = d_.find_block(drawing::text_or(g, 2, ""));
        std::vector<ObjectId> body;
        Vec3 base{};
        if (index >= 0) {
            const drawing::BlockDef& def = d_.blocks()[size_t(index)];
            if (const drawing::Record* head = d_.get(def.begin))
                base = drawing::point_or(head->groups, 10, {});
            for (ObjectId e = d_.first_live(def.container); e; e = d_.next_live(e)) {
                if (e == def.begin || e == def.end) continue;
                // Sub-entities are left out of the body; the attributes of a nested INSERT are
                // reached when visit_insert runs for that INSERT.
                if (drawing::is_sub_entity(drawing::type_of(d_.get(e)->groups))) continue;
                body.push_back(e);
            }
        }
        views::EntityView self(g);
        if (body.empty()) {
            // No definition to look into: the reference is what lies there.
            consider(shape_distance(self, m), id, m, chain, false);
            return;
        }
        // This bound also ends the recursion for a block that contains itself. The reference is
        // still measured, marked too deep, so that result can refuse the pick if nothing nearer
        // turns up.
        if (int(chain.size()) >= kMaxNestedPickDepth) {
            consider(shape_distance(self, m), id, m, chain, true);
            return;
        }
        // Clamping makes a missing, zero or negative count 1, and keeps cols * rows near 1.07e9 at
        // most, well inside int64_t.
        int64_t cols = std::clamp<int64_t>(drawing::int_or(g, 70, 1), 1, 32767),
                rows = std::clamp<int64_t>(drawing::int_or(g, 71, 1), 1, 32767);
        // The body's extent, to pass by the cells of an array far from the pick.
        geometry::Box body_box;
        if (cols * rows > 1)
            for (ObjectId e : body)
                body_box.add(views::entity_shape(views::entity_view(d_, e), &blocks_).box());
        chain.push_back(id);
        int64_t searched = 0;
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; ++c) {
                // Cells passed over by near_box count as well, row by row: with 1000 columns and
                // 100 rows the search ends 536 cells into the 66th row. The chain must be popped
                // before this early return, or later visits would start with a stale reference.
                if (++searched > kMaxCells) {
                    warning_ = "Only the first " + std::to_string(kMaxCells) +
                               " cells of a multiple insert were searched.";
                    chain.pop_back();
                    return;
                }
                // Joins this cell's placement to m, so an entity several levels down gets one
                // matrix covering all the references around it.
                Matrix cm = m * views::insert_matrix(g, base, int(c), int(r));
                if (cols * rows > 1 && !near_box(body_box, cm)) continue;
                for (ObjectId e : body)
                    visit(e, cm, chain);
            }
        chain.pop_back();
    }

    // Whether the box, placed by `m`, comes within the pick box of the point.
    bool near_box(const geometry::Box& b, const Matrix& m) const {
        if (b.empty()) return false;
        geometry::Box placed;
        // The bits of k choose the corners: k = 5 takes max x, min y and max z. All eight are
        // needed, because a rotation can make any of them an extreme of the placed box.
        for (int k = 0; k < 8; ++k)
            placed.add(m.apply(
                {k & 1 ? b.max.x : b.min.x, k & 2 ? b.max.y : b.min.y, k & 4 ? b.max.z : b.min.z}));
        return placed.contains_2d(point_, tolerance_);
    }

    // d_ must be declared before blocks_, since members are initialized in this order and blocks_
    // is built from d_.
    const drawing::Drawing& d_;
    views::DrawingBlocks blocks_;
    Vec3 point_;
    double tolerance_;
    double best_distance_ = std::numeric_limits<double>::infinity();
    std::optional<NestedPick> best_;
    bool too_deep_ = false;
    std::string warning_;
};

PointInput point_input_of(const Session& s) {
    PointInput in;
    in.lunits = int(s.var_int("LUNITS", 2));
    in.angles.aunits = int(s.var_int("AUNITS", 0));
    in.angles.angbase = s.var_real("ANGBASE", 0);
    in.angles.clockwise = s.var_int("ANGDIR", 0) == 1;
    in.elevation = s.var_real("ELEVATION", 0);
    in.last = s.var_point("LASTPOINT");
    return in;
}

} // namespace

std::optional<NestedPick> pick_nested(Session& s, const Vec3& point, std::string& error) {
    drawing::Drawing& d = s.drawing();
    Walker walker(s, point);
    // One chain serves all candidates; it is empty again after each visit, because visit_insert
    // pops what it pushes.
    std::vector<ObjectId> chain;
    for (ObjectId id : s.pick_index().near(d, point, walker.reach()))
        walker.visit(id, Matrix::identity(), chain);
    return walker.result(error);
}

Task<NestedAnswer> ask_nested_entity(CommandContext& ctx, std::string_view prompt,
                                     PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        expect_input(s, "entity");
        Token t = co_await ctx.in.next(prompt);
        if (t.kind == Token::Kind::Cancel) throw CommandCancelled{};
        NestedAnswer n;
        Answer& a = n.answer;
        if (t.kind == Token::Kind::Enter) {
            a.kind = Answer::Kind::None;
            co_return n;
        }
        ObjectId named = drawing::kNoObject;
        bool naming = false;
        if (t.kind == Token::Kind::Entity) {
            naming = true;
            // Text starting with # and at least one more character is taken as a handle and never
            // as a point or keyword. If it does not parse or nothing has it, named stays empty and
            // the user is asked again.
            named = t.id;
        } else if (t.kind == Token::Kind::Text && t.text.size() >= 2 && t.text[0] == '#') {
            naming = true;
            uint64_t h = 0;
            if (drawing::parse_handle(std::string_view(t.text).substr(1), h))
                named = s.drawing().by_handle(h);
        }
        if (naming) {
            if (named && s.drawing().is_live(named)) {
                a.kind = Answer::Kind::Value;
                a.entity = named;
                n.by_name = true;
                co_return n;
            }
            refuse(ctx, t.kind == Token::Kind::Entity
                            ? std::string("That entity no longer exists.")
                            : "No entity has the handle " + t.text.substr(1) + ".");
            continue;
        }
        std::optional<Vec3> point;
        if (t.kind == Token::Kind::Point) point = ucs_to_world(s, t.point);
        if (t.kind == Token::Kind::Text) {
            Reply r = reply_point(t.text, InitGet{options.flags, std::string(options.keywords)},
                                  point_input_of(s));
            if (r.kind == Reply::Kind::Value) {
                // The answer's point is in world coordinates, so one typed with * is used as it is
                // and others are converted from the UCS.
                point = r.world ? r.point : ucs_to_world(s, r.point);
            } else if (r.kind == Reply::Kind::Keyword) {
                a.kind = Answer::Kind::Keyword;
                a.text = r.text;
                co_return n;
            }
        }
        // Reached by unreadable text and by tokens of kinds not handled above; the loop then
        // prompts again.
        if (!point) {
            refuse(ctx, "Select an object by a point or #handle.");
            continue;
        }
        a.kind = Answer::Kind::Value;
        a.point = *point;
        co_return n;
    }
}

} // namespace brisk::commands
