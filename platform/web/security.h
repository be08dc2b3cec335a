// The access token, session ids and the small parsing the server's checks need.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisk::web {

// `bytes` random bytes from /dev/urandom as lower-case hex (2 * bytes chars).
// Throws std::runtime_error when the system gives none.
std::string random_hex(size_t bytes);

// Compares in time that depends on the lengths only, so that a wrong token
// tells nothing of the right one.
bool constant_time_equal(std::string_view a, std::string_view b);

// Percent-decoding of a URL query component ('+' is a space). nullopt for a
// broken escape or a decoded NUL or other control character.
std::optional<std::string> url_decode(std::string_view s);

// Percent-encoding for a query value or a filename*= parameter.
std::string url_encode(std::string_view s);

// The decoded value of `key` in the query part of `target` ("/p?a=1&b=2").
std::optional<std::string> query_value(std::string_view target, std::string_view key);

// The path part of `target`, without the query.
std::string_view target_path(std::string_view target);

// The value of cookie `name` in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

} // namespace brisk::web
