// An SVG read for the viewer's tests, through the XML reader of xml_tree.h:
// its elements in document order, each with the elements around it.
#ifndef ZOR3DOF_TEST_SVG_CHECK_H
#define ZOR3DOF_TEST_SVG_CHECK_H

#include <map>
#include <string>
#include <vector>

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;  // entities decoded
    std::string text;                               // the text right inside it
    std::vector<std::size_t> ancestors;              // indexes of the enclosing elements
};

// False with the reason when the text is not well-formed XML with one root.
bool parseXml(const std::string& text, std::vector<XmlElement>* elements, std::string* error);

// The "x,y" pairs of a points attribute.
std::vector<std::pair<double, double>> pointsOf(const std::string& points);

#endif
