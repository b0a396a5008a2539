#pragma once

#include <span>
#include <string_view>

// What reads one XML part of a workbook: the elements in namespace numbers
// (XmlNamespace) and local names, and the character data. Every view is
// valid during the call only.
//
// The part is read in pieces, and a piece may end inside a record the
// handler builds (a row, a shared string). The handler says when it is
// between records (atRest); when a piece ends inside one, the reader calls
// rollBack and later delivers the events from the last point of rest again.
// So a handler changes what it keeps only at points of rest, or keeps its
// changes since the last one apart, to drop them in rollBack.
class XmlPartHandler {
public:
    struct Attribute {
        int ns = 0;
        std::string_view name;
        std::string_view value;
    };
    using Attributes = std::span<const Attribute>;

    virtual ~XmlPartHandler() = default;

    virtual void startElement(int ns, std::string_view name, Attributes attributes) = 0;
    virtual void endElement(int ns, std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
    virtual bool atRest() const { return true; }
    virtual void rollBack() {}
    // True once the handler needs nothing more of the part; reading ends.
    virtual bool done() const { return false; }

    // The value of the attribute, or an empty view.
    static std::string_view value(Attributes attributes, int ns, std::string_view name) {
        for (const Attribute& attribute : attributes) {
            if (attribute.ns == ns && attribute.name == name)
                return attribute.value;
        }
        return {};
    }
    static bool has(Attributes attributes, int ns, std::string_view name) {
        for (const Attribute& attribute : attributes) {
            if (attribute.ns == ns && attribute.name == name)
                return true;
        }
        return false;
    }
};
