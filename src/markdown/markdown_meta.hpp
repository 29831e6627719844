// Note metadata read from Markdown text: front matter, cleaned prose, tags, links, headings,
// task and word counts. There is no Markdown or YAML parser here: every reader is a small set
// of line and character rules, and the cleaners make sure nothing inside code or comments
// counts. All functions are pure.
#pragma once

#include "markdown/front_matter.hpp"
#include "markdown/links.hpp"
#include "markdown/note_meta.hpp"
#include "markdown/prose.hpp"
#include "markdown/tags.hpp"
