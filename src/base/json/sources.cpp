/*
 * Lets typed reading run over JSON text or a parsed value through the same operations. TextSource
 * forwards to its reader. ValueSource walks a value that must outlive it, with cur_ as the value
 * to read next and a stack of frames for the open containers. A begin call pushes a frame, which
 * is popped when next_element or next_key runs out or end_array is called.
 */
#include "base/json/sources.hpp"

#include <string>

#include "base/json/error_texts.hpp"
#include "base/json/member_order.hpp"

namespace korvane::json {

Expected<const Value*> TextSource::scalar() {
    auto v = r_.scalar();
    if (!v) return std::unexpected(std::move(v).error());
    scalar_ = std::move(*v);
    // Points at a member, so the next scalar call overwrites what the caller sees.
    return &scalar_;
}

Expected<bool> TextSource::string(std::string& out) {
    auto kind = r_.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    if (*kind != Kind::String) return false;
    if (auto r = r_.string_into(out); !r) return std::unexpected(std::move(r).error());
    return true;
}

std::unexpected<Error> ValueSource::fail(std::string message) const {
    Error e{std::move(message)};
    if (at_) {
        e.line = at_->line;
        e.column = at_->column;
    }
    return std::unexpected(std::move(e));
}

Expected<void> ValueSource::begin_array() {
    if (cur_->kind() != Kind::Array) return fail(invalid_type(*cur_, "a sequence"));
    frames_.push_back(Frame{cur_, 0, {}});
    return {};
}

Expected<bool> ValueSource::next_element() {
    Frame& f = frames_.back();
    const Array& items = *f.container->get<Array>();
    if (f.next < items.size()) {
        cur_ = &items[f.next++];
        return true;
    }
    // Once drained, cur_ is the array itself again and the enclosing frame is back on top.
    cur_ = f.container;
    frames_.pop_back();
    return false;
}

Expected<void> ValueSource::end_array() {
    Frame& f = frames_.back();
    // Both counts are copied before pop_back, which leaves f dangling.
    const std::size_t total = f.container->get<Array>()->size();
    const std::size_t read = f.next;
    cur_ = f.container;
    frames_.pop_back();
    // With three elements and two handed out, read is 2 and total 3, so this falls through to an
    // error.
    if (read == total) return {};
    if (content_)
        return fail(invalid_length(
            total, std::to_string(read) + (read == 1 ? " element" : " elements") + " in sequence"));
    return fail(invalid_length(total, "fewer elements in array"));
}

Expected<void> ValueSource::begin_object() {
    if (cur_->kind() != Kind::Object) return fail(invalid_type(*cur_, "a map"));
    Frame f{cur_, 0, {}};
    const Object& members = *cur_->get<Object>();
    // Only pointers are collected, so sorting them leaves the parsed value as it was.
    f.members.reserve(members.size());
    for (const Member& m : members) f.members.push_back(&m);
    // A parsed document holds each key once, in ascending order; gathered content keeps its own.
    if (!content_)
        detail::sort_and_dedupe(f.members,
                                [](const Member* m) -> const std::string& { return m->first; });
    frames_.push_back(std::move(f));
    return {};
}

Expected<std::optional<std::string_view>> ValueSource::next_key() {
    Frame& f = frames_.back();
    if (f.next < f.members.size()) {
        const Member* m = f.members[f.next++];
        cur_ = &m->second;
        return std::optional<std::string_view>(m->first);
    }
    cur_ = f.container;
    frames_.pop_back();
    return std::nullopt;
}

}  // namespace korvane::json
