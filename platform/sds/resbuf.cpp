/*
 * Converts between the drawing's typed groups and linked lists of C result buffers, in both
 * directions. A buffer's type code decides through rb_kind which union member holds its value;
 * building, reading and freeing all ask that one function, so they have to agree on it.
 * ListBuilder appends buffers for to_list and entity_list, while from_list walks a list back into
 * groups and reverses the same conversions of angles, handles and entity names. Nodes and their
 * text are separate malloc blocks, and free_list releases both.
 */
#include "resbuf.h"

#include "drawing/schema.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace brisk::sds {

using drawing::Group;
using drawing::ObjectId;
using drawing::ValueType;

namespace {

// The interface's own types from 5000 up are matched by name first, then negative codes are
// settled, so the schema is asked just about codes 0 to 4999.
RbKind kind_of(int t) {
    switch (t) {
    case RTREAL:
    case RTANG:
    case RTORINT: return RbKind::Real;
    case RTPOINT:
    case RT3DPOINT: return RbKind::Point;
    case RTSHORT: return RbKind::Short;
    case RTLONG: return RbKind::Long;
    case RTSTR:
    case RTDXF0: return RbKind::Text;
    case RTENAME:
    case RTPICKS: return RbKind::Name;
    case RTNONE:
    case RTVOID:
    case RTLB:
    case RTLE:
    case RTDOTE: return RbKind::None;
    default: break;
    }
    if (t == -1 || t == -2) return RbKind::Name;
    if (t == -3) return RbKind::None;
    // The remaining negative codes hold strings, such as the -4 operators that from_list keeps in
    // a filter, so free_list frees their text.
    if (t < 0) return RbKind::Text;
    if (t >= 5000) return RbKind::None;
    switch (drawing::value_type_of(t)) {
    case ValueType::Text:
    case ValueType::Binary: return RbKind::Text;
    case ValueType::Real: return RbKind::Real;
    case ValueType::Point: return RbKind::Point;
    case ValueType::Int16:
    case ValueType::Bool: return RbKind::Short;
    case ValueType::Int32:
    case ValueType::Int64: return RbKind::Long;
    // A handle that refers to another object travels as an entity name; other handles travel as
    // text, which from_list parses back.
    case ValueType::Handle: return drawing::is_handle_ref_code(t) ? RbKind::Name : RbKind::Text;
    }
    return RbKind::Text;
}

// Every buffer made, read or freed asks: the group codes are looked up once.
constexpr int kFirstCode = -5, kLastCode = 1071;

} // namespace

RbKind rb_kind(int t) {
    // Built once, on the first call. Slots are shifted by kFirstCode: code -5 sits in slot 0, code
    // 0 in slot 5 and code 1071 in slot 1076.
    static const auto table = [] {
        std::array<RbKind, kLastCode - kFirstCode + 1> kinds{};
        for (int code = kFirstCode; code <= kLastCode; ++code)
            kinds[size_t(code - kFirstCode)] = kind_of(code);
        return kinds;
    }();
    if (t >= kFirstCode && t <= kLastCode) return table[size_t(t - kFirstCode)];
    return kind_of(t);
}

sds_resbuf* new_rb(int restype) {
    // malloc and clearing rather than calloc: calloc passes the allocator's
    // per-thread cache by, and lists are made and freed by the thousand.
    auto* rb = static_cast<sds_resbuf*>(std::malloc(sizeof(sds_resbuf)));
    if (rb) {
        // Clearing gives a null rbnext, which ends a list without a further step in append, and a
        // null rstring, which free_list can pass to free.
        std::memset(rb, 0, sizeof(sds_resbuf));
        rb->restype = int16_t(restype);
    }
    return rb;
}

// Whether rstring is freed depends on restype alone, so a buffer's type must not be switched to or
// from a text kind without dealing with the string first.
void free_list(sds_resbuf* list) {
    while (list) {
        sds_resbuf* next = list->rbnext;
        if (rb_kind(list->restype) == RbKind::Text) std::free(list->resval.rstring);
        std::free(list);
        list = next;
    }
}

// Copies by length, since a string_view need not end in a zero. Returns null when memory runs out.
char* copy_text(std::string_view text) {
    char* s = static_cast<char*>(std::malloc(text.size() + 1));
    if (!s) return nullptr;
    std::memcpy(s, text.data(), text.size());
    s[text.size()] = 0;
    return s;
}

void make_name(const drawing::Drawing& d, ObjectId id, int32_t name[2]) {
    // Id 0 gives {0, 0}, the form is_null_name recognises, and not the serial with a zero behind
    // it.
    name[0] = id ? int32_t(d.serial()) : 0;
    name[1] = int32_t(id);
}

ObjectId name_to_id(const drawing::Drawing& d, const int32_t name[2]) {
    if (!name || name[0] != int32_t(d.serial())) return drawing::kNoObject;
    // Ids run from 1 to record_count: with 3 records, 3 is accepted and 4 is not. Negative second
    // words belong to selection sets. An erased record can still pass, so callers that need a live
    // one ask is_live as well.
    if (name[1] <= 0 || size_t(name[1]) > d.record_count()) return drawing::kNoObject;
    return ObjectId(name[1]);
}

bool is_null_name(const int32_t name[2]) { return !name || (name[0] == 0 && name[1] == 0); }

namespace {

// DXF files keep some angles in degrees; the programming interface hands
// out radians, as CAD hosts do (the table is the schema's).
bool is_degree_angle(std::string_view type, int code) {
    return drawing::angle_in_degrees(type, code);
}

// Degrees in one radian, about 57.2958. ListBuilder divides by it and from_list multiplies, so 90
// goes out as about 1.5708 and comes back as 90.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Finds the first non-null type text. The view points into the list's own string, so it must not
// outlive that buffer.
std::string_view list_type(const sds_resbuf* list) {
    for (const sds_resbuf* rb = list; rb; rb = rb->rbnext)
        if ((rb->restype == 0 || rb->restype == RTDXF0) && rb->resval.rstring) return rb->resval.rstring;
    return {};
}

}  // namespace

namespace {

// Appends result buffers to a list, one for each group.
class ListBuilder {
  public:
    // Keeps a reference and a view, so the drawing and the type text must both outlive the
    // builder.
    ListBuilder(const drawing::Drawing& d, std::string_view type) : d_(d), type_(type) {}

    void add_name(int code, ObjectId id) {
        sds_resbuf* rb = new_rb(code);
        make_name(d_, id, rb->resval.rlname);
        append(rb);
    }

    // Each group yields one buffer, even when its stored value does not match the kind of its
    // code; the value is then zero, a null name or empty text.
    void add(const Group& g) {
        sds_resbuf* rb = new_rb(g.code);
        switch (rb_kind(g.code)) {
        case RbKind::Real:
            rb->resval.rreal = g.is_real() ? g.real() : 0;
            if (is_degree_angle(type_, g.code)) rb->resval.rreal /= kDegrees;
            break;
        case RbKind::Point:
            if (g.is_point()) {
                rb->resval.rpoint[0] = g.point().x;
                rb->resval.rpoint[1] = g.point().y;
                rb->resval.rpoint[2] = g.point().z;
            }
            break;
        case RbKind::Short: rb->resval.rint = g.is_integer() ? int16_t(g.integer()) : 0; break;
        case RbKind::Long: rb->resval.rlong = g.is_integer() ? int32_t(g.integer()) : 0; break;
        case RbKind::Name: {
            ObjectId target = g.is_integer() ? d_.by_handle(g.handle()) : drawing::kNoObject;
            make_name(d_, target, rb->resval.rlname);
            break;
        }
        case RbKind::Text:
            if (g.is_text())
                rb->resval.rstring = copy_text(g.text());
            else if (g.is_integer())
                rb->resval.rstring = copy_text(drawing::handle_text(g.handle()));
            else
                rb->resval.rstring = copy_text("");
            break;
        case RbKind::None: break;
        }
        append(rb);
    }

    // Passes the list to the caller, who releases it with free_list, and leaves the builder empty
    // and ready for another.
    sds_resbuf* take() {
        sds_resbuf* list = head_;
        head_ = nullptr;
        tail_ = &head_;
        return list;
    }

  private:
    void append(sds_resbuf* rb) {
        *tail_ = rb;
        // tail_ holds the address of the link to fill next, at first head_ itself, so the first
        // buffer needs no special case.
        tail_ = &rb->rbnext;
    }

    const drawing::Drawing& d_;
    std::string_view type_;
    sds_resbuf* head_ = nullptr;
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
    // The callback captures nothing; the builder reaches it through the void pointer.
    drawing::for_each_complete(
        r->groups, d.version,
        [](void* to, const Group& g) { static_cast<ListBuilder*>(to)->add(g); }, &list);
    return list.take();
}

// On failure, groups keeps whatever was converted before the bad buffer, so callers should use it
// after a true result.
bool from_list(const drawing::Drawing& d, const sds_resbuf* list, drawing::GroupList& groups,
               ObjectId& self, std::string& error, bool filter) {
    self = drawing::kNoObject;
    groups.clear();
    size_t count = 0;
    for (const sds_resbuf* rb = list; rb; rb = rb->rbnext) {
        // Counting comes first so that a circular list is caught before any group is stored. A
        // list of 1000000 buffers passes, one more fails.
        if (++count > 1000000) {
            error = "the list is too long (or loops back on itself)";
            return false;
        }
    }
    groups.reserve(count);
    std::string type = filter ? std::string() : drawing::upper(list_type(list));
    for (const sds_resbuf* rb = list; rb; rb = rb->rbnext) {
        int code = rb->restype;
        // Must come before the test for 5000 and up, or the entity type sent as RTDXF0 (5020)
        // would be dropped.
        if (code == RTDXF0) code = 0;
        if (code == -1) {
            // A name that does not resolve leaves self at kNoObject without an error, unlike the
            // name groups further down.
            self = name_to_id(d, rb->resval.rlname);
            continue;
        }
        if (code == -4 && filter) {
            groups.emplace_back(-4, std::string(rb->resval.rstring ? rb->resval.rstring : ""));
            continue;
        }
        // Past this point the code lies between 0 and 4999, so the kinds below come from the
        // schema.
        if (code == -2 || code == -3 || code == -4 || code == -5 || code >= 5000 || code < -5)
            continue;  // host-computed or not part of the stored data
        switch (rb_kind(code)) {
        case RbKind::Real:
            groups.emplace_back(code, is_degree_angle(type, code) ? rb->resval.rreal * kDegrees
                                                                  : rb->resval.rreal);
            break;
        case RbKind::Point:
            groups.emplace_back(code,
                                drawing::Vec3{rb->resval.rpoint[0], rb->resval.rpoint[1],
                                              rb->resval.rpoint[2]});
            break;
        case RbKind::Short: groups.emplace_back(code, int64_t(rb->resval.rint)); break;
        case RbKind::Long: groups.emplace_back(code, int64_t(rb->resval.rlong)); break;
        case RbKind::Name: {
            ObjectId target = name_to_id(d, rb->resval.rlname);
            uint64_t handle = target ? d.handle_of(target) : 0;
            // A null name is stored as handle 0. A name that is not null but resolves to nothing,
            // such as one from another drawing, fails the whole list.
            if (!target && !is_null_name(rb->resval.rlname)) {
                error = "group " + std::to_string(code) + " names no entity of this drawing";
                return false;
            }
            Group g(code, int64_t(handle));
            groups.push_back(std::move(g));
            break;
        }
        case RbKind::Text: {
            if (!rb->resval.rstring) {
                error = "group " + std::to_string(code) + " has no text";
                return false;
            }
            std::string text(rb->resval.rstring);
            ValueType vt = drawing::value_type_of(code);
            // The reverse of ListBuilder's text case: a handle that is not a reference arrives as
            // text and is stored as a number.
            if (vt == ValueType::Handle && !drawing::is_handle_ref_code(code)) {
                uint64_t h = 0;
                if (!drawing::parse_handle(text, h)) {
                    error = "group " + std::to_string(code) + " is not a handle: " + text;
                    return false;
                }
                groups.emplace_back(code, int64_t(h));
            } else {
                groups.emplace_back(code, std::move(text));
            }
            break;
        }
        case RbKind::None: break;
        }
    }
    return true;
}

}  // namespace brisk::sds
