/*
 * Turns a drawing's groups into linked result buffers, and edited buffers back into groups. The
 * kind given by rb_kind decides which union member is read, written, compared or released, so both
 * directions and the freeing of a list depend on it. Outgoing values pass through handed_value and
 * incoming ones through group_of, which undo each other's conversions of angles, handles and
 * entity names. stored_changes walks a record and its edited list in step and reports just the
 * values that differ. Nodes and short texts are recycled through caches that belong to the current
 * thread, so no lock is taken.
 */
#include "resbuf.h"

#include "drawing/schema.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <optional>

namespace brisk::sds {

using drawing::Group;
using drawing::ObjectId;
using drawing::ValueType;

namespace {

// Named result types are settled by the switch, so they never reach the range tests below it. What
// remains is read as a group code.
RbKind kind_of(int t) {
    switch (t) {
    case RTREAL:
    case RTANG:
    case RTORINT:
        return RbKind::Real;
    case RTPOINT:
    case RT3DPOINT:
        return RbKind::Point;
    case RTSHORT:
        return RbKind::Short;
    case RTLONG:
        return RbKind::Long;
    case RTSTR:
    case RTDXF0:
        return RbKind::Text;
    case RTENAME:
    case RTPICKS:
        return RbKind::Name;
    case RTNONE:
    case RTVOID:
    case RTLB:
    case RTLE:
    case RTDOTE:
        return RbKind::None;
    default:
        break;
    }
    // The negative codes carry no schema type: -1 and -2 hold entity names, -3 holds no value, and
    // the rest, such as the -4 operators of a filter, hold text.
    if (t == -1 || t == -2) return RbKind::Name;
    if (t == -3) return RbKind::None;
    if (t < 0) return RbKind::Text;
    if (t >= 5000) return RbKind::None;
    switch (drawing::value_type_of(t)) {
    case ValueType::Text:
    case ValueType::Binary:
        return RbKind::Text;
    case ValueType::Real:
        return RbKind::Real;
    case ValueType::Point:
        return RbKind::Point;
    case ValueType::Int16:
    case ValueType::Bool:
        return RbKind::Short;
    case ValueType::Int32:
    case ValueType::Int64:
        return RbKind::Long;
    case ValueType::Handle:
        // A handle that refers to another object travels as an entity name, while any other handle
        // code travels as text.
        return drawing::is_handle_ref_code(t) ? RbKind::Name : RbKind::Text;
    }
    return RbKind::Text;
}

// Every buffer made, read or freed asks: the group codes are looked up once.
constexpr int kFirstCode = -5, kLastCode = 1071;

} // namespace

// The table is filled on the first call, which the language makes safe between threads. Code -5
// sits at index 0, code 0 at index 5 and code 1071 at index 1076; a code outside that range is
// worked out afresh each time.
RbKind rb_kind(int t) {
    static const auto table = [] {
        std::array<RbKind, kLastCode - kFirstCode + 1> kinds{};
        for (int code = kFirstCode; code <= kLastCode; ++code)
            kinds[size_t(code - kFirstCode)] = kind_of(code);
        return kinds;
    }();
    if (t >= kFirstCode && t <= kLastCode) return table[size_t(t - kFirstCode)];
    return kind_of(t);
}

namespace {

// Freed result buffers kept for the next lists of the same thread: lists are
// made and freed by the thousand, far more at once than the allocator's own
// per-thread cache holds. Each node stays a malloc'd block of its own, so a
// free() of one is as right as before.
struct NodeCache {
    sds_resbuf* head = nullptr;
    size_t count = 0;
    // Runs when the thread ends. Texts need no care here, because free_list releases a node's text
    // before the node enters the cache.
    ~NodeCache() {
        while (head) {
            sds_resbuf* next = head->rbnext;
            std::free(head);
            head = next;
        }
    }
};
// A list may be freed on another thread than the one that made it; its nodes then simply join the
// freeing thread's cache.
thread_local NodeCache t_nodes;
// The limit holds for nodes and for texts separately. Blocks beyond it go straight back to the
// allocator.
constexpr size_t kCachedNodes = 8192;

// The blocks of short texts (types, markers, layers, handles: most texts of
// a list), kept the same way. Any block of a fitting size that comes back
// is taken, whoever allocated it.
constexpr size_t kShortText = 24;
// A cached block has no header: its first bytes hold the pointer to the next block, moved with
// memcpy because the block is plain char storage.
struct TextCache {
    char* head = nullptr;
    size_t count = 0;
    ~TextCache() {
        while (head) {
            char* next;
            std::memcpy(&next, head, sizeof next);
            std::free(head);
            head = next;
        }
    }
};
thread_local TextCache t_texts;

void release_text(char* text) {
    TextCache& cache = t_texts;
    // The usable size is asked because the block may come from elsewhere. Blocks of 24 to 48 bytes
    // are kept: smaller ones could not hold every short text, and larger ones would tie up memory.
    // Null counts as 0 and ends in free(), which ignores it.
    size_t room = text ? ::malloc_usable_size(text) : 0;
    if (room >= kShortText && room <= 2 * kShortText && cache.count < kCachedNodes) {
        std::memcpy(text, &cache.head, sizeof cache.head);
        cache.head = text;
        ++cache.count;
    } else {
        std::free(text);
    }
}

} // namespace

// Takes the most recently cached node before asking malloc. Returns null when malloc fails.
sds_resbuf* new_rb(int restype) {
    NodeCache& cache = t_nodes;
    sds_resbuf* rb = cache.head;
    if (rb) {
        cache.head = rb->rbnext;
        --cache.count;
    } else {
        rb = static_cast<sds_resbuf*>(std::malloc(sizeof(sds_resbuf)));
        if (!rb) return nullptr;
    }
    // A recycled node still holds its cache link and old value. Without clearing, a stale rstring
    // could be released a second time by free_list.
    std::memset(rb, 0, sizeof(sds_resbuf));
    rb->restype = int16_t(restype);
    return rb;
}

// Releases the nodes and the texts they own. The restype must still match the member in use, since
// it alone decides whether rstring is released, and that text must be a malloc'd block.
void free_list(sds_resbuf* list) {
    NodeCache& cache = t_nodes;
    while (list) {
        // Read before the node is cached, because caching overwrites rbnext.
        sds_resbuf* next = list->rbnext;
        if (rb_kind(list->restype) == RbKind::Text) release_text(list->resval.rstring);
        if (cache.count < kCachedNodes) {
            list->rbnext = cache.head;
            cache.head = list;
            ++cache.count;
        } else {
            std::free(list);
        }
        list = next;
    }
}

// The copy belongs to the caller; an empty text gives an empty string, not null. Null is returned
// when malloc fails.
char* copy_text(std::string_view text) {
    char* s = nullptr;
    // 23 characters and the terminator just fill a 24-byte block; 24 characters need a block of
    // their own size.
    if (text.size() < kShortText) {
        TextCache& cache = t_texts;
        if (cache.head) {
            s = cache.head;
            std::memcpy(&cache.head, s, sizeof cache.head);
            --cache.count;
        } else {
            // The full 24 bytes are allocated even for one character, so that the block is fit for
            // any short text once it is released.
            s = static_cast<char*>(std::malloc(kShortText));
        }
    } else {
        s = static_cast<char*>(std::malloc(text.size() + 1));
    }
    if (!s) return nullptr;
    std::memcpy(s, text.data(), text.size());
    s[text.size()] = 0;
    return s;
}

void make_name(const drawing::Drawing& d, ObjectId id, int32_t name[2]) {
    // An id of 0 gives {0, 0}, the form is_null_name recognises. With serial 7, record 42 becomes
    // {7, 42}.
    name[0] = id ? int32_t(d.serial()) : 0;
    name[1] = int32_t(id);
}

ObjectId name_to_id(const drawing::Drawing& d, const int32_t name[2]) {
    // The serial keeps a name from one drawing from picking the record with the same id in
    // another.
    if (!name || name[0] != int32_t(d.serial())) return drawing::kNoObject;
    // Ids run from 1 to record_count() inclusive. Whether the record is erased is not looked at;
    // callers that care must ask.
    if (name[1] <= 0 || size_t(name[1]) > d.record_count()) return drawing::kNoObject;
    return ObjectId(name[1]);
}

bool is_null_name(const int32_t name[2]) {
    return !name || (name[0] == 0 && name[1] == 0);
}

namespace {

// DXF files keep some angles in degrees; the programming interface hands
// out radians, as CAD hosts do (the table is the schema's).
bool is_degree_angle(std::string_view type, int code) {
    return drawing::angle_in_degrees(type, code);
}

// Degrees in one radian: 90 degrees divided by this is 1.5708 going out, and multiplying restores
// 90 coming back.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Gives the text of the first type buffer, written as code 0 or RTDXF0, or an empty view. The view
// points into the list and lasts no longer than that text.
std::string_view list_type(const sds_resbuf* list) {
    for (const sds_resbuf* rb = list; rb; rb = rb->rbnext)
        if ((rb->restype == 0 || rb->restype == RTDXF0) && rb->resval.rstring)
            return rb->resval.rstring;
    return {};
}

} // namespace

namespace {

// What sds_entget hands out for group `g` of a `type` entity: the value
// put into `rb` (zeroed), but a text, which is returned instead (made in
// `scratch` where it has to be).
std::string_view handed_value(const drawing::Drawing& d, std::string_view type, const Group& g,
                              sds_resbuf& rb, std::string& scratch) {
    // A group whose stored value does not match its kind comes out as zero, a null name or an
    // empty text, not as an error.
    switch (rb_kind(g.code)) {
    case RbKind::Real:
        rb.resval.rreal = g.is_real() ? g.real() : 0;
        if (is_degree_angle(type, g.code)) rb.resval.rreal /= kDegrees;
        break;
    case RbKind::Point:
        if (g.is_point()) {
            rb.resval.rpoint[0] = g.point().x;
            rb.resval.rpoint[1] = g.point().y;
            rb.resval.rpoint[2] = g.point().z;
        }
        break;
    case RbKind::Short:
        rb.resval.rint = g.is_integer() ? int16_t(g.integer()) : 0;
        break;
    case RbKind::Long:
        rb.resval.rlong = g.is_integer() ? int32_t(g.integer()) : 0;
        break;
    case RbKind::Name: {
        ObjectId target = g.is_integer() ? d.by_handle(g.handle()) : drawing::kNoObject;
        make_name(d, target, rb.resval.rlname);
        break;
    }
    case RbKind::Text:
        if (g.is_text()) return g.text();
        // The view returned here points into `scratch`, so it must be used before `scratch`
        // changes; the one above points into the group itself.
        if (g.is_integer()) return scratch = drawing::handle_text(g.handle());
        return {};
    case RbKind::None:
        break;
    }
    return {};
}

// Appends result buffers to a list, one for each group.
class ListBuilder {
  public:
    // The drawing and the type text are referred to, not copied, so both must outlive the builder.
    ListBuilder(const drawing::Drawing& d, std::string_view type) : d_(d), type_(type) {}

    void add_name(int code, ObjectId id) {
        sds_resbuf* rb = new_rb(code);
        make_name(d_, id, rb->resval.rlname);
        append(rb);
    }

    void add(const Group& g) {
        sds_resbuf* rb = new_rb(g.code);
        std::string_view text = handed_value(d_, type_, g, *rb, scratch_);
        // The buffer gets its own copy, because the view may point into scratch_, which the next
        // group can overwrite.
        if (rb_kind(g.code) == RbKind::Text) rb->resval.rstring = copy_text(text);
        append(rb);
    }

    // Passes ownership to the caller, to be released with free_list, and leaves the builder empty.
    // Null when nothing was appended.
    sds_resbuf* take() {
        sds_resbuf* list = head_;
        head_ = nullptr;
        tail_ = &head_;
        return list;
    }

  private:
    void append(sds_resbuf* rb) {
        *tail_ = rb;
        tail_ = &rb->rbnext;
    }

    const drawing::Drawing& d_;
    std::string_view type_;
    std::string scratch_;
    sds_resbuf* head_ = nullptr;
    // Points at the link the next buffer goes into: head_ at first, then the last buffer's rbnext.
    // Appending thus needs neither a walk nor a special case for the first buffer.
    sds_resbuf** tail_ = &head_;
};

} // namespace

sds_resbuf* to_list(const drawing::Drawing& d, const drawing::GroupList& groups, ObjectId self) {
    ListBuilder list(d, drawing::type_of(groups));
    if (self) list.add_name(-1, self);
    for (const Group& g : groups)
        list.add(g);
    return list.take();
}

sds_resbuf* entity_list(const drawing::Drawing& d, ObjectId id) {
    const drawing::Record* r = d.get(id);
    if (!r) return nullptr;
    ListBuilder list(d, drawing::type_of(r->groups));
    list.add_name(-1, id);
    // The groups are visited through a plain function and a context pointer. add() copies what it
    // needs, so a group has to exist only during its call.
    drawing::for_each_complete(
        r->groups, d.version,
        [](void* to, const Group& g) { static_cast<ListBuilder*>(to)->add(g); }, &list);
    return list.take();
}

namespace {

// The group a result buffer of a `type` list stands for. False with `error`
// when its value does not fit its code or a name names nothing; true with
// no group for the codes that are not part of the stored data.
bool group_of(const drawing::Drawing& d, const sds_resbuf* rb, std::string_view type, int code,
              std::optional<Group>& out, std::string& error) {
    // Cleared first, so that a code of kind None returns true with no group and never an earlier
    // buffer's value.
    out.reset();
    switch (rb_kind(code)) {
    case RbKind::Real:
        out.emplace(code,
                    is_degree_angle(type, code) ? rb->resval.rreal * kDegrees : rb->resval.rreal);
        break;
    case RbKind::Point:
        out.emplace(
            code, drawing::Vec3{rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]});
        break;
    case RbKind::Short:
        out.emplace(code, int64_t(rb->resval.rint));
        break;
    case RbKind::Long:
        out.emplace(code, int64_t(rb->resval.rlong));
        break;
    case RbKind::Name: {
        ObjectId target = name_to_id(d, rb->resval.rlname);
        uint64_t handle = target ? d.handle_of(target) : 0;
        // A null name is accepted and stored as handle 0; only a name that is set but finds no
        // record is refused.
        if (!target && !is_null_name(rb->resval.rlname)) {
            error = "group " + std::to_string(code) + " names no entity of this drawing";
            return false;
        }
        out.emplace(code, int64_t(handle));
        break;
    }
    case RbKind::Text: {
        if (!rb->resval.rstring) {
            error = "group " + std::to_string(code) + " has no text";
            return false;
        }
        std::string text(rb->resval.rstring);
        ValueType vt = drawing::value_type_of(code);
        // An object's own handle was handed out as text, so it is parsed back to the integer form
        // in which handles are stored. Other texts are kept as they are.
        if (vt == ValueType::Handle && !drawing::is_handle_ref_code(code)) {
            uint64_t h = 0;
            if (!drawing::parse_handle(text, h)) {
                error = "group " + std::to_string(code) + " is not a handle: " + text;
                return false;
            }
            out.emplace(code, int64_t(h));
        } else {
            out.emplace(code, std::move(text));
        }
        break;
    }
    case RbKind::None:
        break;
    }
    return true;
}

// Compares bits, not values: a NaN equals an identical NaN, and 0.0 differs from -0.0.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether `rb` holds what sds_entget hands out for `g`.
bool gives(const drawing::Drawing& d, std::string_view type, const Group& g, const sds_resbuf* rb) {
    int code = rb->restype == RTDXF0 ? 0 : rb->restype;
    if (code != g.code) return false;
    sds_resbuf want{};
    // Kept between calls to reuse its memory; `text` may point into it and is valid until the next
    // call on this thread.
    thread_local std::string scratch;
    std::string_view text = handed_value(d, type, g, want, scratch);
    const auto& a = want.resval;
    const auto& b = rb->resval;
    switch (rb_kind(g.code)) {
    case RbKind::Real:
        return same_bits(a.rreal, b.rreal);
    case RbKind::Point:
        return same_bits(a.rpoint[0], b.rpoint[0]) && same_bits(a.rpoint[1], b.rpoint[1]) &&
               same_bits(a.rpoint[2], b.rpoint[2]);
    case RbKind::Short:
        return a.rint == b.rint;
    case RbKind::Long:
        return a.rlong == b.rlong;
    case RbKind::Name:
        return a.rlname[0] == b.rlname[0] && a.rlname[1] == b.rlname[1];
    case RbKind::Text:
        return b.rstring && text == b.rstring;
    case RbKind::None:
        return true;
    }
    return false;
}

} // namespace

bool from_list(const drawing::Drawing& d, const sds_resbuf* list, drawing::GroupList& groups,
               ObjectId& self, std::string& error, bool filter) {
    self = drawing::kNoObject;
    groups.clear();
    size_t count = 0;
    for (const sds_resbuf* rb = list; rb; rb = rb->rbnext) {
        // This counting pass must come first: it stops a circular list, which the loop below would
        // follow forever. A million buffers pass and one more is refused.
        if (++count > 1000000) {
            error = "the list is too long (or loops back on itself)";
            return false;
        }
    }
    groups.reserve(count);
    // The type decides which real values are angles to turn back into degrees. For a filter it
    // stays empty.
    std::string type = filter ? std::string() : drawing::upper(list_type(list));
    std::optional<Group> g;
    for (const sds_resbuf* rb = list; rb; rb = rb->rbnext) {
        int code = rb->restype;
        if (code == RTDXF0) code = 0;
        if (code == -1) {
            // A name that finds no record leaves `self` as kNoObject without an error. If -1
            // occurs more than once, the last one counts.
            self = name_to_id(d, rb->resval.rlname);
            continue;
        }
        // Must come before the skip below, which drops -4 when the list is not a filter. An
        // operator with null text is kept as an empty one.
        if (code == -4 && filter) {
            groups.emplace_back(-4, std::string(rb->resval.rstring ? rb->resval.rstring : ""));
            continue;
        }
        if (code == -2 || code == -3 || code == -4 || code == -5 || code >= 5000 || code < -5)
            continue; // host-computed or not part of the stored data
        // On failure `groups` holds what was converted up to the bad buffer, so it is not to be
        // used.
        if (!group_of(d, rb, type, code, g, error)) return false;
        if (g) groups.push_back(std::move(*g));
    }
    return true;
}

ObjectId stored_changes(const drawing::Drawing& d, const sds_resbuf* list,
                        std::vector<drawing::Drawing::ValueChange>& changes) {
    changes.clear();
    // The name must come first, as entity_list puts it, because the walk pairs the buffer after it
    // with the record's first group.
    if (!list || list->restype != -1) return drawing::kNoObject;
    ObjectId id = name_to_id(d, list->resval.rlname);
    const drawing::Record* r = id && d.is_live(id) ? d.get(id) : nullptr;
    if (!r) return drawing::kNoObject;
    struct Walk {
        const drawing::Drawing& d;
        const drawing::GroupList& stored;
        std::string_view type;
        const sds_resbuf* rb;
        std::vector<drawing::Drawing::ValueChange>& changes;
        // After the stored group at index 3 this is 4, so a changed default shown next is recorded
        // as an insertion at 4.
        uint32_t next_stored = 0; // where a group given as a default goes in
        bool ok = true;
    } walk{d, r->groups, drawing::type_of(r->groups), list->rbnext, changes};
    drawing::for_each_complete(
        r->groups, d.version,
        [](void* context, const Group& g) {
            Walk& w = *static_cast<Walk*>(context);
            // A failed match cannot stop the visit from in here, so the remaining groups are
            // passed over.
            if (!w.ok) return;
            // The list ended before the record's groups did, so a group was removed.
            if (!w.rb) {
                w.ok = false;
                return;
            }
            const sds_resbuf* rb = w.rb;
            w.rb = rb->rbnext;
            const Group* base = w.stored.data();
            // The address tells a stored group, which lies inside the record's own array, from one
            // supplied as a default. This works only while stored groups are visited by reference,
            // not as copies.
            bool stored = &g >= base && &g < base + w.stored.size();
            if (stored) w.next_stored = uint32_t(&g - base) + 1;
            if (gives(w.d, w.type, g, rb)) return;
            int code = rb->restype == RTDXF0 ? 0 : rb->restype;
            if (code != g.code) {
                w.ok = false;
                return;
            }
            std::optional<Group> now;
            std::string error;
            // The new value must be of the same alternative as the old one; otherwise it is no
            // plain change of value and the whole list is turned down.
            if (!group_of(w.d, rb, w.type, code, now, error) || !now ||
                now->value.index() != g.value.index()) {
                w.ok = false;
                return;
            }
            if (stored)
                w.changes.push_back({uint32_t(&g - base), false, std::move(*now)});
            else
                w.changes.push_back({w.next_stored, true, std::move(*now)});
        },
        &walk);
    // Buffers left over mean that groups were added. On kNoObject `changes` may still hold entries
    // found before the mismatch, so the returned id must be checked first.
    return walk.ok && !walk.rb && !changes.empty() ? id : drawing::kNoObject;
}

} // namespace brisk::sds
