// A small XML reader for the tests of the plan runner's JUnit file: the
// elements, their attributes and text, with the five named entities and
// numeric character references decoded. It refuses what is not well-formed
// (a tag left open, a stray '<' or '&', mismatched names).
#ifndef ZOR3DOF_PLAN_XML_H
#define ZOR3DOF_PLAN_XML_H

#include <map>
#include <string>
#include <vector>

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // the character data directly inside, joined
    std::vector<XmlElement> children;

    // The children of that name, in order.
    std::vector<const XmlElement*> named(const std::string& childName) const;
};

// Parses the document; false with the reason and its offset when it is not well-formed.
bool parseXml(const std::string& document, XmlElement* root, std::string* error);

#endif
