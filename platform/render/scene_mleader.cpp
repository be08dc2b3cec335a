/*
 * Breaks one leader entity into simpler ones, LINE, SPLINE, SOLID, INSERT and MTEXT, each given as
 * a list of groups. The input is first flattened into one struct by a small state machine, because
 * a group code changes its meaning with the nesting level it stands at. A builder then walks that
 * struct and appends pieces in a fixed order: for each leader its lines with their arrowheads,
 * then its landing; after the leaders the text, then the block. Where both the context data and
 * the entity carry a value for the same thing, the context one wins.
 */
#include "scene_mleader.h"

#include "geometry/vec.h"

#include <cmath>
#include <optional>
#include <string>

namespace brisk::render {

using drawing::Group;
using drawing::GroupList;
using drawing::Vec3;

namespace {

struct LeaderLine {
    std::vector<Vec3> vertices; // from the arrowhead on
};

// Several lines, each with its own arrowhead, may run to the shared point `last`; the single
// landing starts there.
struct Leader {
    std::optional<Vec3> last;     // where the lines meet the landing
    Vec3 dogleg{1, 0, 0};         // the landing's direction
    std::optional<double> length; // the landing's own length
    std::vector<LeaderLine> lines;
};

// What the entity says, context data and its own groups merged.
struct MLeader {
    // entity groups
    int leader_type = 1; // 0 none, 1 straight, 2 spline
    // Raw coded values, decoded by add_color when a piece is begun. Empty means the group was
    // absent, and the piece then gets no colour group.
    std::optional<int64_t> leader_color, text_color, block_color;
    std::optional<int64_t> lineweight;
    bool landing = true, dogleg = true;
    double dogleg_length = 0;
    uint64_t arrow_block = 0;
    double arrow_size = 0;
    int content_type = 0; // 1 block, 2 MTEXT
    uint64_t text_style = 0, block = 0;
    // context data
    double scale = 1;
    // Optional because a stored 0 counts: it overrides the entity's arrow size and so suppresses
    // the arrowheads.
    std::optional<double> context_arrow_size;
    bool has_text = false, has_block = false;
    std::string text;
    Vec3 text_at, text_dir{1, 0, 0};
    double text_height = 0, text_width = 0, line_spacing = 1;
    int attachment = 1;
    // A handle of 0 means not given; text_style and block from the entity groups are used then.
    uint64_t context_text_style = 0, context_block = 0;
    Vec3 block_at, block_scale{1, 1, 1};
    double block_rotation = 0; // radians
    std::optional<int64_t> context_text_color, context_block_color;
    std::vector<Leader> leaders;
    bool has_context = false;
};

// Non-numeric, infinite and NaN values all become 0, so later size and length tests only need to
// compare with 0.
double real_of(const Group& g) {
    double v = g.is_real() || g.is_integer() ? g.real() : 0;
    return std::isfinite(v) ? v : 0;
}

bool finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Walks the groups once, with `where` tracking the nesting. Markers are matched first and
// consumed; whatever is left is read by the meaning its code has at the current level. Code 41,
// for example, is the text height in the context but the landing length at entity level. A
// repeated value overwrites the earlier one, while line vertices accumulate.
MLeader read(const GroupList& g) {
    MLeader m;
    enum { Entity, Context, InLeader, InLine } where = Entity;
    for (const Group& gr : g) {
        // A point with a non-finite coordinate counts as no point, so the earlier value or the
        // default stays.
        const bool text = gr.is_text(), point = gr.is_point() && finite(gr.point()),
                   integer = gr.is_integer();
        if (text && gr.code == 300 && gr.text() == "CONTEXT_DATA{") {
            where = Context;
            m.has_context = true;
            continue;
        }
        if (text && gr.code == 302 && gr.text() == "LEADER{" && where == Context) {
            where = InLeader;
            m.leaders.emplace_back();
            continue;
        }
        // The state test matters: a 304 directly in the context is the text content, so it opens a
        // line only inside a leader.
        if (text && gr.code == 304 && gr.text() == "LEADER_LINE{" && where == InLeader) {
            where = InLine;
            m.leaders.back().lines.emplace_back();
            continue;
        }
        // Closing markers are known by code and level alone, their text is not compared. Each
        // steps out one level.
        if (text && gr.code == 305 && where == InLine) {
            where = InLeader;
            continue;
        }
        if (text && gr.code == 303 && where == InLeader) {
            where = Context;
            continue;
        }
        if (text && gr.code == 301 && where == Context) {
            where = Entity;
            continue;
        }
        switch (where) {
        case InLine:
            // Both back() calls have an element, since InLine is entered only after a leader and
            // then a line were appended.
            if (gr.code == 10 && point)
                m.leaders.back().lines.back().vertices.push_back(gr.point());
            break;
        case InLeader: {
            Leader& l = m.leaders.back();
            if (gr.code == 10 && point) l.last = gr.point();
            if (gr.code == 11 && point) l.dogleg = gr.point();
            if (gr.code == 40) l.length = real_of(gr);
            break;
        }
        case Context:
            switch (gr.code) {
            case 40:
                m.scale = real_of(gr);
                break;
            case 41:
                m.text_height = real_of(gr);
                break;
            case 43:
                m.text_width = real_of(gr);
                break;
            case 45:
                m.line_spacing = real_of(gr);
                break;
            case 46:
                m.block_rotation = real_of(gr);
                break;
            case 140:
                m.context_arrow_size = real_of(gr);
                break;
            case 290:
                // A value that is not an integer turns this flag off, whereas the landing flags at
                // entity level are turned on by one.
                m.has_text = integer && gr.integer() != 0;
                break;
            case 296:
                m.has_block = integer && gr.integer() != 0;
                break;
            case 304:
                if (text) m.text = gr.text();
                break;
            case 12:
                if (point) m.text_at = gr.point();
                break;
            case 13:
                if (point) m.text_dir = gr.point();
                break;
            case 15:
                if (point) m.block_at = gr.point();
                break;
            case 16:
                if (point) m.block_scale = gr.point();
                break;
            case 90:
                if (integer) m.context_text_color = gr.integer();
                break;
            case 93:
                if (integer) m.context_block_color = gr.integer();
                break;
            case 171:
                if (integer) m.attachment = int(gr.integer());
                break;
            case 340:
                if (integer) m.context_text_style = gr.handle();
                break;
            case 341:
                if (integer) m.context_block = gr.handle();
                break;
            default:
                break;
            }
            break;
        case Entity:
            switch (gr.code) {
            case 170:
                if (integer) m.leader_type = int(gr.integer());
                break;
            case 91:
                if (integer) m.leader_color = gr.integer();
                break;
            case 92:
                if (integer) m.text_color = gr.integer();
                break;
            case 93:
                if (integer) m.block_color = gr.integer();
                break;
            case 171:
                if (integer) m.lineweight = gr.integer();
                break;
            case 290:
                m.landing = !integer || gr.integer() != 0;
                break;
            case 291:
                m.dogleg = !integer || gr.integer() != 0;
                break;
            case 41:
                m.dogleg_length = real_of(gr);
                break;
            case 42:
                m.arrow_size = real_of(gr);
                break;
            case 172:
                if (integer) m.content_type = int(gr.integer());
                break;
            case 342:
                if (integer) m.arrow_block = gr.handle();
                break;
            case 343:
                if (integer) m.text_style = gr.handle();
                break;
            case 344:
                if (integer) m.block = gr.handle();
                break;
            default:
                break;
            }
            break;
        }
    }
    return m;
}

// The name (group 2) of the record a handle points at, "" when none.
std::string name_of(const drawing::Drawing& d, uint64_t handle) {
    if (!handle) return {};
    const drawing::Record* r = d.get(d.by_handle(handle));
    return r ? drawing::text_or(r->groups, 2, "") : std::string();
}

// Colours here are stored whole: the top byte says how (0xC0 BYLAYER,
// 0xC1 BYBLOCK, 0xC2 true colour, 0xC3 colour index in the low byte).
void add_color(GroupList& out, std::optional<int64_t> raw) {
    if (!raw) return;
    // The cast keeps the low 32 bits, so a value stored as a negative number decodes too:
    // -1023410175 is 0xC3000001, colour index 1.
    auto v = uint32_t(*raw);
    switch (v >> 24) {
    case 0xC0:
        out.emplace_back(62, 256);
        break;
    case 0xC1:
        out.emplace_back(62, 0);
        break;
    case 0xC2:
        out.emplace_back(62, 7);
        out.emplace_back(420, int64_t(v & 0xFFFFFF));
        break;
    case 0xC3:
        out.emplace_back(62, int(v & 0xFF));
        break;
    default:
        break;
    }
}

// Collects the pieces in out_. The drawing and the merged data are held by reference and must
// outlive the object. make() moves the list out, so it serves one call per object.
class Pieces {
  public:
    Pieces(const drawing::Drawing& d, const GroupList& g, const MLeader& m) : d_(d), m_(m) {
        const Group* layer = drawing::find(g, 8);
        layer_ = layer && layer->is_text() ? layer->text() : "0";
    }

    std::vector<GroupList> make() {
        if (m_.leader_type != 0)
            for (const Leader& l : m_.leaders)
                leader(l);
        // The context flag decides first; content type 2 stands in only when the context has no
        // block. With both flags set, a text and a block are made.
        if (m_.has_text || (m_.content_type == 2 && !m_.has_block)) text();
        if (m_.has_block || m_.content_type == 1) block();
        return std::move(out_);
    }

  private:
    // Common head of the pieces: type, the entity's own layer and the decoded colour, so they
    // resolve their properties as the entity would.
    GroupList start(const char* type, std::optional<int64_t> color) {
        GroupList g;
        g.emplace_back(0, type);
        g.emplace_back(8, layer_);
        add_color(g, color);
        return g;
    }

    GroupList line_start(const char* type) {
        GroupList g = start(type, m_.leader_color);
        if (m_.lineweight) g.emplace_back(370, *m_.lineweight);
        return g;
    }

    void line(const Vec3& a, const Vec3& b) {
        if (a == b) return;
        GroupList g = line_start("LINE");
        g.emplace_back(10, a);
        g.emplace_back(11, b);
        out_.push_back(std::move(g));
    }

    void leader(const Leader& l) {
        for (const LeaderLine& ll : l.lines) {
            std::vector<Vec3> pts = ll.vertices;
            // Runs the line on to the landing point unless it already ends there, so that point is
            // not doubled. Vertices (0,0) and (5,5) with `last` at (8,5) give three points, hence
            // two LINEs.
            if (l.last && (pts.empty() || !(pts.back() == *l.last))) pts.push_back(*l.last);
            if (pts.size() < 2) continue;
            // Two points make a plain LINE even for the spline type.
            if (m_.leader_type == 2 && pts.size() > 2) { // the curve through the vertices
                GroupList g = line_start("SPLINE");
                g.emplace_back(70, 8);
                g.emplace_back(71, 3);
                // The number of fit points, which must match the 11 groups that follow.
                g.emplace_back(74, int(pts.size()));
                for (const Vec3& p : pts)
                    g.emplace_back(11, p);
                out_.push_back(std::move(g));
            } else {
                for (size_t i = 0; i + 1 < pts.size(); ++i)
                    line(pts[i], pts[i + 1]);
            }
            // The first two points give tip and direction, for a spline as well, so the arrowhead
            // follows the first chord.
            arrowhead(pts[0], pts[1]);
        }
        if (l.last && m_.landing && m_.dogleg) {
            // The leader's own length is used unscaled, the entity's is multiplied by the context
            // scale: 2 at scale 4 gives 8. The direction need not be a unit vector: with (2,0,0),
            // len / dl is 4 and the landing spans (8,0,0).
            double len = l.length ? *l.length : m_.dogleg_length * m_.scale;
            double dl = geometry::length(l.dogleg);
            if (len > 0 && dl > 0) line(*l.last, *l.last + l.dogleg * (len / dl));
        }
    }

    // At `tip`, pointing away from `from`: the named block, drawn pointing
    // along -x from its origin as arrowhead blocks are, or a closed filled
    // arrow a third as wide as it is long.
    void arrowhead(const Vec3& tip, const Vec3& from) {
        double size = m_.context_arrow_size ? *m_.context_arrow_size : m_.arrow_size * m_.scale;
        Vec3 d = tip - from;
        double dl = geometry::length(d);
        // Coinciding points have no direction; returning here also keeps the division below from a
        // zero length.
        if (!(size > 0) || !(dl > 0)) return;
        Vec3 u = d / dl;
        std::string name = name_of(d_, m_.arrow_block);
        // A handle that leads to no block of the drawing falls through to the plain arrow.
        if (!name.empty() && d_.find_block(name) >= 0) {
            GroupList g = line_start("INSERT");
            g.emplace_back(2, name);
            g.emplace_back(10, tip);
            g.emplace_back(41, size);
            g.emplace_back(42, size);
            g.emplace_back(43, size);
            // The angle of travel towards the tip, in degrees: from (0,0) to a tip at (0,5) it is
            // 90. What the block draws at negative x thus lies back over the line.
            g.emplace_back(50, std::atan2(u.y, u.x) * 180 / M_PI);
            out_.push_back(std::move(g));
            return;
        }
        // With the tip at (0,0), `from` at (9,0) and size 6, u is (-1,0), the base centre (6,0)
        // and the corners (6,-1) and (6,1): 6 long, 2 wide.
        Vec3 base = tip - u * size, n{-u.y * size / 6, u.x * size / 6, 0};
        GroupList g = line_start("SOLID");
        g.emplace_back(10, tip);
        g.emplace_back(11, base + n);
        g.emplace_back(12, base - n);
        // Repeating the third corner turns the four-cornered SOLID into a triangle.
        g.emplace_back(13, base - n);
        out_.push_back(std::move(g));
    }

    void text() {
        if (m_.text.empty() || !(m_.text_height > 0)) return;
        // Presence decides, not the value: a context colour with an unknown top byte still hides
        // the entity's colour and leaves the text without a colour group.
        GroupList g = start("MTEXT", m_.context_text_color ? m_.context_text_color : m_.text_color);
        std::string style =
            name_of(d_, m_.context_text_style ? m_.context_text_style : m_.text_style);
        g.emplace_back(10, m_.text_at);
        g.emplace_back(40, m_.text_height);
        // Width 0 leaves the MTEXT unwrapped.
        g.emplace_back(41, m_.text_width > 0 ? m_.text_width : 0.0);
        // Attachments run from 1 (top left) to 9 (bottom right); others become top left.
        g.emplace_back(71, m_.attachment >= 1 && m_.attachment <= 9 ? m_.attachment : 1);
        g.emplace_back(72, 1);
        g.emplace_back(1, m_.text);
        if (!style.empty()) g.emplace_back(7, style);
        g.emplace_back(11, m_.text_dir);
        if (m_.line_spacing > 0) g.emplace_back(44, m_.line_spacing);
        out_.push_back(std::move(g));
    }

    void block() {
        std::string name = name_of(d_, m_.context_block ? m_.context_block : m_.block);
        if (name.empty()) return;
        GroupList g =
            start("INSERT", m_.context_block_color ? m_.context_block_color : m_.block_color);
        g.emplace_back(2, name);
        g.emplace_back(10, m_.block_at);
        g.emplace_back(41, m_.block_scale.x);
        g.emplace_back(42, m_.block_scale.y);
        g.emplace_back(43, m_.block_scale.z);
        // The context stores radians, group 50 takes degrees: pi / 2 becomes 90.
        g.emplace_back(50, m_.block_rotation * 180 / M_PI);
        out_.push_back(std::move(g));
    }

    const drawing::Drawing& d_;
    const MLeader& m_;
    std::string layer_;
    std::vector<GroupList> out_;
};

} // namespace

// Returns an empty list when no context data was opened, even if entity groups were read. The
// local `m` outlives the temporary builder that refers to it.
std::vector<GroupList> mleader_pieces(const drawing::Drawing& d, const GroupList& mleader) {
    MLeader m = read(mleader);
    if (!m.has_context) return {};
    return Pieces(d, mleader, m).make();
}

} // namespace brisk::render
