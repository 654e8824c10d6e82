/*
 * Turns the tree from parseXmlTree into a flat list in document order, where elements refer to
 * those around them by index, and reads coordinate pairs out of a points string.
 */
#include "svg_check.h"

#include "xml_tree.h"

#include <cstdlib>
#include <cstring>

namespace {

// The element and everything inside it, in document order, each with the
// indexes of the elements around it.
void flatten(const XmlNode& node, std::vector<std::size_t>& open, std::vector<XmlElement>* elements) {
    // The element is stored before its index joins open, so it never counts itself as an ancestor.
    // In <r><a/><b/></r>, a and b both get {0}, because each index is popped after its subtree.
    elements->push_back(XmlElement{node.name, node.attributes, node.text, open});
    open.push_back(elements->size() - 1);
    for (const XmlNode& child : node.children) flatten(child, open, elements);
    open.pop_back();
}

}  // namespace

bool parseXml(const std::string& text, std::vector<XmlElement>* elements, std::string* error) {
    XmlNode root;
    if (!parseXmlTree(text, &root, error)) return false;
    std::vector<std::size_t> open;
    flatten(root, open, elements);
    return true;
}

std::vector<std::pair<double, double>> pointsOf(const std::string& points) {
    std::vector<std::pair<double, double>> out;
    const char* p = points.c_str();
    for (;;) {
        char* end = nullptr;
        double x = std::strtod(p, &end);
        // strtod skips blanks before a number but not before the comma: "1,2 3,4" gives two pairs,
        // "1 ,2" none.
        if (end == p || *end != ',') break;
        p = end + 1;
        double y = std::strtod(p, &end);
        if (end == p) break;
        out.emplace_back(x, y);
        p = end;
    }
    return out;
}
