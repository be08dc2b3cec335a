#include "png_writer.h"

#include "at_once.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace brisk::render {

namespace {

// Two below zlib's default: on drawings' pictures, a quarter less time than
// level 5, and files within about 1% of its size (smaller, on most).
constexpr int kLevel = 4;

// Most significant byte first, the order PNG uses for its numbers and zlib for its closing
// checksum.
void put32(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void chunk(std::vector<unsigned char>& out, const char type[4], const unsigned char* data,
           size_t size) {
    put32(out, uint32_t(size));
    // An index and not a pointer, because the inserts below may move the buffer.
    size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, out.data() + at, uInt(4));
    // The CRC covers type and data but not the length. An empty chunk such as IEND must skip this
    // call: given a null pointer, crc32_z returns its starting value and the type's CRC would be
    // lost.
    if (size) crc = crc32_z(crc, data, size);
    put32(out, uint32_t(crc));
}

// Each row takes None, Sub or Up, whichever output sums smallest as signed
// bytes (the usual minimum-sum heuristic for PNG filters; Average and Paeth
// gain little on drawings and cost the most).
void filter_row(const std::vector<unsigned char>& cur, const std::vector<unsigned char>& prev,
                unsigned char* out, std::vector<unsigned char>& sub,
                std::vector<unsigned char>& up) {
    const size_t n = cur.size();
    // Reads the byte as signed and takes its size, so 255 costs 1 and 128 costs 128.
    auto cost = [](unsigned char v) { return v < 128 ? long(v) : long(256 - v); };
    long none = 0, by_sub = 0, by_up = 0;
    for (size_t i = 0; i < n; ++i) {
        // The byte three back is the same colour of the pixel to the left; differences wrap modulo
        // 256, as a decoder expects.
        sub[i] = uint8_t(cur[i] - (i >= 3 ? cur[i - 3] : 0));
        up[i] = uint8_t(cur[i] - prev[i]);
        none += cost(cur[i]);
        by_sub += cost(sub[i]);
        by_up += cost(up[i]);
    }
    const std::vector<unsigned char>* pick = &cur;
    out[0] = 0;
    // Ties go to None first, then to Sub. With bytes 10 10 10 12 10 10 under a row of zeros, None
    // and Up both cost 62 and Sub costs 32, so Sub is taken.
    if (by_sub < none && by_sub <= by_up) {
        pick = &sub;
        out[0] = 1;
    } else if (by_up < none) {
        pick = &up;
        out[0] = 2;
    }
    std::memcpy(out + 1, pick->data(), n);
}

// Rows y0..y1 as PNG scanlines: a filter byte, then RGB.
std::vector<unsigned char> scanlines(const unsigned char* data, int width, int stride, int y0,
                                     int y1) {
    size_t row = size_t(width) * 3 + 1;
    std::vector<unsigned char> out(row * size_t(y1 - y0));
    std::vector<unsigned char> prev(size_t(width) * 3, 0), cur(size_t(width) * 3),
        sub(size_t(width) * 3), up(size_t(width) * 3);
    auto rgb = [&](int y, std::vector<unsigned char>& to) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            to[size_t(x) * 3] = uint8_t(p[x] >> 16);
            to[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8);
            to[size_t(x) * 3 + 2] = uint8_t(p[x]);
        }
    };
    // The first row is filtered without the one above (Up, from a zero
    // row, is None: it is never chosen), so that a piece can be deflated
    // once its own rows are painted.
    for (int y = y0; y < y1; ++y) {
        rgb(y, cur);
        filter_row(cur, prev, out.data() + row * size_t(y - y0), sub, up);
        std::swap(prev, cur);
    }
    return out;
}

struct Band {
    std::vector<unsigned char> deflated;
    uLong crc = 0; // of `deflated`, for the chunk's: worked out by the core that deflates it
    uLong adler = 1;
    size_t raw = 0;
    bool ok = false;
};

// Raw deflate of one band; every band but the last ends on a byte boundary
// (a full flush), so the bands join into one stream.
void deflate_band(const std::vector<unsigned char>& raw, bool last, Band& band) {
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    // Level 4 looking half as far back for a match (8 in place of 16): on a
    // dense drawing's picture, 13% less time for a file 0.5% larger; on
    // sparse ones no change either way.
    deflateTune(&z, 4, 4, 16, 8);
    band.deflated.resize(deflateBound(&z, uLong(raw.size())) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = band.deflated.data();
    z.avail_out = uInt(band.deflated.size());
    int status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    band.ok = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    band.deflated.resize(z.total_out);
    deflateEnd(&z);
    band.crc = crc32_z(0, band.deflated.data(), band.deflated.size());
    band.adler = adler32_z(1, raw.data(), raw.size());
    band.raw = raw.size();
}

// Writes the pieces in order to a new file at `path`. Its room on the disk
// is asked for first: without it, ext4 allocates the file's blocks when it
// is renamed over an older picture, a millisecond and more of the
// caller's time.
std::string write_all(const std::string& path,
                      const std::vector<std::pair<const unsigned char*, size_t>>& pieces) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    auto fail = [&] {
        int e = errno;
        ::close(fd);
        return std::string(std::strerror(e));
    };
    off_t total = 0;
    for (const auto& piece : pieces)
        total += off_t(piece.second);
    // Only a hint where the file system cannot, but a full disk fails here.
    if (total > 0 && ::fallocate(fd, 0, 0, total) != 0 && errno == ENOSPC) return fail();
    std::vector<iovec> left;
    for (const auto& [bytes, size] : pieces)
        if (size) left.push_back({const_cast<unsigned char*>(bytes), size});
    for (size_t i = 0; i < left.size();) {
        ssize_t n = ::writev(fd, left.data() + i, int(std::min<size_t>(left.size() - i, 64)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        for (size_t done = size_t(n); done > 0 && i < left.size();) {
            size_t take = std::min(done, left[i].iov_len);
            left[i].iov_base = static_cast<unsigned char*>(left[i].iov_base) + take;
            left[i].iov_len -= take;
            done -= take;
            if (left[i].iov_len == 0) ++i;
        }
    }
    if (::close(fd) != 0) return std::strerror(errno);
    return "";
}

} // namespace

struct PngPieces::State {
    const unsigned char* data;
    int width, height, stride;
    int rows = 1, pieces = 0;
    std::vector<Band> bands;
    std::mutex mutex;
    std::condition_variable ready_now;
    std::vector<uint8_t> done;   // a row
    std::vector<int> ready;      // pieces whose rows are done, not yet taken
    std::vector<uint8_t> queued; // a piece
    int untaken = 0;

    bool rows_ready(int k) const {
        int y0 = k * rows, y1 = std::min(height, (k + 1) * rows);
        for (int y = y0; y < y1; ++y)
            if (!done[size_t(y)]) return false;
        return true;
    }
    void deflate(int k) {
        int y0 = k * rows, y1 = std::min(height, y0 + rows);
        deflate_band(scanlines(data, width, stride, y0, y1), y1 == height, bands[size_t(k)]);
    }
};

PngPieces::PngPieces(const unsigned char* data, int width, int height, int stride)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.data = data, s.width = width, s.height = height, s.stride = stride;
    if (width < 1 || height < 1) return;
    int threads = std::clamp(height / 128, 1, int(core_count()));
    // Some rows take deflate far longer than others of the same size, and
    // most pieces are deflated once the painting is done: in twelve pieces
    // a core (of 16 rows or more), taken as the cores come free, none waits
    // long on one slow piece. Each starts afresh; the file grows by 0.1%.
    int pieces = std::clamp(height / 16, 1, 12 * threads);
    s.rows = (height + pieces - 1) / pieces;
    s.pieces = s.untaken = (height + s.rows - 1) / s.rows;
    s.bands.resize(size_t(s.pieces));
    s.done.assign(size_t(height), 0);
    s.queued.assign(size_t(s.pieces), 0);
}

PngPieces::~PngPieces() = default;

void PngPieces::rows_done(int y0, int y1) {
    State& s = *s_;
    y0 = std::max(y0, 0), y1 = std::min(y1, s.height);
    if (y0 >= y1) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int y = y0; y < y1; ++y)
        s.done[size_t(y)] = 1;
    int last = (y1 - 1) / s.rows;
    bool any = false;
    for (int k = y0 / s.rows; k <= last; ++k)
        if (!s.queued[size_t(k)] && s.rows_ready(k)) {
            s.queued[size_t(k)] = 1;
            s.ready.push_back(k);
            any = true;
        }
    if (any) s.ready_now.notify_all();
}

bool PngPieces::deflate_one(bool wait) {
    State& s = *s_;
    int k;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (wait) s.ready_now.wait(lock, [&] { return !s.ready.empty() || s.untaken == 0; });
        if (s.ready.empty()) return false;
        k = s.ready.back();
        s.ready.pop_back();
        if (--s.untaken == 0) s.ready_now.notify_all();
    }
    s.deflate(k);
    return true;
}

std::string PngPieces::write(const std::string& path) {
    State& s = *s_;
    if (s.width < 1 || s.height < 1) return "the picture is empty";
    rows_done(0, s.height);
    at_once(size_t(std::min(s.untaken, int(core_count()))), [&](size_t) {
        while (deflate_one()) {
        }
    });
    const int width = s.width, height = s.height;
    const std::vector<Band>& bands = s.bands;

    // zlib header: deflate, 32K window, a level below the default (as zlib marks 2 to 5).
    const unsigned char zlib_header[2] = {0x78, 0x5E};
    uLong adler = 1;
    size_t deflated = 0;
    for (const Band& b : bands) {
        if (!b.ok) return "cannot compress the picture";
        deflated += b.deflated.size();
        if (b.raw) adler = adler32_combine(adler, b.adler, z_off_t(b.raw));
    }
    std::vector<unsigned char> adler_bytes;
    put32(adler_bytes, uint32_t(adler));

    std::vector<unsigned char> head{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, adaptive filters, no interlace
    chunk(head, "IHDR", ihdr.data(), ihdr.size());
    std::vector<unsigned char> tail;
    // IDAT chunks of at most 1 GiB each (a chunk's length is 31 bits).
    constexpr size_t kMaxChunk = size_t(1) << 30;
    const size_t idat_size = sizeof zlib_header + deflated + adler_bytes.size();
    std::vector<std::pair<const unsigned char*, size_t>> pieces;
    std::vector<unsigned char> idat;
    if (idat_size <= kMaxChunk) {
        // One chunk, written from the pieces where they are: its check
        // joins theirs, worked out as they were deflated.
        put32(head, uint32_t(idat_size));
        const size_t type_at = head.size();
        head.insert(head.end(), {'I', 'D', 'A', 'T'});
        head.insert(head.end(), zlib_header, zlib_header + sizeof zlib_header);
        uLong crc = crc32(0, head.data() + type_at, uInt(head.size() - type_at));
        pieces.emplace_back(head.data(), head.size());
        for (const Band& b : bands) {
            crc = crc32_combine(crc, b.crc, z_off_t(b.deflated.size()));
            pieces.emplace_back(b.deflated.data(), b.deflated.size());
        }
        crc = crc32(crc, adler_bytes.data(), uInt(adler_bytes.size()));
        tail = adler_bytes;
        put32(tail, uint32_t(crc));
    } else {
        idat.assign(zlib_header, zlib_header + sizeof zlib_header);
        for (const Band& b : bands)
            idat.insert(idat.end(), b.deflated.begin(), b.deflated.end());
        idat.insert(idat.end(), adler_bytes.begin(), adler_bytes.end());
        for (size_t at = 0; at < idat.size(); at += kMaxChunk)
            chunk(head, "IDAT", idat.data() + at, std::min(kMaxChunk, idat.size() - at));
        pieces.emplace_back(head.data(), head.size());
    }
    chunk(tail, "IEND", nullptr, 0);
    pieces.emplace_back(tail.data(), tail.size());

    return write_all(path, pieces);
}

std::string write_png_rgb24(const std::string& path, const unsigned char* data, int width,
                            int height, int stride) {
    return PngPieces(data, width, height, stride).write(path);
}

} // namespace brisk::render
