#pragma once

#include <string>
#include <string_view>

// The site's own style, scripts and search page: fixed texts of the program, the same for
// every archive. Nothing from the archive goes into them.

namespace qm::site {

// The Content-Security-Policy of every page: nothing but the archive's own files loads, no
// inline script or handler runs, no inline style applies and forms only go to the site.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "form-action 'self'; base-uri 'none'";

// site/site.css.
std::string styleSheet();
// site/site.js: opens the thread that holds the message an address points at.
extern const std::string_view kSiteScript;
// site/search.js: the search page's script.
extern const std::string_view kSearchScript;
// site/search.html.
std::string searchPage();

} // namespace qm::site
