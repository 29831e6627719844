// Typed reading and writing of whole values: the entry points over text, parsed values and
// writers.
#pragma once

#include <string>
#include <string_view>

#include "base/json/codecs.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "base/json/sources.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace korvane::json {

// Reads the value at the reader's position (text form; the reader is left after the value).
template <class T>
Expected<void> read(Reader& reader, T& out) {
    TextSource src(reader);
    return Codec<T>::read(src, out);
}

// Reads a parsed value (parsed-value form: no positions, members in ascending key order).
template <class T>
Expected<void> read(const Value& value, T& out) {
    ValueSource src(value);
    return Codec<T>::read(src, out);
}

// Reads a whole document; only white space may follow the value.
template <class T>
Expected<T> read_text(std::string_view text) {
    Reader reader(text);
    T out{};
    if (auto r = read(reader, out); !r) return std::unexpected(std::move(r).error());
    if (auto r = reader.finish(); !r) return std::unexpected(std::move(r).error());
    return out;
}

template <class T>
Expected<T> read_value(const Value& value) {
    T out{};
    if (auto r = read(value, out); !r) return std::unexpected(std::move(r).error());
    return out;
}

// Reads the member `key` of an object (a command's arguments, say) in the parsed-value form.
// A missing or null member reads as absent when T is std::optional; otherwise a missing member
// fails with "missing field `{key}`".
template <class T>
Expected<T> read_member(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    if (!v) {
        if constexpr (detail::IsOptional<T>::value)
            return T{};
        else
            return std::unexpected(Error{missing_field(key)});
    }
    return read_value<T>(*v);
}

template <class T>
void write(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

// Appends the compact form of `v` to `out`.
template <class T>
void write(std::string& out, const T& v) {
    Writer w(out);
    Codec<T>::write(w, v);
}

// The members of a described record, into an object the caller has begun: a stored form that
// adds members of its own after the record's.
template <detail::Described T>
void write_members(Writer& w, const T& v) {
    detail::write_fields(Codec<T>::desc, w, v);
}

template <class T>
std::string to_string(const T& v) {
    std::string out;
    out.reserve(128);
    write(out, v);
    return out;
}

template <class T>
std::string to_indented(const T& v) {
    std::string out;
    out.reserve(128);
    Writer w(out, Writer::Style::indented);
    Codec<T>::write(w, v);
    return out;
}

}  // namespace korvane::json
