// A small XML reader for the tests: the elements, their attributes and
// text, with the five named entities and numeric character references
// decoded. It refuses what is not well-formed (a tag left open, a stray
// '<' or '&', mismatched names).
#ifndef ZOR3DOF_TEST_XML_TREE_H
#define ZOR3DOF_TEST_XML_TREE_H

#include <map>
#include <string>
#include <vector>

struct XmlNode {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // the character data directly inside, joined
    std::vector<XmlNode> children;

    // The children of that name, in order.
    std::vector<const XmlNode*> named(const std::string& childName) const;
};

// Parses the document; false with the reason and its offset when it is not well-formed.
bool parseXmlTree(const std::string& document, XmlNode* root, std::string* error);

#endif
