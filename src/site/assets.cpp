/*
 * Holds the site's style sheet, search page and two browser scripts as literals, and assembles the
 * two that need more than a literal. `styleSheet` appends generated colour rules to the fixed CSS,
 * and `searchPage` puts the shared security policy between two halves of HTML. The pieces depend
 * on each other by name: the scripts look up ids and classes that the markup carries, and the CSS
 * styles classes that the scripts set, such as `hl`, `rc` and `rx`. Rename one only together with
 * its counterparts.
 */
#include "site/assets.hpp"

namespace qm::site {

namespace {

// The avatar classes run from `c0` to `c11`; a number outside that range gets no background,
// leaving the white letter on a white page. `scroll-margin-top` on `.m` keeps a message that was
// jumped to clear of the sticky header. List markers repeat every three levels: `ol` is decimal,
// then `l1` alphabetic, `l2` roman, `l3` decimal again, while the indent stops growing at `l4`.
// `.at` sets a grey left bar that the rules added by `styleSheet` recolour; `.at.share` has two
// classes and so outranks them.
constexpr std::string_view kStyle =
    R"css(:root{--fg:#1d1c1d;--muted:#616061;--line:#e4e4e4;--link:#1264a3}
*{box-sizing:border-box}
body{margin:0;font:15px/1.46 -apple-system,"Segoe UI",Roboto,"DejaVu Sans",Helvetica,Arial,sans-serif;color:var(--fg);background:#fff}
a{color:var(--link)}
header{position:sticky;top:0;z-index:1;background:#3f0e40;color:#fff;padding:8px 16px;display:flex;gap:8px 16px;align-items:center;flex-wrap:wrap}
header a{color:#fff}
header h1{font-size:18px;margin:0;flex:1 1 auto}
header form{display:flex;gap:6px}
input[type=search]{font:inherit;padding:4px 8px;border:1px solid #bbb;border-radius:6px;min-width:16em}
button{font:inherit;padding:4px 10px;border-radius:6px;border:1px solid #bbb;background:#fff;cursor:pointer}
main{max-width:920px;margin:0 auto;padding:8px 16px 48px}
.sub{color:var(--muted);font-size:13px;margin:8px 0}
h2.day{display:flex;align-items:center;gap:12px;font-size:13px;font-weight:700;margin:16px 0 4px;color:var(--fg)}
h2.day::before,h2.day::after{content:"";flex:1;border-top:1px solid var(--line)}
.m{position:relative;min-height:48px;padding:6px 8px 6px 54px;border-radius:6px;scroll-margin-top:64px}
.m:hover{background:#f8f8f8}
.m:target,.m.hl{background:#fdf3d0}
.av{position:absolute;left:8px;top:8px;width:36px;height:36px;border-radius:8px;display:flex;align-items:center;justify-content:center;color:#fff;font-style:normal;font-weight:700;font-size:17px}
.c0{background:#e01e5a}.c1{background:#2eb67d}.c2{background:#36c5f0}.c3{background:#ecb22e}.c4{background:#9f69e7}.c5{background:#1264a3}
.c6{background:#de4e2b}.c7{background:#00875a}.c8{background:#6b4ea0}.c9{background:#c0392b}.c10{background:#2d7d9a}.c11{background:#8a6d3b}
.m>b{font-weight:800}
.t{color:var(--muted);font-size:12px;text-decoration:none;margin-left:2px}
.t:hover{text-decoration:underline}
.app{background:#e8e8e8;color:#555;font-size:10px;padding:1px 4px;border-radius:3px;text-transform:uppercase}
.x{white-space:pre-wrap;overflow-wrap:anywhere}
pre{white-space:pre;overflow-x:auto;background:#f8f8f8;border:1px solid var(--line);border-radius:4px;padding:8px;margin:4px 0;font:13px/1.45 Menlo,Consolas,"DejaVu Sans Mono",monospace}
code{font:12px Menlo,Consolas,"DejaVu Sans Mono",monospace;color:#c01343;background:#f6f6f6;border:1px solid var(--line);border-radius:3px;padding:1px 3px}
pre code{color:inherit;background:none;border:0;padding:0}
blockquote{margin:4px 0;padding-left:12px;border-left:4px solid #ddd}
ul,ol{margin:2px 0;padding-left:24px}
.l1{margin-left:24px}.l2{margin-left:48px}.l3{margin-left:72px}.l4,.l5,.l6,.l7,.l8{margin-left:96px}
ol.l1,ol.l4,ol.l7{list-style-type:lower-alpha}ol.l2,ol.l5,ol.l8{list-style-type:lower-roman}
ul.l1,ul.l4,ul.l7{list-style-type:circle}ul.l2,ul.l5,ul.l8{list-style-type:square}
.mn{color:var(--link);background:#e8f5fa;border-radius:3px;padding:0 2px}
img.em{width:22px;height:22px;vertical-align:-5px;object-fit:contain}
.ed{color:var(--muted);font-size:12px}
.note{color:var(--muted);font-size:13px}
a.img{display:inline-block;margin:4px 8px 4px 0}
a.img img{display:block;max-width:min(360px,100%);max-height:360px;border:1px solid var(--line);border-radius:6px}
.file{display:inline-flex;flex-direction:column;margin:4px 8px 4px 0;padding:8px 12px;max-width:100%;border:1px solid #d8d8d8;border-radius:8px;color:inherit;text-decoration:none;overflow-wrap:anywhere}
a.file:hover{border-color:var(--link)}
.file small{color:var(--muted)}
.file.nf{border-style:dashed;background:#fafafa}
.at{margin:4px 0;padding:2px 12px;border-left:4px solid #ddd}
.at.share{border-left-color:#c8c8c8}
.sh,.ft{color:var(--muted);font-size:13px}
.au,.tt{font-weight:700}
.fs{display:flex;flex-wrap:wrap;gap:4px 16px}.f{flex:1 1 100%}.f.s{flex:1 1 40%}
.rs{display:flex;flex-wrap:wrap;gap:4px;margin-top:4px}
.r{padding:0 8px;font-size:13px;border:1px solid #ddd;border-radius:12px;background:#f6f6f6}
details.th{margin-top:4px}
details.th>summary{color:var(--link);font-weight:700;font-size:13px;cursor:pointer}
details.th .m{padding-right:0}
table.convs{border-collapse:collapse;width:100%;margin-bottom:16px;table-layout:fixed}
table.convs th:nth-child(2){width:7em}table.convs th:nth-child(3){width:9em}
table.convs td{overflow-wrap:anywhere}
table.convs th,table.convs td{text-align:left;padding:4px 8px;border-bottom:1px solid var(--line)}
table.convs td.n,table.convs th.n{text-align:right}
.inc{color:#b35c00;font-size:12px;margin-left:6px}
#results{list-style:none;padding:0}
#results li{padding:8px;border-bottom:1px solid var(--line)}
#results a{text-decoration:none;color:inherit;display:block}
#results a:hover{background:#f8f8f8}
.rc{color:var(--link);font-weight:700}
.rt{color:var(--muted);font-size:12px}
.rx{white-space:pre-wrap;overflow-wrap:anywhere}
mark{background:#fce78b}
)css";

// Stops inside the open `content="` attribute, so the policy text must follow directly. The policy
// stands ahead of the style sheet link and the script because a policy in a meta element does not
// govern what precedes it.
constexpr std::string_view kSearchHead = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<meta http-equiv="Content-Security-Policy" content=")html";

// Begins by closing the attribute that the head left open. The relative addresses expect this page
// one folder below index.html, beside site.css and search.js. `defer` runs the script after
// parsing but before DOMContentLoaded, so its listener is registered in time. The ids `q`,
// `status`, `results` and `more` are what the script looks up. Submitting the form loads the page
// again with `?q=`, which is where the script takes the query from.
constexpr std::string_view kSearchBody = R"html(">
<title>Search</title>
<link rel="stylesheet" href="site.css">
<script src="search.js" defer></script>
</head><body class="search">
<header><a href="../index.html">All conversations</a><h1>Search</h1>
<form action="search.html" method="get" role="search"><input id="q" type="search" name="q" placeholder="Words to find" autofocus><button>Search</button></form></header>
<main><p id="status" class="sub">Every word must appear; case does not matter.</p>
<ol id="results"></ol><p><button id="more" hidden>Show more</button></p></main>
</body></html>
)html";

} // namespace

// Colours come as classes because the pages' policy blocks inline styles. The generated rules must
// follow `kStyle`: `.at` and `.k123` have equal specificity, so the later rule decides the bar's
// colour.
std::string styleSheet() {
  std::string css(kStyle);
  // The attachment bar colours (see colourClass): two bits per channel.
  static constexpr const char* kLevels[] = {"00", "55", "aa", "ff"};
  // The plain class, without digits, is the same grey that `.at` has by default. It does not match
  // elements of class `k000` and the like, since class names match whole.
  css += ".k{border-left-color:#ddd}\n";
  // Four levels for three channels make 64 rules, which covers every combination of the digits 0
  // to 3. Level n is n times 0x55, so the steps are even and the ends are full black and full
  // white.
  for (int r = 0; r < 4; ++r) {
    for (int g = 0; g < 4; ++g) {
      for (int b = 0; b < 4; ++b) {
        // For r=1, g=2, b=3 this gives `.k123{border-left-color:#55aaff}`. The digits stand in the
        // order red, green, blue, and whatever assigns the class must use the same order.
        css += ".k" + std::to_string(r) + std::to_string(g) + std::to_string(b) +
               "{border-left-color:#" + kLevels[r] + kLevels[g] + kLevels[b] + "}";
      }
    }
  }
  css += "\n";
  return css;
}

std::string searchPage() {
  std::string page(kSearchHead);
  // Goes into a double-quoted attribute unescaped. That works because the policy quotes its
  // keywords with single quotes; a double quote in it would end the attribute early and cut the
  // policy short.
  page += kContentSecurityPolicy;
  page += kSearchBody;
  return page;
}

// `reveal` opens every enclosing `details` before it scrolls, since an element in a closed one has
// no box to scroll to. An empty hash or an unknown id does nothing. The redirect needs the body
// class `index` and runs even for an empty `q`; `location.replace` keeps the index out of the
// history, so Back does not bounce forward again. The `extern` declaration in the header gives
// this constant external linkage; a const at namespace scope would otherwise be local to this
// file.
const std::string_view kSiteScript =
    R"js(// Opens the thread that holds the message an address points at (page.html#<ts>), and sends a
// search given to the index (index.html?q=words) to the search page.
(function () {
  "use strict";
  function reveal() {
    var id = decodeURIComponent(location.hash.slice(1));
    var el = id && document.getElementById(id);
    if (!el) {
      return;
    }
    for (var p = el.parentElement; p; p = p.parentElement) {
      if (p.tagName === "DETAILS") {
        p.open = true;
      }
    }
    el.classList.add("hl");
    el.scrollIntoView();
  }
  window.addEventListener("hashchange", reveal);
  document.addEventListener("DOMContentLoaded", function () {
    var q = new URLSearchParams(location.search).get("q");
    if (q !== null && document.body.classList.contains("index")) {
      location.replace("site/search.html?q=" + encodeURIComponent(q));
      return;
    }
    reveal();
  });
})();
)js";

// The manifest must run before the parts, because it fills `convOf` and `QM.add` ignores files not
// in it. With ten parts, four are requested at once and each completion requests the next; a
// failed load counts as finished too, so a missing part does not stall the rest. Matches beyond
// the first 200 wait in `pending`, up to 20000, while `found` goes on counting. Folding keeps the
// length of "Café" at 4, so offsets in the folded text fit the original; a Hangul syllable splits
// into several characters, which forces the slower path by record.
const std::string_view kSearchScript =
    R"js(// Search of every conversation, from file:// without a server: the data comes as scripts
// (data/manifest.js, then each conversation's parts), a few loading at a time and run in
// order; each part is searched when it runs, so the first results show while the rest loads.
(function () {
  "use strict";
  var LIMIT = 200; // results shown at first, and per "Show more"
  var AHEAD = 4; // parts loading at once
  var manifest = null;
  var convOf = {}; // part file -> conversation
  var words = [];
  var longest = ""; // the longest word, the one looked for first
  var requested = 0;
  var finished = 0;
  var found = 0;
  var shown = 0;
  var pending = [];
  var list, status, more;

  var QM = (window.QM = {});
  QM.manifest = function (m) {
    manifest = m;
    m.parts.forEach(function (p) {
      convOf[p[1]] = m.convs[p[0]];
    });
  };
  // Words are found whatever their case and accents: "cafe" finds "Café". Both the query and
  // the data are folded the same way.
  function fold(s) {
    return s.toLowerCase().normalize("NFD").replace(/[\u0300-\u036f]/g, "");
  }
  // A part: records a line, "ts<tab>author<tab>text". The longest query word is looked for in
  // the whole part at once; only the records it is in are looked at further.
  QM.add = function (file, blob) {
    var conv = convOf[file];
    if (!conv) {
      return;
    }
    var lower = fold(blob);
    if (lower.length !== blob.length) {
      // A few characters change length when folded; such a part is read record by record.
      blob.split("\n").forEach(function (record) {
        match(conv, record, fold(record));
      });
      return;
    }
    for (var at = lower.indexOf(longest); at >= 0; ) {
      var start = lower.lastIndexOf("\n", at) + 1;
      var end = lower.indexOf("\n", at);
      if (end < 0) {
        end = lower.length;
      }
      match(conv, blob.slice(start, end), lower.slice(start, end));
      at = lower.indexOf(longest, end);
    }
  };
  // Show `record` when its author and text hold every word.
  function match(conv, record, lower) {
    var words0 = lower.indexOf("\t") + 1;
    for (var w = 0; w < words.length; w++) {
      if (lower.indexOf(words[w], words0) < 0) {
        return;
      }
    }
    var f = record.split("\t");
    var text = (f[2] || "").replace(/\r/g, "\n");
    found++;
    if (shown < LIMIT) {
      show(conv, f[0], f[1] || "", text);
    } else if (pending.length < 100 * LIMIT) {
      pending.push([conv, f[0], f[1] || "", text]);
    }
  }

  function two(n) {
    return (n < 10 ? "0" : "") + n;
  }
  function when(ts) {
    var d = new Date(parseFloat(ts) * 1000);
    return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " +
      two(d.getHours()) + ":" + two(d.getMinutes());
  }
  // Put `text` into `el`, each occurrence of a query word inside a <mark>.
  function marked(el, text) {
    var lower = fold(text);
    var spans = [];
    if (lower.length === text.length) {
      words.forEach(function (w) {
        for (var at = lower.indexOf(w); at >= 0; at = lower.indexOf(w, at + w.length)) {
          spans.push([at, at + w.length]);
        }
      });
    }
    spans.sort(function (a, b) { return a[0] - b[0]; });
    var pos = 0;
    spans.forEach(function (s) {
      if (s[0] < pos) {
        if (s[1] > pos) {
          el.lastChild.textContent += text.slice(pos, s[1]);
          pos = s[1];
        }
        return;
      }
      el.appendChild(document.createTextNode(text.slice(pos, s[0])));
      var m = document.createElement("mark");
      m.textContent = text.slice(s[0], s[1]);
      el.appendChild(m);
      pos = s[1];
    });
    el.appendChild(document.createTextNode(text.slice(pos)));
  }
  // A long text is cut around its first match.
  function excerpt(text) {
    if (text.length <= 400) {
      return text;
    }
    var lower = fold(text);
    var at = words.length ? Math.max(0, lower.indexOf(words[0])) : 0;
    var start = Math.max(0, at - 150);
    return (start > 0 ? "\u2026" : "") + text.slice(start, start + 400) + "\u2026";
  }
  function show(conv, ts, author, text) {
    shown++;
    var li = document.createElement("li");
    var a = document.createElement("a");
    a.href = encodeURIComponent(conv[2]) + ".html#" + encodeURIComponent(ts);
    var c = document.createElement("span");
    c.className = "rc";
    c.textContent = (conv[1] === "private-channel" ? "#" : "") + conv[0];
    var who = document.createElement("b");
    marked(who, author);
    var t = document.createElement("span");
    t.className = "rt";
    t.textContent = when(ts);
    var x = document.createElement("div");
    x.className = "rx";
    marked(x, excerpt(text));
    a.append(c, " ", who, " ", t, x);
    li.appendChild(a);
    list.appendChild(li);
  }
  function report() {
    var total = manifest.parts.length;
    var text = found + (found === 1 ? " message" : " messages");
    if (finished === total && found === 0) {
      text = "No messages match.";
    }
    if (finished < total) {
      text += " so far, searched " + finished + " of " + total + " parts\u2026";
    }
    status.textContent = text;
    more.hidden = pending.length === 0;
  }
  // Scripts added with async off run in the order they were added, whenever they arrive.
  function request() {
    while (requested < manifest.parts.length && requested - finished < AHEAD) {
      var s = document.createElement("script");
      s.async = false;
      s.src = "data/" + encodeURIComponent(manifest.parts[requested][1]);
      s.onload = s.onerror = partDone;
      document.head.appendChild(s);
      requested++;
    }
  }
  function partDone(e) {
    e.target.remove();
    finished++;
    report();
    request();
  }

  document.addEventListener("DOMContentLoaded", function () {
    list = document.getElementById("results");
    status = document.getElementById("status");
    more = document.getElementById("more");
    more.addEventListener("click", function () {
      pending.splice(0, LIMIT).forEach(function (r) {
        show(r[0], r[1], r[2], r[3]);
      });
      more.hidden = pending.length === 0;
    });
    var q = new URLSearchParams(location.search).get("q") || "";
    document.getElementById("q").defaultValue = q;
    words = fold(q).split(/\s+/).filter(function (w) { return w.length > 0; });
    if (words.length === 0) {
      return;
    }
    longest = words.reduce(function (a, b) { return b.length > a.length ? b : a; });
    document.title = q + " \u2013 Search";
    var m = document.createElement("script");
    m.src = "data/manifest.js";
    m.onload = function () {
      if (manifest) {
        report();
        request();
      }
    };
    m.onerror = function () {
      status.textContent = "The search data is missing: run quillmoor site.";
    };
    document.head.appendChild(m);
  });
})();
)js";

} // namespace qm::site
