/*
 * Makes random hex strings and takes apart the text of URLs and Cookie headers. The parsers work
 * on views into the caller's text and copy only the value they return. A missing value comes back
 * as nullopt, which callers can tell from an empty one.
 */
#include "web/security.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace brisk::web {

std::string random_hex(size_t bytes) {
    std::string raw(bytes, '\0');
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open /dev/urandom");
    size_t got = 0;
    // A read may deliver less than asked or be interrupted by a signal, so it goes on until all
    // bytes are there. End of file counts as a failure, never as a shorter result.
    while (got < bytes) {
        ssize_t n = ::read(fd, raw.data() + got, bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot read /dev/urandom");
        }
        got += size_t(n);
    }
    ::close(fd);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    // Unsigned, because a negative char would index before the table. The byte 0x3f becomes "3f".
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Gathers the differing bits of all positions, with no early exit at the first mismatch.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> url_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // Both digits must be there: "%41" is "A", while "%4" at the end is refused.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = char(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%0A" is refused just like a raw line break. Bytes from 0x80
        // up pass, and whether they form valid UTF-8 is not checked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        out += c;
    }
    return out;
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". A space becomes "%20", not "+", which is
// right outside queries too.
std::string url_encode(std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string_view target_path(std::string_view target) {
    // Without a '?' find() gives npos, and substr() then takes the whole target.
    return target.substr(0, target.find('?'));
}

std::optional<std::string> query_value(std::string_view target, std::string_view key) {
    size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        size_t eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        // Names are compared as they stand, undecoded, and the first match wins.
        if (name != key) continue;
        // "?a" and "?a=" both give an empty value. A value with a broken escape gives nullopt, the
        // same as a missing key.
        return url_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    return std::nullopt;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        size_t semi = header.find(';');
        std::string_view part = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        // Cookies are parted by "; ", so the space must go before the name is compared.
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        size_t eq = part.find('=');
        if (eq == std::string_view::npos || part.substr(0, eq) != name) continue;
        // Split at the first '=' only, so a value may contain more of them. It is returned as
        // sent, with no percent-decoding.
        return std::string(part.substr(eq + 1));
    }
    return std::nullopt;
}

} // namespace brisk::web
