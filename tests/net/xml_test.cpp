/*
 * Pulls the events of XmlReader one by one and flattens them into a compact string, so a case is
 * just a document paired with the string it must give. A failed read appends "error" and ends the
 * loop, so the text before it shows how far the reader got.
 */
#include "net/xml.hpp"

#include <gtest/gtest.h>

namespace korvane::net {
namespace {

std::string events(std::string_view doc) {
    XmlReader reader(doc);
    std::string out;
    while (true) {
        auto e = reader.next();
        if (!e) return out + "error";
        switch (e->type) {
            case XmlEvent::Type::Start:
                out += "<" + e->name + ">";
                break;
            case XmlEvent::Type::Empty:
                out += "<" + e->name + "/>";
                break;
            case XmlEvent::Type::End:
                out += "</" + e->name + ">";
                break;
            case XmlEvent::Type::Text:
                out += "[" + e->text + "]";
                break;
            case XmlEvent::Type::Eof:
                return out;
        }
    }
}

TEST(XmlReader, TokenizesWithoutExpandingAnything) {
    struct Case {
        std::string doc, events;
    };
    // Whitespace-only text gives no event, and " x &amp;&lt;&#65;&#x42; " arrives trimmed and
    // decoded as "x &<AB". Entities declared in a DOCTYPE are not applied, so &big; is an error.
    // The last document is UTF-16 with a byte order mark; the explicit length 10 keeps its zero
    // bytes.
    for (const Case& c : {
             Case{"<?xml version=\"1.0\"?>\n<D:a xmlns:D=\"DAV:\"><D:b/><c></c></D:a>",
                  "<D:a><D:b/><c></c></D:a>"},
             Case{"\xEF\xBB\xBF<a> x &amp;&lt;&#65;&#x42; </a>", "<a>[x &<AB]</a>"},
             Case{"<a attr='1>2' b=\"/\">  \n </a>", "<a></a>"},
             Case{"<!DOCTYPE a [<!ENTITY big \"boom\">]><a>&big;</a>", "<a>error"},
             Case{"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a><!-- c "
                  "--><![CDATA[z]]></a>",
                  "<a></a>"},
             Case{"<a><b></a>", "<a><b>error"},
             Case{"</a>", "error"},
             Case{"<a>&#0;</a>", "<a>error"},
             Case{"<a>\xFF</a>", "<a>error"},
             Case{"<a", "error"},
             Case{std::string("\xFF\xFE<\0a\0/\0>\0", 10), "<a/>"},
         })
        EXPECT_EQ(events(c.doc), c.events) << c.doc;
    EXPECT_EQ(xml_local_name("lp1:getlastmodified"), "getlastmodified");
    EXPECT_EQ(xml_local_name("href"), "href");
}

}  // namespace
}  // namespace korvane::net
