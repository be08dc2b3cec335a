// DXF reader: one read of the whole file, a line scanner over it, numbers by
// std::from_chars (plain decimals by a shorter way that rounds the same).
// Faults become an error naming the line, or a warning when the load can
// repair them without losing anything a user would miss.
#include "binary.h"
#include "codepage.h"
#include "drawing/heap.h"
#include "dxf.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace brisk::dxf {

using namespace drawing;

namespace {

// Longest allowed chain of blocks within blocks: check_nesting() accepts a depth of 64 and fails
// the load at 65.
constexpr int kMaxNesting = 64;
// Warnings past this number are only counted, and run() adds one closing line with the count.
constexpr size_t kMaxWarnings = 50;

// Thrown by Reader::fail() to leave any depth of reading at once. read_memory() turns it into the
// result's error; a worker thread in read_entities_in_parallel() swallows it.
struct Failure {
    std::string message;
};

struct Token {
    int code = 0;
    std::string_view value;
    size_t line = 0; // line of the group code
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string shown(std::string_view v);

// 'value', built by appending (GCC 12 warns falsely on "'" + std::string).
std::string quoted(std::string_view v) {
    std::string out(1, '\'');
    out += shown(v);
    out += '\'';
    return out;
}

// Most lines of a DXF file are a few bytes long: the first eight are looked
// at in one word before memchr is called.
const char* find_newline(const char* p, const char* end) {
    if (std::endian::native == std::endian::little && end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        uint64_t x = w ^ 0x0A0A0A0A0A0A0A0AULL; // zero bytes where '\n' is
        uint64_t hit = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
        if (hit) return p + (std::countr_zero(hit) >> 3); // little-endian: first byte lowest
        p += 8;
    }
    return static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
}

// Powers of ten a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "-123.456" with few enough digits that the digits and the power of ten are
// both exact doubles: one division then rounds as from_chars does.
bool parse_plain_decimal(std::string_view s, double& d) {
    const char* p = s.data();
    const char* e = p + s.size();
    const bool negative = p < e && *p == '-';
    if (negative) ++p;
    uint64_t digits = 0;
    const char* first = p;
    while (p < e && unsigned(*p - '0') < 10)
        digits = digits * 10 + unsigned(*p++ - '0');
    size_t whole = size_t(p - first), fraction = 0;
    if (whole == 0) return false;
    if (p < e && *p == '.') {
        const char* f = ++p;
        while (p < e && unsigned(*p - '0') < 10)
            digits = digits * 10 + unsigned(*p++ - '0');
        fraction = size_t(p - f);
        if (fraction == 0) return false;
    }
    if (p != e || whole + fraction > 19 || digits > (uint64_t(1) << 53) || fraction > 22)
        return false;
    d = double(digits) / kExactTens[fraction];
    if (negative) d = -d;
    return true;
}

bool parse_double(std::string_view s, double& d) {
    if (parse_plain_decimal(s, d)) return true;
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(d);
}

bool parse_int(std::string_view s, int64_t& v) {
    // Plain digits, short enough not to overflow.
    if (!s.empty() && s.size() <= 18) {
        size_t i = s[0] == '-' ? 1 : 0;
        int64_t n = 0;
        for (; i < s.size() && unsigned(s[i] - '0') < 10; ++i)
            n = n * 10 + (s[i] - '0');
        if (i == s.size() && i > size_t(s[0] == '-')) {
            v = s[0] == '-' ? -n : n;
            return true;
        }
    }
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A value as it may be quoted in a message: short, printable.
std::string shown(std::string_view v) {
    // Control characters become '?' so that a damaged file cannot break a message over several
    // lines. Text over 40 bytes is cut and marked with "...".
    std::string out;
    for (unsigned char c : v.substr(0, 40))
        out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    if (v.size() > 40) out += "...";
    return out;
}

// An INSERT or DIMENSION naming a block, checked once all blocks are known.
struct Reference {
    int block; // -1 for the entities section
    std::string name;
    size_t line;
};

// A record read on a reader thread, with what the joining thread needs of it
// so that it does not look at the groups again.
struct PieceRecord {
    enum How : uint8_t { kNoHandle, kHandle, kLookAgain };
    uint64_t handle = 0;
    uint32_t line = 0; // of its group 0, counted within the piece
    How how = kNoHandle;
};

// Memory straight from the system and back to it when freed, for lists that
// live only until their records are appended: on a reader thread's heap they
// would leave holes between the records.
template <class T> struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U> PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = ::mmap(nullptr, std::max<size_t>(n, 1) * sizeof(T), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { ::munmap(p, std::max<size_t>(n, 1) * sizeof(T)); }
    friend bool operator==(PageAllocator, PageAllocator) { return true; }
};

template <class T> using PageVector = std::vector<T, PageAllocator<T>>;

// One piece of the ENTITIES section, read by whichever reader thread takes it.
struct Piece {
    enum State : uint8_t { kPending, kRead, kFailed };
    const char* begin = nullptr;
    const char* end = nullptr;
    PageVector<GroupList> records;
    PageVector<PieceRecord> keys;
    std::vector<Reference> refs; // lines counted within the piece
    size_t lines = 0;
    const char* after = nullptr; // past the section's ENDSEC, when the section ends here
    std::atomic<State> state{kPending};
};

class Reader {
  public:
    Reader(std::string_view data, const std::string& name, ReadResult& result)
        : p_(data.data()), end_(data.data() + data.size()), name_(name), result_(result) {}

    void run();

  private:
    // ---- scanning ----
    bool next_line(std::string_view& out) {
        if (p_ >= end_) return false;
        const char* nl = find_newline(p_, end_);
        const char* stop = nl ? nl : end_;
        out = std::string_view(p_, size_t(stop - p_));
        if (!out.empty() && out.back() == '\r') {
            out.remove_suffix(1);
            if (line_ == 0) crlf_ = true;
        }
        p_ = nl ? nl + 1 : end_;
        ++line_;
        return true;
    }

    // Tells a harmless tail from a real fault: blanks, newlines, NUL and \x1a bytes after the last
    // group count as the end of the file.
    bool only_space_left() const {
        for (const char* q = p_; q < end_; ++q)
            if (*q != ' ' && *q != '\t' && *q != '\r' && *q != '\n' && *q != '\x1a' && *q != 0)
                return false;
        return true;
    }

    bool scan(Token& t) {
        std::string_view code_line;
        if (!next_line(code_line)) return false;
        size_t at = line_;
        // Group codes are written right-aligned in three columns.
        int code = 0;
        size_t i = 0;
        while (i < code_line.size() && code_line[i] == ' ')
            ++i;
        const size_t digits_at = i;
        while (i < code_line.size() && i - digits_at < 4 && unsigned(code_line[i] - '0') < 10)
            code = code * 10 + (code_line[i++] - '0');
        if (i == code_line.size() && i > digits_at) return finish_scan(t, code, at);
        code = 0;
        std::string_view c = trim(code_line);
        if (c.empty()) {
            if (only_space_left()) return false;
            fail(at, "empty line where a group code belongs");
        }
        auto r = std::from_chars(c.data(), c.data() + c.size(), code);
        if (r.ec != std::errc() || r.ptr != c.data() + c.size())
            fail(at, "group code '" + shown(c) + "' is not a number");
        return finish_scan(t, code, at);
    }

    bool finish_scan(Token& t, int code, size_t at) {
        if (code < 0 || code > 1071)
            fail(at, "group code " + std::to_string(code) + " is out of range");
        std::string_view value;
        if (!next_line(value))
            fail(at, "the file ends after group code " + std::to_string(code) +
                         ", before its value (truncated file?)");
        t.code = code;
        t.value = value;
        t.line = at;
        return true;
    }

    // Callers take tokens through here or peek(), not straight from scan(), since a token held as
    // look-ahead would otherwise be passed over.
    bool next(Token& t) {
        if (has_la_) {
            t = la_;
            has_la_ = false;
            return true;
        }
        return scan(t);
    }

    // The pointer leads to la_ itself, so it holds only until the next token is scanned or pushed
    // back. Null means the end of the data. Clearing has_la_ afterwards consumes the token.
    const Token* peek() {
        if (!has_la_) {
            if (!scan(la_)) return nullptr;
            has_la_ = true;
        }
        return &la_;
    }

    // There is room for one token, so this may be called only while no look-ahead is held, as
    // right after next(). It hands a token such as SECTION back to the outer loop.
    void push_back(const Token& t) {
        la_ = t;
        has_la_ = true;
    }

    // ---- messages ----
    [[noreturn]] void fail(size_t line, const std::string& what) {
        throw Failure{name_ + ":" + std::to_string(line) + ": " + what};
    }

    // Takes the line as a number instead of reading line_, because by the time a fault shows,
    // look-ahead may have moved line_ further on.
    void warn(size_t line, const std::string& what) {
        if (result_.warnings.size() < kMaxWarnings)
            result_.warnings.push_back(name_ + ":" + std::to_string(line) + ": " + what);
        else
            ++dropped_warnings_;
    }

    // ---- values ----
    double real_value(const Token& t) {
        double d;
        if (!parse_double(t.value, d))
            fail(t.line + 1, "value '" + shown(t.value) + "' of group " + std::to_string(t.code) +
                                 " is not a number");
        return d;
    }

    // A real where a whole number belongs is rounded with a warning: "2.6" becomes 3. Text that is
    // no number at all fails the load.
    int64_t int_value(const Token& t) {
        int64_t v;
        if (parse_int(t.value, v)) return v;
        double d;
        // llround() needs a result that fits 64 bits, whose limit is about 9.22e18, so larger
        // values go on to the failure below.
        if (parse_double(t.value, d) && std::fabs(d) < 9e18) {
            v = std::llround(d);
            warn(t.line + 1, "value '" + shown(t.value) + "' of group " + std::to_string(t.code) +
                                 " is not a whole number; taken as " + std::to_string(v));
            return v;
        }
        fail(t.line + 1, "value '" + shown(t.value) + "' of group " + std::to_string(t.code) +
                             " is not a whole number");
    }

    void text_value(const Token& t, GroupList& out) {
        std::string s(t.value);
        // There is no codec while the header is being read; texts then stay as raw bytes until
        // read_header() decodes them.
        if (codec_ && !codec_->decode(s))
            warn(t.line + 1, "text of group " + std::to_string(t.code) +
                                 " has bytes the code page does not define; kept as Latin-1");
        out.emplace_back(t.code, std::move(s));
    }

    // Turns a token into a typed group at the end of `out`. For a point it also consumes the
    // following y and z tokens, so one call may move the reader by up to three groups.
    void convert(const Token& t, GroupList& out, bool dimstyle) {
        switch (value_type_of(t.code)) {
        case ValueType::Text:
            text_value(t, out);
            return;
        case ValueType::Binary:
            out.emplace_back(t.code, std::string(t.value));
            return;
        case ValueType::Real:
            out.emplace_back(t.code, real_value(t));
            return;
        case ValueType::Point: {
            // With code 10 the y must come next as 20 and the z as 30. A 10 followed straight by
            // 30 gives a one-dimensional point, and the 30 is left to be converted by itself.
            Vec3 p{real_value(t), 0, 0};
            uint8_t dims = 1;
            const Token* n = peek();
            if (n && n->code == t.code + 10) {
                // n points into the look-ahead slot, so its value is taken before the next peek()
                // writes over it.
                p.y = real_value(*n);
                has_la_ = false;
                dims = 2;
                n = peek();
                if (n && n->code == t.code + 20) {
                    p.z = real_value(*n);
                    has_la_ = false;
                    dims = 3;
                }
            }
            // dims records how many coordinates the file really gave, so a missing z can be told
            // from a z of 0.
            out.emplace_back(t.code, p, dims);
            return;
        }
        case ValueType::Handle: {
            if (dimstyle && t.code == 5) { // DIMBLK name in DIMSTYLE records
                text_value(t, out);
                return;
            }
            // A handle that parses is stored as an integer and a bad one as text. Code that uses
            // handles therefore checks is_integer() first. An empty value is kept as text without
            // a warning.
            uint64_t h;
            if (parse_handle(t.value, h)) {
                out.emplace_back(t.code, int64_t(h));
                return;
            }
            if (!trim(t.value).empty())
                warn(t.line + 1, "handle '" + shown(t.value) + "' of group " +
                                     std::to_string(t.code) + " is not hexadecimal; kept as text");
            out.emplace_back(t.code, std::string(t.value));
            return;
        }
        default:
            out.emplace_back(t.code, int_value(t));
            return;
        }
    }

    // Groups after a record's group 0, up to the next group 0 (left unread).
    void read_groups(GroupList& out, bool dimstyle) {
        Token t;
        while (true) {
            const Token* n = peek();
            // At the end of the data this returns quietly; the caller's next call of next() finds
            // nothing and reports the cut-off section, table or block.
            if (!n || n->code == 0) return;
            t = *n;
            has_la_ = false;
            convert(t, out, dimstyle);
        }
    }

    // A record starting with group 0 `t`; returns it with exact capacity.
    GroupList read_record(const Token& t) {
        // Groups gather in scratch_, which keeps its memory from record to record, and are then
        // moved into a list made in one allocation. `t` must be the caller's own token, not the
        // one peek() returns, since reading on replaces that.
        scratch_.clear();
        text_value(t, scratch_);
        read_groups(scratch_, t.value == "DIMSTYLE");
        return GroupList(std::make_move_iterator(scratch_.begin()),
                         std::make_move_iterator(scratch_.end()));
    }

    // Next group 0 inside a section; false at ENDSEC. A missing ENDSEC
    // (EOF or the next SECTION) is repaired with a warning.
    bool next_in_section(Token& t, const char* section, size_t started) {
        // The start line is passed in because the fault shows only at the end of the file, far
        // from the section it concerns.
        if (!next(t))
            fail(line_, std::string("the file ends inside the ") + section +
                            " section that begins on line " + std::to_string(started) +
                            " (truncated file?)");
        if (t.code != 0)
            fail(t.line, "expected group 0 in the " + std::string(section) +
                             " section, found group " + std::to_string(t.code));
        if (t.value == "ENDSEC") return false;
        if (t.value == "EOF" || t.value == "SECTION") {
            warn(t.line, std::string("the ") + section + " section has no ENDSEC");
            // run() has to see this EOF or SECTION itself, to end the file or open the next
            // section.
            push_back(t);
            return false;
        }
        return true;
    }

    ObjectId add(ContainerId c, GroupList&& g, size_t line) {
        const Group* h = g.size() > 1 ? &g[1] : nullptr;
        if (!h || (h->code != 5 && h->code != 105)) h = find(g, type_of(g) == "DIMSTYLE" ? 105 : 5);
        uint64_t handle = 0;
        if (h && h->is_integer()) {
            handle = h->handle();
            if (drawing_->by_handle(handle) != kNoObject) {
                warn(line, "handle " + handle_text(handle) + " is used twice; given a new one");
                ObjectId id = drawing_->raw_append(c, std::move(g));
                rehandle_.push_back(id);
                return id;
            }
            max_handle_ = std::max(max_handle_, handle);
        }
        return drawing_->raw_append(c, std::move(g));
    }

    void note_reference(const GroupList& g, size_t line, int block) {
        std::string_view type = type_of(g);
        if (type != "INSERT" && type != "DIMENSION") return;
        const Group* name = find(g, 2);
        if (name && name->is_text()) refs_.push_back({block, name->text(), line});
    }

    void read_header(size_t started);
    void read_classes(size_t started);
    void read_tables(size_t started);
    void read_blocks(size_t started);
    void read_records(ContainerId c, const char* section, size_t started);
    bool read_entities_in_parallel();
    void read_piece(Piece& piece, size_t k, const std::atomic<size_t>& last);
    void read_raw(const std::string& name, size_t started);
    void settle_version();
    void check_nesting();
    void finish_handles();

    const char* p_;
    const char* end_;
    size_t line_ = 0;
    bool crlf_ = false;
    Token la_;
    bool has_la_ = false;
    const std::string& name_;
    ReadResult& result_;
    size_t dropped_warnings_ = 0;
    std::unique_ptr<Drawing> drawing_;
    std::unique_ptr<CodePage> codec_;
    GroupList scratch_;
    uint64_t max_handle_ = 0;
    std::vector<ObjectId> rehandle_;
    std::vector<Reference> refs_;
    bool seen_header_ = false;
    bool header_read_ = false;
};

void Reader::read_header(size_t started) {
    // Texts are decoded after the section, once the code page is known.
    std::unique_ptr<CodePage> codec = std::move(codec_);
    Token t;
    HeaderVariable* var = nullptr;
    std::vector<HeaderVariable> vars;
    // `var` points into this vector. Growth could move the elements, but var is set again after
    // each push_back.
    vars.reserve(300);
    while (true) {
        if (!next(t))
            fail(line_, "the file ends inside the HEADER section that begins on line " +
                            std::to_string(started) + " (truncated file?)");
        if (t.code == 0) {
            if (t.value == "ENDSEC") {
                // Some writers end the header early and go on with variables.
                if (const Token* n = peek(); n && n->code == 9) {
                    warn(t.line, "ENDSEC inside the HEADER section; the variables after it kept");
                    continue;
                }
            } else {
                warn(t.line, "the HEADER section has no ENDSEC");
                push_back(t);
            }
            break;
        }
        if (t.code == 9) {
            vars.push_back(HeaderVariable{std::string(trim(t.value)), {}});
            var = &vars.back();
            continue;
        }
        if (!var) {
            warn(t.line,
                 "group " + std::to_string(t.code) + " before the first header variable; dropped");
            // Left alone, the y and z would come back as stray groups, each with a warning of its
            // own. What lands in scratch_ is cleared by the next read_record().
            if (is_point_code(t.code)) convert(t, scratch_, false); // consume its y and z
            continue;
        }
        convert(t, var->groups, false);
    }
    // The variables go in undecoded first, because settle_version() looks up $ACADVER and
    // $DWGCODEPAGE in the drawing to choose the codec.
    for (HeaderVariable& v : vars)
        drawing_->raw_set_header(v.name, v.groups);
    if (header_read_) {
        warn(started, "a second HEADER section; its variables join the first");
        codec_ = std::move(codec);
    } else {
        settle_version(); // from the variables as they are in the file
    }
    header_read_ = seen_header_ = true;
    // Header texts come before $DWGCODEPAGE may be known, so decode them now.
    for (HeaderVariable& v : vars) {
        bool changed = false;
        for (Group& x : v.groups)
            if (x.is_text() && value_type_of(x.code) == ValueType::Text) {
                std::string before = x.text();
                codec_->decode(std::get<std::string>(x.value));
                changed = changed || before != x.text();
            }
        if (changed) drawing_->raw_set_header(v.name, v.groups);
    }
}

// Sets the drawing's version and code page from its header variables and builds the codec to
// match. It must run before a section with texts is read, as text_value() leaves texts undecoded
// without a codec.
void Reader::settle_version() {
    Drawing& d = *drawing_;
    const GroupList* acadver = d.header_var("$ACADVER");
    std::string ver = acadver && !acadver->empty() && (*acadver)[0].is_text()
                          ? std::string(trim((*acadver)[0].text()))
                          : std::string();
    if (ver.empty()) {
        d.version = DxfVersion::R12;
    } else if (auto v = parse_acad_version(ver)) {
        d.version = *v;
    } else if (ver == "AC1012" || ver == "AC1014") {
        d.version = DxfVersion::R2000;
        warn(1, "version " + ver + " (R13/R14) is read as R2000 and will be saved as AC1015");
    } else if (ver < "AC1009") {
        // The names have equal length, so comparing them as text orders them by number: "AC1006"
        // sorts before "AC1009".
        d.version = DxfVersion::R12;
        warn(1, "version " + ver + " is read as R12 and will be saved as AC1009");
    } else {
        d.version = DxfVersion::R2018;
        warn(1, "unknown version " + ver + " is read as R2018");
    }
    if (const GroupList* cp = d.header_var("$DWGCODEPAGE");
        cp && !cp->empty() && (*cp)[0].is_text())
        d.code_page = std::string(trim((*cp)[0].text()));
    bool utf8 = d.version >= DxfVersion::R2007;
    // The code page matters only below R2007, so an unknown name in a later file gives no warning.
    // The CodePage constructor makes the same fallback to CP1252.
    if (!utf8 && iconv_name(d.code_page).empty())
        warn(1, "unknown code page '" + shown(d.code_page) + "'; texts read as ANSI_1252");
    codec_ = std::make_unique<CodePage>(d.code_page, utf8);
}

void Reader::read_classes(size_t started) {
    Token t;
    while (next_in_section(t, "CLASSES", started))
        drawing_->classes.push_back(read_record(t));
}

void Reader::read_tables(size_t started) {
    Token t;
    while (next_in_section(t, "TABLES", started)) {
        if (t.value != "TABLE") {
            warn(t.line, quoted(t.value) + " outside a table; dropped");
            // The result is thrown away; the call is there to move past the record's groups, so
            // that the loop meets a group 0 again.
            read_record(t);
            continue;
        }
        size_t table_line = t.line;
        GroupList head = read_record(t);
        std::string name = upper(text_or(head, 2, ""));
        Table* table = drawing_->table(name);
        // A repeated table adds its records to the first one's container. Its own head is dropped,
        // and with it the second head's handle.
        if (table) {
            warn(table_line, "a second " + name + " table; its records join the first");
        } else {
            table = &drawing_->raw_add_table(name, std::move(head));
            // A table head does not pass through add(), so its handle is counted here to keep new
            // handles above it.
            if (const Group* h = find(table->head, 5); h && h->is_integer())
                max_handle_ = std::max(max_handle_, h->handle());
        }
        ContainerId c = table->container;
        while (true) {
            if (!next(t))
                fail(line_, "the file ends inside the " + name + " table that begins on line " +
                                std::to_string(table_line) + " (truncated file?)");
            // The code needs no test: read_record() stops only at a group 0 or at the end of the
            // data, so the token after it is a group 0.
            if (t.value == "ENDTAB") {
                read_record(t);
                break;
            }
            if (t.value == "ENDSEC" || t.value == "EOF" || t.value == "TABLE" ||
                t.value == "SECTION") {
                warn(t.line, "the " + name + " table has no ENDTAB");
                push_back(t);
                break;
            }
            // The line is saved first because t is passed on to read_record(), and a duplicate
            // handle must be reported at the record's start.
            size_t line = t.line;
            add(c, read_record(t), line);
        }
    }
}

void Reader::read_blocks(size_t started) {
    Token t;
    while (next_in_section(t, "BLOCKS", started)) {
        if (t.value != "BLOCK") {
            warn(t.line, quoted(t.value) + " outside a block definition; dropped");
            read_record(t);
            continue;
        }
        size_t block_line = t.line;
        BlockDef def;
        def.container = drawing_->raw_new_container(ContainerKind::Block);
        // The index this block will have once raw_add_block() appends it below; references found
        // inside the block are noted under it.
        int index = int(drawing_->blocks().size());
        GroupList head = read_record(t);
        std::string name = text_or(head, 2, "");
        def.begin = add(def.container, std::move(head), block_line);
        while (true) {
            if (!next(t))
                fail(line_, "the file ends inside block '" + shown(name) +
                                "' that begins on line " + std::to_string(block_line));
            if (t.value == "ENDBLK") {
                size_t line = t.line;
                def.end = add(def.container, read_record(t), line);
                break;
            }
            if (t.value == "ENDSEC" || t.value == "EOF" || t.value == "BLOCK" ||
                t.value == "SECTION") {
                warn(t.line, "block '" + shown(name) + "' has no ENDBLK; one is added");
                // If the token is BLOCK, the outer loop takes it as the start of the next
                // definition, so one missing ENDBLK does not swallow the following block.
                push_back(t);
                // The added ENDBLK takes its layer from the BLOCK record, or "0" if that has none.
                // It has no handle yet, so it joins rehandle_.
                GroupList end{Group(0, "ENDBLK"),
                              Group(8, text_or(drawing_->get(def.begin)->groups, 8, "0"))};
                def.end = drawing_->raw_append(def.container, std::move(end));
                rehandle_.push_back(def.end);
                break;
            }
            size_t line = t.line;
            GroupList g = read_record(t);
            note_reference(g, line, index);
            add(def.container, std::move(g), line);
        }
        drawing_->raw_add_block(def);
    }
}

void Reader::read_records(ContainerId c, const char* section, size_t started) {
    Token t;
    // OBJECTS are read by this loop as well, but block references are noted for the entities
    // alone.
    bool entities = c == drawing_->entities();
    while (next_in_section(t, section, started)) {
        size_t line = t.line;
        GroupList g = read_record(t);
        if (entities) note_reference(g, line, -1);
        add(c, std::move(g), line);
    }
}

namespace {

std::string_view line_at(const char* p, const char* end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    std::string_view l(p, size_t((nl ? nl : end) - p));
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
}

const char* after_line(const char* p, const char* end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    return nl ? nl + 1 : end;
}

// Start of the first record at or after `p`: a line "0" followed by a line
// starting with a letter. In a well-formed file that "0" can only be a group
// code, for a value line is followed by a code line, which is a number.
const char* next_record(const char* p, const char* end) {
    // `p` may lie in the middle of a line, so the rest of that line is skipped first. A record
    // starting exactly at `p` is therefore not the one returned.
    p = after_line(p, end);
    while (p < end) {
        const char* next = after_line(p, end);
        if (trim(line_at(p, end)) == "0" && next < end) {
            char c = *next;
            if ((c >= 'A' && c <= 'Z') || c == '_') return p;
        }
        p = next;
    }
    return end;
}

} // namespace

// Records of one piece of the ENTITIES section, up to its end or to the
// section's ENDSEC. Any fault or warning ends it with a Failure; the serial
// reader then reads on from the piece's start, so that messages name the
// right lines.
void Reader::read_piece(Piece& piece, size_t k, const std::atomic<size_t>& last) {
    Token t;
    while (next(t)) {
        if (t.code != 0 || t.value == "EOF" || t.value == "SECTION") fail(t.line, "unexpected");
        if (t.value == "ENDSEC") {
            piece.after = p_;
            break;
        }
        // Pieces past a fault or past the section are not wanted.
        if ((piece.records.size() & 255) == 255 && k > last.load(std::memory_order_relaxed))
            fail(t.line, "stopped");
        PieceRecord key;
        key.line = uint32_t(t.line);
        GroupList g = read_record(t);
        std::string_view type = type_of(g);
        // The handle where add() and the drawing both take it at once: an
        // integer group 5 second, or no group 5 or 105 at all.
        if (type == "DIMSTYLE" || (g.size() > 1 && g[1].code == 5 && !g[1].is_integer())) {
            key.how = PieceRecord::kLookAgain;
        } else if (g.size() > 1 && g[1].code == 5) {
            key.how = PieceRecord::kHandle;
            key.handle = g[1].handle();
        } else {
            for (const Group& x : g)
                if (x.code == 5 || x.code == 105) key.how = PieceRecord::kLookAgain;
        }
        if (type == "INSERT" || type == "DIMENSION")
            if (const Group* name = find(g, 2); name && name->is_text())
                piece.refs.push_back({-1, name->text(), key.line});
        piece.records.push_back(std::move(g));
        piece.keys.push_back(key);
    }
    piece.lines = line_;
}

// A big ENTITIES section is cut at record boundaries into pieces, which
// reader threads take in file order; this thread appends each piece's
// records as soon as it is read, while the threads read the pieces after it.
// Where the section ends is found by reading: the piece holding ENDSEC says
// so, and the pieces after it are dropped. At a piece with a fault or a
// warning the serial reader takes over from that piece's start (false).
bool Reader::read_entities_in_parallel() {
    constexpr size_t kMinSize = 4 << 20;
    constexpr size_t kFirstPiece = 128 << 10, kMinPiece = 1 << 20, kMaxPiece = 64 << 20;
    const size_t rest = size_t(end_ - p_);
    if (has_la_ || rest < kMinSize) return false;
    // Eight reading threads keep up with the one appending; more cost a heap
    // each and gain little.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 9) - 1;
    const size_t piece_size = std::clamp(rest / (4 * threads), kMinPiece, kMaxPiece);
    // The first pieces are small, so that appending starts early.
    std::vector<const char*> cuts{p_};
    for (size_t step = std::min(piece_size, kFirstPiece); size_t(end_ - cuts.back()) > step;
         step = std::min(piece_size, 2 * step)) {
        const char* cut = next_record(cuts.back() + step, end_);
        if (cut >= end_) break;
        cuts.push_back(cut);
    }
    cuts.push_back(end_);
    const size_t count = cuts.size() - 1;
    for (size_t k = 0; k < count; ++k)
        if (size_t(cuts[k + 1] - cuts[k]) > UINT32_MAX) return false; // lines counted in 32 bits
    std::unique_ptr<Piece[]> pieces(new Piece[count]);
    for (size_t k = 0; k < count; ++k) {
        pieces[k].begin = cuts[k];
        pieces[k].end = cuts[k + 1];
    }
    const std::string code_page = drawing_->code_page;
    const bool utf8 = drawing_->version >= DxfVersion::R2007;
    std::atomic<size_t> next_piece{0};
    std::atomic<size_t> last{count}; // no piece after this one is wanted
    auto want_none_after = [&last](size_t k) {
        size_t now = last.load();
        while (k < now && !last.compare_exchange_weak(now, k)) {
        }
    };
    auto work = [&, share = rest / threads] {
        // Room for this thread's share of the records (about three times
        // their text) at once.
        grow_thread_heap(std::min<size_t>(3 * share, size_t(1) << 30));
        std::unique_ptr<CodePage> codec;
        while (true) {
            size_t k = next_piece.fetch_add(1);
            if (k >= count || k > last.load(std::memory_order_relaxed)) break;
            Piece& piece = pieces[k];
            Piece::State state = Piece::kFailed;
            try {
                if (!codec) codec = std::make_unique<CodePage>(code_page, utf8);
                ReadResult scratch;
                Reader sub(std::string_view(piece.begin, size_t(piece.end - piece.begin)), name_,
                           scratch);
                sub.codec_ = std::move(codec);
                sub.scratch_.reserve(256);
                piece.records.reserve(size_t(piece.end - piece.begin) / 120);
                piece.keys.reserve(piece.records.capacity());
                try {
                    sub.read_piece(piece, k, last);
                    if (scratch.warnings.empty() && sub.dropped_warnings_ == 0)
                        state = Piece::kRead;
                } catch (const Failure&) {
                }
                codec = std::move(sub.codec_);
            } catch (...) { // out of memory, above all
            }
            if (state == Piece::kFailed || piece.after) want_none_after(k);
            piece.state.store(state, std::memory_order_release);
            piece.state.notify_one();
        }
    };
    struct Pool {
        std::atomic<size_t>& last;
        std::vector<std::thread> threads;
        ~Pool() {
            last = 0;
            for (auto& th : threads)
                th.join();
        }
    } pool{last, {}};
    try {
        for (size_t k = 0; k < threads; ++k)
            pool.threads.emplace_back(work);
    } catch (const std::system_error&) {
        // As many threads as could be had.
    }
    if (pool.threads.empty()) return false;
    ContainerId c = drawing_->entities();
    size_t base = line_;
    for (size_t k = 0; k < count; ++k) {
        Piece& piece = pieces[k];
        Piece::State state;
        while ((state = piece.state.load(std::memory_order_acquire)) == Piece::kPending)
            piece.state.wait(Piece::kPending, std::memory_order_acquire);
        // A section that runs to the end of the file is left to the serial
        // reader, which says so.
        if (state == Piece::kFailed || (!piece.after && k + 1 == count)) {
            p_ = piece.begin;
            line_ = base;
            return false;
        }
        for (size_t i = 0; i < piece.records.size(); ++i) {
            const PieceRecord& key = piece.keys[i];
            if (key.how == PieceRecord::kHandle && drawing_->by_handle(key.handle) == kNoObject) {
                max_handle_ = std::max(max_handle_, key.handle);
                drawing_->raw_append_with_handle(c, std::move(piece.records[i]), key.handle);
            } else if (key.how == PieceRecord::kNoHandle) {
                drawing_->raw_append_with_handle(c, std::move(piece.records[i]), std::nullopt);
            } else {
                add(c, std::move(piece.records[i]), base + key.line);
            }
        }
        for (Reference& r : piece.refs)
            refs_.push_back({r.block, std::move(r.name), base + r.line});
        base += piece.lines;
        if (piece.after) {
            p_ = piece.after;
            line_ = base;
            return true;
        }
    }
    return false; // not reached: the last piece ends the section or is read again
}

// Keeps a section this reader has no method for as plain code and value pairs. Values are neither
// decoded nor checked against the type of their code, so they stay byte for byte as in the file.
void Reader::read_raw(const std::string& name, size_t started) {
    RawSection raw;
    raw.name = name;
    Token t;
    while (true) {
        if (!next(t))
            fail(line_, "the file ends inside the " + shown(name) +
                            " section that begins on line " + std::to_string(started));
        if (t.code == 0 && t.value == "ENDSEC") break;
        if (t.code == 0 && (t.value == "EOF" || t.value == "SECTION")) {
            warn(t.line, "the " + shown(name) + " section has no ENDSEC");
            push_back(t);
            break;
        }
        raw.lines.emplace_back(t.code, std::string(t.value));
    }
    drawing_->extra_sections.push_back(std::move(raw));
}

// Warns of references to undefined blocks and fails the load on a cycle or on too deep nesting. It
// needs the complete block list, so run() calls it after the last section.
void Reader::check_nesting() {
    const auto& blocks = drawing_->blocks();
    if (refs_.empty()) return;
    std::vector<std::vector<std::pair<int, size_t>>> edges(blocks.size());
    for (const Reference& r : refs_) {
        int target = drawing_->find_block(r.name);
        if (target < 0) {
            warn(r.line, "reference to block '" + shown(r.name) + "', which is not defined");
            continue;
        }
        // References from the entities section are checked for a missing block only. No block can
        // contain that section, so they cannot be part of a cycle.
        if (r.block >= 0) edges[r.block].push_back({target, r.line});
    }
    // Depth-first, remembering each block's nesting depth.
    std::vector<int> state(blocks.size(), 0), depth(blocks.size(), 0);
    std::vector<int> path;
    auto visit = [&](auto& self, int b) -> void {
        state[b] = 1;
        path.push_back(b);
        for (auto [t, line] : edges[b]) {
            if (state[t] == 1) {
                std::string chain;
                // The chain begins where the repeated block stands on the path. If A holds B and B
                // holds A, the message reads 'A' -> 'B' -> 'A'; blocks that merely led to A are
                // left out.
                auto from = std::find(path.begin(), path.end(), t);
                for (auto it = from; it != path.end(); ++it) {
                    chain += quoted(drawing_->block_name(*it));
                    chain += " -> ";
                }
                chain += quoted(drawing_->block_name(t));
                fail(line, "block references form a cycle: " + chain);
            }
            if (state[t] == 0) self(self, t);
            // A block without references has depth 0. If A holds B and B holds C, then C is 0, B
            // is 1 and A is 2; of several references the deepest counts.
            depth[b] = std::max(depth[b], depth[t] + 1);
            if (depth[b] > kMaxNesting)
                fail(line, "block references are nested deeper than " +
                               std::to_string(kMaxNesting) + " levels");
        }
        path.pop_back();
        state[b] = 2;
    };
    for (size_t b = 0; b < blocks.size(); ++b)
        if (state[b] == 0) visit(visit, int(b));
}

// Gives the queued objects their handles and then makes sure $HANDSEED lies above every handle
// counted. It runs after all reading, since an earlier pick could clash with a handle further on
// in the file.
void Reader::finish_handles() {
    Drawing& d = *drawing_;
    for (ObjectId id : rehandle_) {
        GroupList g = d.get(id)->groups;
        int code = type_of(g) == "DIMSTYLE" ? 105 : 5;
        // New handles go on from the largest one counted: after 2F comes 30. The loop below steps
        // over a number that the drawing holds already.
        uint64_t h = ++max_handle_;
        while (d.by_handle(h) != kNoObject)
            h = ++max_handle_;
        // A duplicate has its handle group replaced where it stands. A record without one, such as
        // an added ENDBLK, gets it right after the type, where add() looks first.
        if (Group* x = find(g, code))
            *x = Group(code, int64_t(h));
        else
            g.insert(g.begin() + 1, Group(code, int64_t(h)));
        d.raw_set_groups(id, std::move(g));
    }
    // No handles in the file and none given out: the drawing does without them and needs no seed.
    if (max_handle_ == 0) return;
    const GroupList* seed = d.header_var("$HANDSEED");
    // The seed is the next handle to give out, so being equal to the largest is too low: with 1F
    // in use, a seed of 1F is replaced by 20.
    if (!seed || seed->empty() || !(*seed)[0].is_integer() || (*seed)[0].handle() <= max_handle_) {
        // An R12 file may do without a seed, so there a missing one is added silently.
        if (seed || d.version != DxfVersion::R12)
            warn(1, "$HANDSEED is missing or not above the handles in use; set to " +
                        handle_text(max_handle_ + 1));
        d.raw_set_header("$HANDSEED", GroupList{Group(5, int64_t(max_handle_ + 1))});
    }
}

void Reader::run() {
    drawing_ = Drawing::make_bare();
    drawing_->file_name = name_;
    drawing_->version = DxfVersion::R12;
    drawing_->raw_reserve(size_t(end_ - p_) / 160); // a record takes 150-250 bytes of file
    scratch_.reserve(256);
    Token t;
    bool any_section = false, eof_marker = false;
    while (next(t)) {
        // Comments are collected here only between sections; a 999 group inside a record is
        // handled by read_record() like its other groups.
        if (t.code == 999) {
            drawing_->leading_comments.emplace_back(t.value);
            continue;
        }
        if (t.code != 0)
            fail(t.line,
                 "expected group 0 (SECTION or EOF), found group " + std::to_string(t.code));
        if (t.value == "EOF") {
            eof_marker = true;
            // Anything after the EOF marker is not read.
            break;
        }
        if (t.value != "SECTION") fail(t.line, "expected SECTION, found '" + shown(t.value) + "'");
        size_t started = t.line;
        if (!next(t) || t.code != 2) fail(started, "a SECTION without its name (group 2)");
        std::string name(trim(t.value));
        any_section = true;
        // A file may start without a header, but the codec must exist before the first texts of
        // another section are read.
        if (!seen_header_ && name != "HEADER") {
            settle_version(); // no header: an R12 file in ANSI_1252
            seen_header_ = true;
        }
        if (name == "HEADER")
            read_header(started);
        else if (name == "CLASSES")
            read_classes(started);
        else if (name == "TABLES")
            read_tables(started);
        else if (name == "BLOCKS")
            read_blocks(started);
        else if (name == "ENTITIES") {
            // On false nothing has been consumed, so the same section is read once more from its
            // start, this time with correct line numbers in messages.
            if (!read_entities_in_parallel())
                read_records(drawing_->entities(), "ENTITIES", started);
        } else if (name == "OBJECTS")
            read_records(drawing_->objects(), "OBJECTS", started);
        else
            read_raw(name, started);
    }
    if (!any_section) fail(line_ ? line_ : 1, "no SECTION found; this is not a DXF drawing");
    if (!eof_marker) warn(line_, "the file has no EOF marker (truncated?)");
    drawing_->crlf = crlf_;
    // Block records for R2000 and later.
    if (drawing_->version != DxfVersion::R12)
        for (uint32_t i = 0; i < drawing_->blocks().size(); ++i)
            drawing_->raw_set_block_record(
                i, drawing_->find_record("BLOCK_RECORD", drawing_->block_name(i)));
    check_nesting();
    finish_handles();
    // Comes after the two checks above, because both may warn and add to the count.
    if (dropped_warnings_)
        result_.warnings.push_back(name_ + ": " + std::to_string(dropped_warnings_) +
                                   " more warnings not shown");
    // The drawing is handed over as the last step, so a failure at any earlier point leaves the
    // result without one.
    result_.drawing = std::move(drawing_);
}

} // namespace

ReadResult read_memory(std::string_view data, const std::string& name) {
    ReadResult result;
    if (is_dwg(data)) {
        result.error = name + ": this is a DWG drawing, which cannot be read; save it as DXF in "
                              "the program that made it and open the DXF file";
        return result;
    }
    // Declared outside the branch because `data`, and every token of the Reader, points into it
    // until the reading is done.
    std::string converted;
    if (is_binary_dxf(data)) {
        std::string error;
        if (!binary_to_ascii(data, converted, error)) {
            // Faults in binary data are given by byte offset, as the file itself has no lines to
            // name.
            result.error = name + ": " + error;
            return result;
        }
        data = converted;
    }
    try {
        Reader reader(data, name, result);
        reader.run();
    } catch (const Failure& f) {
        result.drawing.reset();
        result.error = f.message;
    } catch (const std::bad_alloc&) {
        // Memory may run out halfway through a large file; the caller then gets an ordinary error
        // result instead of an exception.
        result.drawing.reset();
        result.error = name + ": out of memory while reading";
    }
    return result;
}

namespace {

// Reads up to `size` bytes from the start into `buf` (not cleared first);
// `got` is less where the file was shorter. Returns 0 or an errno. A big
// file is read by several threads, each into its own part: filling fresh
// pages costs more than the copy, and so is shared out.
int read_whole(int fd, char* buf, size_t size, size_t& got) {
    constexpr size_t kPart = 4 << 20;
    size_t parts = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u),
                                    std::max<size_t>(size / kPart, 1));
    const size_t step = ((size + parts - 1) / parts + 4095) & ~size_t(4095);
    std::vector<size_t> done(parts, 0);
    std::vector<int> errors(parts, 0);
    auto read_part = [&](size_t k) {
        const size_t from = std::min(size, k * step), to = std::min(size, from + step);
        size_t& n = done[k];
        while (from + n < to) {
            ssize_t r = ::pread(fd, buf + from + n, to - from - n, off_t(from + n));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) errors[k] = errno;
            if (r <= 0) break;
            n += size_t(r);
        }
    };
    std::vector<std::thread> pool;
    for (size_t k = 1; k < parts; ++k) {
        try {
            pool.emplace_back(read_part, k);
        } catch (const std::system_error&) {
            read_part(k);
        }
    }
    read_part(0);
    for (auto& th : pool)
        th.join();
    got = 0;
    for (size_t k = 0; k < parts; ++k) {
        if (errors[k]) return errors[k];
        got += done[k];
        if (got < std::min(size, (k + 1) * step)) break; // the file ends here
    }
    return 0;
}

} // namespace

ReadResult read_file(const std::string& path) {
    ReadResult result;
    // Opened without waiting, so a FIFO (which would block until a writer
    // comes) is refused like any other file that is not a drawing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.error = "cannot open '" + path + "': " + std::strerror(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = "cannot read '" + path + "': " + std::strerror(errno);
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = "cannot read '" + path + "': " + not_a_file_reason(st.st_mode);
        ::close(fd);
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const size_t size = size_t(st.st_size);
    std::unique_ptr<char[]> data(new (std::nothrow) char[std::max<size_t>(size, 1)]);
    if (!data) {
        result.error = "cannot read '" + path + "': out of memory";
        ::close(fd);
        return result;
    }
    size_t got = 0;
    int error = read_whole(fd, data.get(), size, got);
    ::close(fd);
    if (error) {
        result.error = "cannot read '" + path + "': " + std::strerror(error);
        return result;
    }
    return read_memory(std::string_view(data.get(), got), path);
}

std::string not_a_file_reason(unsigned mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "not a regular file";
}

} // namespace brisk::dxf
