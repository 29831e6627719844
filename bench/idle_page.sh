#!/bin/bash
# The static page the bare WebKitGTK window shows in bench/idle_window.sh: what the desktop
# window draws at rest with a 10,000-note vault open (a title bar, a file tree showing as many
# rows as fit, the open note with its header, a status bar), as plain HTML and CSS with the
# application's fonts left to the system, and no script at all.
#   bench/idle_page.sh > page.html
set -euo pipefail
cat <<'HEAD'
<!doctype html>
<html><head><meta charset="utf-8"><title>Korvane</title>
<style>
:root { color-scheme: dark; --bg: #0f0f0e; --panel: #161614; --line: #2a2a26; --text: #e8e6e1; --muted: #8d8a82; --accent: #c9a227; }
* { box-sizing: border-box; }
body { margin: 0; height: 100vh; display: grid; grid-template-rows: 40px 1fr 26px; background: var(--bg); color: var(--text); font: 14px/1.5 sans-serif; overflow: hidden; }
header, footer { display: flex; align-items: center; gap: 8px; padding: 0 10px; border-bottom: 1px solid var(--line); background: var(--panel); user-select: none; }
footer { border-top: 1px solid var(--line); border-bottom: 0; font-size: 12px; color: var(--muted); }
header button, footer span { border: 0; background: transparent; color: inherit; font: inherit; padding: 4px 8px; border-radius: 6px; }
header .controls { margin-left: auto; display: flex; }
main { display: grid; grid-template-columns: 260px 1fr 280px; min-height: 0; }
nav, aside { overflow: auto; border-right: 1px solid var(--line); background: var(--panel); padding: 6px 0; }
aside { border-right: 0; border-left: 1px solid var(--line); padding: 12px; }
nav .row { display: flex; align-items: center; gap: 6px; height: 28px; padding: 0 10px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
nav .row .icon { width: 14px; height: 14px; border-radius: 3px; border: 1px solid var(--muted); flex: none; }
nav .row .count { margin-left: auto; color: var(--muted); font-size: 12px; }
article { overflow: auto; padding: 24px 0; }
article > * { max-width: 42rem; margin-left: auto; margin-right: auto; }
article h1 { font: 500 40px/1.15 serif; margin: 6px auto 12px; }
article p, article li { color: var(--text); }
article .meta { color: var(--muted); font-size: 13px; }
aside h2 { font-size: 12px; text-transform: uppercase; letter-spacing: .05em; color: var(--muted); }
aside a { display: block; color: var(--accent); text-decoration: none; padding: 3px 0; }
</style></head><body>
<header><button>☰</button><button>←</button><button>→</button><button>+ New note</button><button>Search</button>
<span class="controls"><button>–</button><button>□</button><button>×</button></span></header>
<main><nav>
HEAD
for i in $(seq 1 70); do
    if ((i % 10 == 1)); then
        printf '<div class="row"><span class="icon"></span>Folder %03d<span class="count">%d</span></div>\n' "$i" $((100 + i))
    else
        printf '<div class="row" style="padding-left:28px"><span class="icon"></span>Note %05d about the week in review<span class="count"></span></div>\n' $((i * 137))
    fi
done
echo '</nav><article><div class="meta">Folder 001 · edited 3 days ago · 1,204 words</div><h1>Note 00137</h1>'
for i in $(seq 1 40); do
    printf '<p>Paragraph %d of the note: plain prose with a <a href="#">link to another note</a>, some <strong>bold</strong> and <em>italic</em> words, and enough text to wrap over several lines of the column the way notes do.</p>\n' "$i"
    ((i % 8 == 0)) && printf '<ul><li>First item %d</li><li>Second item</li><li>Third item with #tag</li></ul>\n' "$i"
done
echo '</article><aside><h2>Outline</h2>'
for i in $(seq 1 12); do printf '<a href="#">Heading %d</a>\n' "$i"; done
echo '<h2>Backlinks</h2>'
for i in $(seq 1 12); do printf '<a href="#">Note %05d</a>\n' $((i * 271)); done
echo '</aside></main><footer><span>10,000 notes</span><span>Saved</span><span>1,204 words</span><span>Ln 1, Col 1</span></footer></body></html>'
