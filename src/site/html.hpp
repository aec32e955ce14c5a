#pragma once

#include <string>
#include <string_view>

// Writing text from the archive into the site's HTML, URLs and script data, so that nothing
// in it can become markup, an address of its own or code.

namespace qm::site {

// Append `text` with '&', '<', '>', '"' and '\'' escaped: safe as HTML text and as the value
// of a quoted attribute.
void appendEscaped(std::string& out, std::string_view text);

// Append `text` percent-encoded for one segment of a relative URL path: every byte but ASCII
// letters, digits and "-._~" becomes %XX, so '/', '?', '#', '%' and ':' stay in the segment.
void appendPathEncoded(std::string& out, std::string_view text);

// Whether `url` may be the target of a link: it starts with http://, https:// or mailto:
// (any case) and holds no control character or space.
bool isSafeLink(std::string_view url);

// Append `text` as a double-quoted JavaScript string literal that is also safe inside an HTML
// script element: quotes, backslashes and control characters escaped, and '<', '>', '&', U+2028
// and U+2029 written as \u escapes.
void appendJsString(std::string& out, std::string_view text);

// The same without the quotes: the content of such a literal.
void appendJsStringContent(std::string& out, std::string_view text);

// Append the decimal digits of `n`.
void appendNumber(std::string& out, long long n);

} // namespace qm::site
