// DXF writer: the whole file is formatted into one buffer, then written to
// a temporary file beside the target that is renamed over it at the end.
#include "codepage.h"
#include "dxf.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brisk::dxf {

using namespace drawing;

namespace {

// Gives the position a table takes in the TABLES section. A name outside the list gets 9, one past
// the last index, so it sorts after all the listed ones.
int table_rank(std::string_view name) {
    static const char* order[] = {"VPORT", "LTYPE", "LAYER",    "STYLE",       "VIEW",
                                  "UCS",   "APPID", "DIMSTYLE", "BLOCK_RECORD"};
    for (int i = 0; i < 9; ++i)
        if (iequals(name, order[i])) return i;
    return 9;
}

// Formats parts of one drawing onto the end of one string. It keeps references to both, so they
// must outlive it. format() makes a separate Writer for each piece, so its threads share only the
// const drawing and need no lock.
class Writer {
  public:
    Writer(const Drawing& d, std::string& out)
        : d_(d), codec_(d.code_page, d.version >= DxfVersion::R2007), eol_(d.crlf ? "\r\n" : "\n"),
          out_(out) {}

    // The file up to the ENTITIES records, and from their end.
    void head();
    // Starts by closing the ENTITIES section that head() leaves open, so the output is valid only
    // as head, records, tail in that order.
    void tail();
    void records(const ObjectId* ids, size_t count) {
        for (size_t i = 0; i < count; ++i)
            groups(d_.get(ids[i])->groups);
    }

  private:
    // Pads codes below 100 to three columns: 0 gives "  0", 62 gives " 62", while 100 and 1071 are
    // written as they are. A negative code gets no padding.
    void code(int c) {
        char buf[8];
        char* p = buf;
        if (c >= 0 && c < 10) {
            *p++ = ' ';
            *p++ = ' ';
        } else if (c >= 10 && c < 100) {
            *p++ = ' ';
        }
        p = std::to_chars(p, buf + sizeof buf, c).ptr;
        out_.append(buf, p);
        out_ += eol_;
    }

    // to_chars gives the shortest digits that read back as the same double and ignores the locale,
    // so the decimal sign stays a point. 100 gives "100" and gains ".0"; 100000 gives "1e+05",
    // which already reads as a real and is left alone.
    void real(double v) {
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
        // A whole number still reads as a real: "100.0".
        if (std::isfinite(v) && !std::memchr(buf, '.', size_t(r.ptr - buf)) &&
            !std::memchr(buf, 'e', size_t(r.ptr - buf)))
            out_ += ".0";
        out_ += eol_;
    }

    void integer(int64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
        out_ += eol_;
    }

    // Writes upper-case digits without padding or prefix: 255 gives "ff" from to_chars, then "FF".
    // The unsigned parameter means a stored value with the top bit set never prints a minus sign.
    void hex(uint64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
        for (char* p = buf; p != r.ptr; ++p)
            if (*p >= 'a') *p = char(*p - 'a' + 'A');
        out_.append(buf, r.ptr);
        out_ += eol_;
    }

    void text(std::string_view s, bool encode) {
        // A line break inside a value would end the line: write it as ^J.
        bool control = false;
        // Looks for line breaks first, so that the usual value goes out without being copied. With
        // one, "a\nb" becomes "a^Jb", still a single line.
        for (char c : s)
            control = control || c == '\n' || c == '\r';
        if (!control) {
            if (encode)
                codec_.encode(s, out_);
            else
                out_ += s;
        } else {
            std::string t;
            for (char c : s) {
                if (c == '\n')
                    t += "^J";
                else if (c == '\r')
                    t += "^M";
                else
                    t += c;
            }
            if (encode)
                codec_.encode(t, out_);
            else
                out_ += t;
        }
        out_ += eol_;
    }

    // Writes one group as its code line and value line. The case numbers follow the order of the
    // alternatives in the value's variant, so reordering those means changing this switch.
    void group(const Group& g) {
        if (g.code < 0) return; // -1 and the like live only in sds lists
        switch (g.value.index()) {
        case 0:
            code(g.code);
            real(std::get<double>(g.value));
            break;
        case 1: {
            const Vec3& p = std::get<Vec3>(g.value);
            code(g.code);
            real(p.x);
            // A point is spread over several groups, with codes 10 apart: code 10 with three dims
            // writes 10, 20 and 30, and with two dims it stops after 20.
            if (g.dims >= 2) {
                code(g.code + 10);
                real(p.y);
            }
            if (g.dims >= 3) {
                code(g.code + 20);
                real(p.z);
            }
            break;
        }
        case 2: {
            code(g.code);
            int64_t v = std::get<int64_t>(g.value);
            // Handles are stored as integers like counts and flags; only the group code tells that
            // this one must be written in hexadecimal.
            if (value_type_of(g.code) == ValueType::Handle)
                hex(uint64_t(v));
            else
                integer(v);
            break;
        }
        default:
            code(g.code);
            // Binary values skip the encoder, so their characters reach the file as stored.
            text(std::get<std::string>(g.value), value_type_of(g.code) != ValueType::Binary);
            break;
        }
    }

    void groups(const GroupList& list) {
        for (const Group& g : list)
            group(g);
    }

    void marker(const char* name) {
        code(0);
        out_ += name;
        out_ += eol_;
    }

    void section(std::string_view name) {
        marker("SECTION");
        code(2);
        out_ += name;
        out_ += eol_;
    }

    // Writes the records of a container in list order, leaving out those that are no longer live.
    void container(ContainerId c) {
        for (ObjectId id = d_.first_live(c); id != kNoObject; id = d_.next_live(id))
            groups(d_.get(id)->groups);
    }

    // Walks the list exactly as container() does. The two must keep the same filter, or the count
    // in a table's head will disagree with the records after it.
    size_t live_count(ContainerId c) const {
        size_t n = 0;
        for (ObjectId id = d_.first_live(c); id != kNoObject; id = d_.next_live(id))
            ++n;
        return n;
    }

    void header();
    void tables();

    const Drawing& d_;
    CodePage codec_;
    // A view is enough here, because it points at one of two string literals that last as long as
    // the program.
    std::string_view eol_;
    std::string& out_;
};

void Writer::header() {
    section("HEADER");
    for (const HeaderVariable& v : d_.header()) {
        code(9);
        out_ += v.name;
        out_ += eol_;
        // The version comes from the drawing's version field and not from the variable's stored
        // groups, so the header agrees with the version the other choices in this writer are based
        // on.
        if (iequals(v.name, "$ACADVER")) {
            code(1);
            out_ += acad_version_name(d_.version);
            out_ += eol_;
            continue;
        }
        groups(v.groups);
    }
    marker("ENDSEC");
}

void Writer::tables() {
    std::vector<const Table*> order;
    for (const Table& t : d_.tables())
        order.push_back(&t);
    // Tables with unlisted names all rank 9, and the stable sort keeps them in the drawing's own
    // order.
    std::stable_sort(order.begin(), order.end(), [](const Table* a, const Table* b) {
        return table_rank(a->name) < table_rank(b->name);
    });
    section("TABLES");
    for (const Table* t : order) {
        // The record count (70) follows what is written.
        bool counted = false;
        for (const Group& g : t->head) {
            // Only the first integer group 70 is replaced by the live count; a later 70 goes out
            // unchanged. A head without one gets no count added.
            if (!counted && g.code == 70 && g.is_integer()) {
                counted = true;
                code(70);
                integer(int64_t(live_count(t->container)));
                continue;
            }
            group(g);
        }
        // Only the closing ENDTAB is written here, so the record that opens the table has to come
        // from its head groups.
        container(t->container);
        marker("ENDTAB");
    }
    marker("ENDSEC");
}

void Writer::head() {
    // For R12 an empty section is left out altogether. For other versions the section is written
    // even when nothing is in it.
    const bool r12 = d_.version == DxfVersion::R12;
    for (const std::string& c : d_.leading_comments) {
        code(999);
        text(c, false);
    }
    if (!r12 || !d_.header().empty()) header();
    if (!r12 || !d_.classes.empty()) {
        section("CLASSES");
        for (const GroupList& c : d_.classes)
            groups(c);
        marker("ENDSEC");
    }
    if (!r12 || !d_.tables().empty()) tables();
    if (!r12 || !d_.blocks().empty()) {
        section("BLOCKS");
        // A block needs both its definition and its begin record to be live; otherwise its whole
        // container is skipped.
        for (const BlockDef& b : d_.blocks())
            if (b.life == Life::Live && d_.is_live(b.begin)) container(b.container);
        marker("ENDSEC");
    }
    // Left open on purpose: the entity pieces follow, and tail() writes the ENDSEC.
    section("ENTITIES");
}

void Writer::tail() {
    marker("ENDSEC");
    if (d_.version != DxfVersion::R12 || d_.first_live(d_.objects()) != kNoObject) {
        section("OBJECTS");
        container(d_.objects());
        marker("ENDSEC");
    }
    for (const RawSection& s : d_.extra_sections) {
        section(s.name);
        // These values are copied without encoding or escaping, unlike those that pass through
        // text().
        for (const auto& [c, v] : s.lines) {
            code(c);
            out_ += v;
            out_ += eol_;
        }
        marker("ENDSEC");
    }
    marker("EOF");
}

// The file in pieces, in order. The entities, most of a big drawing, are
// formatted by several threads at once.
std::vector<std::string> format(const Drawing& d) {
    const std::vector<ObjectId> ids = d.live_ids(d.entities());
    constexpr size_t kPerThread = 20000;
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1. The
    // cap is 8.
    size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    // Each extra thread must have 20000 entities to do. With eight cores, 30000 entities stay on
    // one thread and 50000 use two. An empty drawing still gets one, so the division below is
    // never by zero.
    threads = std::max<size_t>(1, std::min(threads, ids.size() / kPerThread));
    // Piece 0 is the head, 1 to `threads` are the entities and the last is the tail. The vector
    // must not be resized later, since the Writers hold references to its strings.
    std::vector<std::string> pieces(threads + 2);
    pieces[0].reserve((d.record_count() - ids.size()) * 200 + 4096);
    Writer(d, pieces[0]).head();
    // Rounded up so that no entity is left over: 100001 ids on five threads give 20001 each, and
    // the last takes the remaining 19997. The min() calls in the lambda keep that last range
    // inside the list.
    size_t per = (ids.size() + threads - 1) / threads;
    auto work = [&](size_t t) {
        size_t b = std::min(ids.size(), t * per), e = std::min(ids.size(), b + per);
        pieces[t + 1].reserve((e - b) * 180);
        Writer(d, pieces[t + 1]).records(ids.data() + b, e - b);
    };
    if (threads == 1) {
        work(0);
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 1; t < threads; ++t)
            pool.emplace_back(work, t);
        // The calling thread formats the first share itself, then waits for the rest, so the
        // pieces are complete before they are returned.
        work(0);
        for (auto& th : pool)
            th.join();
    }
    Writer(d, pieces.back()).tail();
    return pieces;
}

// Reads errno, so call it straight after the failed call, before any cleanup that could change
// errno.
std::string io_error(const char* what, const std::string& path) {
    return std::string("cannot ") + what + " '" + path + "': " + std::strerror(errno);
}

// The file a save to `path` replaces: symbolic links are followed, so the
// link stays and its target gets the drawing. "" in `error` when it is a
// regular file or does not exist yet.
std::string save_target(const std::string& path, std::string& error) {
    std::string at = path;
    // The limit ends the walk when links point at each other in a circle.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return at; // new, or the write says why
        if (S_ISREG(st.st_mode)) return at;
        if (!S_ISLNK(st.st_mode)) {
            error = "cannot write '" + path + "': " + not_a_file_reason(st.st_mode);
            return at;
        }
        // The extra byte shows truncation. readlink() cuts a long target without an error, so a
        // result that fills the buffer may be incomplete and is refused. A link reporting size 0
        // gets room for 255 characters.
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0 || size_t(n) >= link.size()) {
            error = io_error("follow the link", path);
            return at;
        }
        link.resize(size_t(n));
        size_t slash = at.rfind('/');
        // A relative link counts from the folder holding the link: "/a/b.dxf" pointing to "c.dxf"
        // gives "/a/c.dxf". An absolute target replaces the path.
        at = link.front() == '/' || slash == std::string::npos ? link
                                                              : at.substr(0, slash + 1) + link;
    }
    // No system call failed here, so errno is set by hand to give the message its reason.
    errno = ELOOP;
    error = io_error("follow the link", path);
    return at;
}

// A save writes `.NAME.brisk-save-PID-XXXXXX` beside NAME. A save that was
// killed leaves its file behind; the next save of NAME removes every such
// file whose process is gone, and leaves those of saves still running.
struct TempName {
    std::string folder, prefix; // prefix: ".NAME.brisk-save-"
};

// Splits the path so that the temporary file lands in the target's own folder, as rename() cannot
// cross file systems. "a/b.dxf" gives "a" and ".b.dxf.brisk-save-"; a bare name gives ".";
// "/b.dxf" keeps "/".
TempName temp_name(const std::string& path) {
    size_t slash = path.rfind('/');
    TempName t;
    t.folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    t.prefix = "." + name + ".brisk-save-";
    return t;
}

void remove_stale_temps(const TempName& t) {
    DIR* dir = ::opendir(t.folder.c_str());
    if (!dir) return;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.substr(0, t.prefix.size()) != t.prefix) continue;
        std::string_view rest = name.substr(t.prefix.size());
        long pid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        // Only a positive number followed by '-' counts as a process id. Zero and negative values
        // must not reach kill(), where they stand for groups of processes.
        if (ec != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
        // This process saves one file at a time: one of its own is stale too.
        bool gone = pid == self || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        // Signal 0 delivers nothing and only tests for the process. Just ESRCH means gone: a
        // process that may not be signalled gives EPERM, and its file stays.
        if (!gone) continue;
        std::string full = t.folder + "/" + std::string(name);
        // lstat() does not follow links, so only a regular file with this name is removed.
        struct stat st {};
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
    }
    ::closedir(dir);
}

// The rename is only lasting once the folder's entry is on the disk too.
void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing here is not reported, because the rename has already succeeded.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// Applies the same checks as write_file() without writing. An empty result does not promise that a
// save will work: a path that lstat() cannot reach also passes.
std::string check_save_target(const std::string& path) {
    std::string error;
    save_target(path, error);
    return error;
}

std::string write_string(const Drawing& drawing) {
    std::vector<std::string> pieces = format(drawing);
    size_t size = 0;
    for (const std::string& p : pieces)
        size += p.size();
    std::string out;
    out.reserve(size);
    for (const std::string& p : pieces)
        out += p;
    return out;
}

// Returns "" on success, otherwise a message. The target keeps its old content until the rename,
// and each failure after the temporary file is made removes that file.
std::string write_file(const Drawing& drawing, const std::string& named) {
    std::string error;
    const std::string path = save_target(named, error);
    if (!error.empty()) return error;
    std::vector<std::string> pieces;
    try {
        // Formatting is done before any file is created, so running out of memory here leaves
        // nothing on disk to clean up.
        pieces = format(drawing);
    } catch (const std::bad_alloc&) {
        return "cannot write '" + path + "': out of memory";
    }
    TempName names = temp_name(path);
    // Must run before mkstemp(): files carrying this process's own id count as stale, so a later
    // call would delete the file being written.
    remove_stale_temps(names);
    std::string tmp = names.folder + "/" + names.prefix + std::to_string(::getpid()) + "-XXXXXX";
    // mkstemp() fills in the X's in place, so from here on `tmp` holds the real name.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return io_error("write", path);
    // mkstemp makes the file private; give it the target's mode, or the
    // usual one for a new file.
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // a new file mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    for (const std::string& data : pieces) {
        size_t done = 0;
        while (done < data.size()) {
            // write() may take only part of the data, so the loop goes on from `done`. An
            // interrupted call is repeated; a result of 0 counts as failure, which keeps the loop
            // from running forever.
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The message is built first because close() and unlink() can overwrite errno.
                std::string err = io_error("write", path);
                ::close(fd);
                ::unlink(tmp.c_str());
                return err;
            }
            done += size_t(n);
        }
    }
    // On the disk before it takes the old file's place, so that a crash
    // leaves the old drawing or the new one, never an empty file.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        std::string err = io_error("write", path);
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    // close() can be the first call to report a delayed write error, so its result decides whether
    // the old file may be replaced.
    if (::close(fd) != 0) {
        std::string err = io_error("write", path);
        ::unlink(tmp.c_str());
        return err;
    }
    // rename() swaps the name in one step, so other programs find either the old drawing or the
    // complete new one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = io_error("replace", path);
        ::unlink(tmp.c_str());
        return err;
    }
    sync_folder(names.folder);
    return "";
}

} // namespace brisk::dxf
